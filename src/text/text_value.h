#pragma once

#include <cstdint>
#include <string_view>

namespace novra {

// The numeric value of a text: the decimal number it begins with (leading
// blanks skipped, an optional sign and a fractional part allowed); 0 when it
// does not begin with a number.
double NumericValue(std::string_view text);

// The same, rounded to the nearest whole number, a half to the even
// neighbour, and kept within 32 bits.
std::int32_t WholeNumericValue(std::string_view text);

// The whole number a text holds as the door's texts write numbers: leading
// blanks skipped, an optional minus, decimal digits kept within 32 bits; or
// "&H" and hexadecimal digits, wrapping at 32 bits. 0 when there is none.
std::int32_t TextToLong(std::string_view text);

// A hexadecimal digit's value; -1 for any other character. Inline: a pass
// reads flag fields of every record.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number the hexadecimal digits at the start of text make, up to the
// first other character, wrapping at 64 bits; used, when given, counts the
// digits.
std::uint64_t HexNumberValue(std::string_view text, std::size_t* used = nullptr);

// Rounds half to even.
double RoundHalfEven(double value);

}  // namespace novra
