#pragma once

#include "platform/line_provider.h"

namespace novra {

enum class DescriptorKind { Closed, Terminal, Socket, Pipe, Other };

// What a descriptor is. A terminal whose other end has already closed is
// still a terminal (the caller's line, hung up), not something else.
DescriptorKind KindOf(int fd);

// A terminal, a socket or a pipe: something a caller may type on.
bool IsLineKind(DescriptorKind kind);

// Whose standard input is, as far as the process can tell. A terminal is the
// sysop's own when the door runs as a foreground job of a job-control shell
// on it (the sysop typed the command), or when its session was started by a
// terminal multiplexer of the door's own user (a tmux or screen window). A
// host starts a door as a session of its own (or under a non-interactive
// shell) on the caller's pty: that terminal may be the caller's.
StreamsOwner StandardStreamsOwner();

}  // namespace novra
