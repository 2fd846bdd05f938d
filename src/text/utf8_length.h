#pragma once

#include <cstdint>

namespace novra {

// How many continuation bytes follow a UTF-8 lead byte: 1 to 3, or 0 for
// ASCII and for a byte that cannot lead a character of two or more bytes.
constexpr int Utf8ContinuationCount(std::uint8_t lead) {
  return lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
}

}  // namespace novra
