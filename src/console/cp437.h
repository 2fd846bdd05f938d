#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace novra {

// The Unicode character a code page 437 byte shows on a PC screen. Bytes 1 to
// 31 and 127 are their graphic glyphs (a screen cell has no controls); byte 0
// shows as a blank.
char32_t Cp437CodePoint(std::uint8_t byte);

// The same glyph encoded as UTF-8 (one to three bytes).
std::string_view Cp437Glyph(std::uint8_t byte);

// Every byte of the text as its glyph: safe to show on any UTF-8 terminal,
// since no byte comes out as a control.
std::string Cp437ToUtf8(std::string_view text);

// The byte 128 to 255 whose glyph is this character, or -1. Only the upper
// half answers, so that a typed arrow glyph never turns into a control key.
int Cp437UpperByteFor(char32_t codePoint);

}  // namespace novra
