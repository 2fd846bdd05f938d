#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace novra {

struct DoorState;

// Tells the sysop, appends a line to the error log, releases an opened line
// and ends the program. Never returns. The reason (what failed, with its
// path and the system's error text) goes to the host's log as one more
// line, and in local mode also under the trap's lines on the local screen.
[[noreturn]] void ErrorTrap(DoorState& state, std::int16_t errorCode, std::int16_t errorLine,
                            std::string_view reason);

// The error code and line of a failure caught while the trap is armed: a
// DoorError's own, 7 for exhausted memory, a text or numeric kind for the
// standard library's failures, else 75.
std::int16_t ErrorCodeOf(const std::exception& failure);
std::int16_t ErrorLineOf(const std::exception& failure);

// The line ErrorTrap appends to the log, CR LF included.
std::string ErrorLogLine(const DoorState& state, std::int16_t errorCode, std::int16_t errorLine);

}  // namespace novra
