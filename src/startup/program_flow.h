#pragma once

#include <span>
#include <string>

#include "platform/platform.h"

namespace novra {

struct DoorState;

// Points the state's console and comm port at the platform's backends.
void ConnectPlatform(DoorState& state, Platform& platform);

// One whole run of the door for the given arguments (without the program's
// name) on the given platform. Returns the exit code, which is 0 on every end.
int RunProgram(std::span<const std::string> arguments, Platform& platform);

}  // namespace novra
