#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8_length.h"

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

// The door's one UTF-8 decoder, fed a byte at a time.
struct Utf8Decoder {
  char32_t codePoint = 0;
  int continuationLeft = 0;    // 0: between characters
  std::array<char, 4> held{};  // the bytes of the character begun
  int heldCount = 0;
};

// One byte of UTF-8: the code point of the character it completes (ASCII is
// a byte alone), else nothing. A byte that can neither begin nor continue a
// character is bad, and so are the bytes of a character that a byte breaks
// off (that byte then starts afresh): they are appended to bad when it is
// given. A character of several bytes that stands for an ASCII byte is
// U+FFFD, so that no control hides in one.
std::optional<char32_t> DecodeUtf8(Utf8Decoder& decoder, std::uint8_t byte,
                                   std::string* bad = nullptr);
// The text has ended: the bytes of a character begun are bad.
void FinishUtf8(Utf8Decoder& decoder, std::string* bad);

// One byte of UTF-8 from the caller or the sysop's terminal: the code page
// 437 byte once a character is complete (ASCII as itself, others by their
// glyph in the upper half), else -1. Bad bytes and characters without a
// glyph there are dropped: no key is made up.
int DecodeUtf8ToCp437(Utf8Decoder& decoder, std::uint8_t byte);

}  // namespace novra
