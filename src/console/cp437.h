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

// The text for a UTF-8 terminal that takes controls and escape sequences as
// they are: bytes below 128 unchanged, 128 to 255 as their glyphs.
void AppendUpperHalfAsUtf8(std::string& out, std::string_view text);

// How many continuation bytes follow a UTF-8 lead byte: 1 to 3, or 0 for
// ASCII and for a byte that cannot lead a character of two or more bytes.
constexpr int Utf8ContinuationCount(std::uint8_t lead) {
  return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
}

// UTF-8 arriving byte by byte, turned back into code page 437.
struct Utf8Decoder {
  char32_t codePoint = 0;
  int continuationLeft = 0;  // 0: between characters
};

// One byte of UTF-8: the code page 437 byte once a character is complete
// (ASCII as itself, others by their glyph in the upper half), else -1. A
// character without a glyph there, or one broken off by a byte that cannot
// continue it, is dropped; that byte starts afresh.
int DecodeUtf8ToCp437(Utf8Decoder& decoder, std::uint8_t byte);

}  // namespace novra
