#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace novra {

// Thrown to end the program in an orderly way. Deliberately not a
// std::exception, so that no handler for failures can swallow it; the entry
// point catches it and returns exit code 0.
struct EndProgram {};

// The door's error codes: the numbers its log and its error lines print.
enum class ErrorCode : std::int16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  // Also a user base of no kind the door knows.
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  // A serial device that cannot be opened as the caller's line.
  DeviceUnavailable = 68,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

constexpr std::int16_t ErrorNumber(ErrorCode code) {
  return static_cast<std::int16_t>(code);
}

// The platform's own report text for an error code ("Input past end of
// file" for 62), used when a failure ends the program before the trap is
// armed; "Unprintable error" for a number that is no code.
std::string_view ErrorCodeText(std::int16_t code);

// An unexpected failure of the door's own work, carrying the door's error code.
class DoorError : public std::runtime_error {
 public:
  DoorError(ErrorCode code, const std::string& what, std::int16_t line = 0)
      : std::runtime_error(what), code_(ErrorNumber(code)), line_(line) {}
  std::int16_t Code() const { return code_; }
  std::int16_t Line() const { return line_; }

 private:
  std::int16_t code_;
  std::int16_t line_;
};

}  // namespace novra
