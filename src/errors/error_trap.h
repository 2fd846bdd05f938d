#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace novra {

struct DoorState;

// Tells the sysop, appends a line to the error log, releases an opened line
// and ends the program. Never returns.
[[noreturn]] void ErrorTrap(DoorState& state, std::int16_t errorCode, std::int16_t errorLine);

// The error code and line of a failure caught while the trap is armed: a
// DoorError's own, 7 for exhausted memory, a text or numeric kind for the
// standard library's failures, else 75.
std::int16_t ErrorCodeOf(const std::exception& failure);
std::int16_t ErrorLineOf(const std::exception& failure);

// The line ErrorTrap appends to the log, CR LF included.
std::string ErrorLogLine(const DoorState& state, std::int16_t errorCode, std::int16_t errorLine);

}  // namespace novra
