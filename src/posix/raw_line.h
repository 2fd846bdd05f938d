#pragma once

#include <termios.h>

namespace novra {

// The raw mode of a caller's terminal line, the one recipe for the
// inherited line and the serial device: no echo, no line editing, no CR or
// LF translation, no signals from keys, every byte as it is; flow control as
// the handshake asks (1 XON/XOFF, 2 RTS/CTS, 3 both). Reads wait for at
// least one byte: with none, a terminal's empty read looks like the end of
// the line. The character format and the modem lines are left to the
// caller of this.
termios RawLineSettings(termios settings, int handshake);

}  // namespace novra
