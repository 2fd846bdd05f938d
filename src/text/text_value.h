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

// Rounds half to even.
double RoundHalfEven(double value);

}  // namespace novra
