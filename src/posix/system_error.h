#pragma once

#include <string>

#include "errors/door_error.h"

namespace novra {

// The door's error code for an OS error number.
ErrorCode ErrorCodeFromErrno(int errorNumber);

// Throws a DoorError for the current errno, naming what failed.
[[noreturn]] void ThrowErrno(const std::string& what);

}  // namespace novra
