#pragma once

#include <cstdint>

namespace novra {

struct DoorState;

// Tells the sysop, appends a line to the error log, releases an opened line
// and ends the program. Never returns.
[[noreturn]] void ErrorTrap(DoorState& state, std::int16_t errorCode, std::int16_t errorLine);

}  // namespace novra
