#include "text/text_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace novra {

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  double sign = 1.0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1.0;
    ++i;
  }
  double value = 0.0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10.0 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value += (text[i] - '0') * scale;
      scale /= 10.0;
      digits = true;
      ++i;
    }
  }
  return digits ? sign * value : 0.0;
}

std::uint64_t HexNumberValue(std::string_view text, std::size_t* used) {
  std::uint64_t value = 0;
  std::size_t count = 0;
  for (; count < text.size(); ++count) {
    const int digit = HexDigit(text[count]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  if (used != nullptr) *used = count;
  return value;
}

double RoundHalfEven(double value) {
  return std::nearbyint(value);
}

std::int32_t WholeNumericValue(std::string_view text) {
  const double rounded = RoundHalfEven(NumericValue(text));
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (rounded > kMax) return std::numeric_limits<std::int32_t>::max();
  if (rounded < kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::int32_t TextToLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i + 1 < text.size() && text[i] == '&') {
    // "&H1F": the marker after "&" is not checked; hexadecimal wraps at 32 bits.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(HexNumberValue(text.substr(i + 2))));
  }
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // Decimal values beyond 32 bits stop at the limit instead of wrapping.
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT32_MAX} + 1);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace novra
