#include "text/text_value.h"

#include <cmath>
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

}  // namespace novra
