#pragma once

#include <chrono>
#include <string_view>

namespace novra {

// Writes bytes to a descriptor that is not the door's to make non-blocking
// (a host's log, a host's line before the door has opened it): each piece
// waits in poll() for room and is small enough that a pipe, a terminal or a
// socket that polled writable takes it without blocking. True when every
// byte went within the limit; false when the far end was stuck, gone or
// failing.
bool WriteWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit);

// The whole of bytes to standard output or standard error, as --help and a
// report are written: as long as the reader takes (a pager). False when a
// write failed. Plain writes, so that the program carries no stream objects
// to set up at every start.
bool WriteStandardOutput(std::string_view bytes);
bool WriteStandardError(std::string_view bytes);

}  // namespace novra
