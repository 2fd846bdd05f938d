#pragma once

#include <exception>
#include <span>
#include <string>

#include "platform/platform.h"

namespace novra {

struct DoorState;

// Points the state's console and comm port at the platform's backends.
void ConnectPlatform(DoorState& state, Platform& platform);

// The error trap for a failure while it is armed: disarms it (a failure
// inside the trap is not trapped again) and hands the trap the run's parts.
// Never returns.
[[noreturn]] void TrapFailure(DoorState& state, const std::exception& failure);

// One whole run of the door for the given arguments (without the program's
// name) on the given platform. Returns the exit code, which is 0 on every end.
int RunProgram(std::span<const std::string> arguments, Platform& platform);

}  // namespace novra
