#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace novra {

struct CommPort;
struct LocalConsole;
struct Platform;

// What the trap works with, handed over by the run: the local screen for
// its lines, the caller's line to release, the platform for the log, the
// clock and the host's log.
struct ErrorTrapParts {
  LocalConsole& console;
  CommPort& comm;
  Platform& platform;
  // The log is PROGRAMNAME.ERR; empty: Novra.
  std::string_view programName;
  // The sysop is the one at the keyboard: the reason on the local screen,
  // and no line to release.
  bool localMode = false;
  // An ANSI or AVATAR caller, whose terminal gets its own colours back.
  bool callerHasColours = false;
};

// Tells the sysop, appends a line to the error log, releases an opened line
// and ends the program. Never returns. The reason (what failed, with its
// path and the system's error text) goes to the host's log as one more
// line, and in local mode also under the trap's lines on the local screen.
[[noreturn]] void ErrorTrap(const ErrorTrapParts& parts, std::int16_t errorCode,
                            std::int16_t errorLine, std::string_view reason);

// The error code and line of a failure caught while the trap is armed: a
// DoorError's own, 7 for exhausted memory, a text or numeric kind for the
// standard library's failures, else 75.
std::int16_t ErrorCodeOf(const std::exception& failure);
std::int16_t ErrorLineOf(const std::exception& failure);

// The line ErrorTrap appends to the log, CR LF included.
std::string ErrorLogLine(const ErrorTrapParts& parts, std::int16_t errorCode,
                         std::int16_t errorLine);

}  // namespace novra
