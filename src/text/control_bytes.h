#pragma once

namespace novra {

// ESC: the byte that begins every ANSI sequence and the Escape key.
inline constexpr char kEscape = '\x1b';

// ESC + one of these opens a control string (DCS P, SOS X, OSC ], PM ^,
// APC _), what a terminal sends as an answer; ST (ESC \) ends it.
constexpr bool OpensControlString(unsigned char byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// BEL ends a string too (as xterm ends an OSC); CAN and SUB cancel one.
constexpr bool EndsControlString(unsigned char byte) {
  return byte == 0x07 || byte == 0x18 || byte == 0x1A;
}

}  // namespace novra
