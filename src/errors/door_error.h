#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace novra {

// Thrown to end the program in an orderly way. Deliberately not a
// std::exception, so that no handler for failures can swallow it; the entry
// point catches it and returns exit code 0.
struct EndProgram {};

// An unexpected failure of the door's own work, carrying the door's error code
// (53 file not found, 62 input past end of file, ...).
class DoorError : public std::runtime_error {
 public:
  DoorError(std::int16_t code, const std::string& what, std::int16_t line = 0)
      : std::runtime_error(what), code_(code), line_(line) {}
  std::int16_t Code() const { return code_; }
  std::int16_t Line() const { return line_; }

 private:
  std::int16_t code_;
  std::int16_t line_;
};

// The door's error code for an OS error number.
std::int16_t ErrorCodeFromErrno(int error_number);

// Throws a DoorError for the current errno, naming what failed.
[[noreturn]] void ThrowErrno(const std::string& what);

// The platform's own report text for a failure kind ("Input past end of
// file" for 62), used when a failure ends the program before the trap is armed.
std::string ErrorCodeText(std::int16_t code);

}  // namespace novra
