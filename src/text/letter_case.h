#pragma once

#include <array>
#include <utility>

#include "text/ascii_case.h"

namespace novra {

// The letters of code page 437 that it holds in both cases (upper, lower):
// É, Ü, Ç, Ñ, Å, Ä, Ö, Æ. Its other accented letters have one case only.
inline constexpr std::array<std::pair<unsigned char, unsigned char>, 8> kCp437CasePairs = {{
    {0x90, 0x82},
    {0x9A, 0x81},
    {0x80, 0x87},
    {0xA5, 0xA4},
    {0x8F, 0x86},
    {0x8E, 0x84},
    {0x99, 0x94},
    {0x92, 0x91},
}};

// The case of a code page 437 letter: ASCII and the pairs above.
constexpr char UpperLetter(char c) {
  for (const auto& [upper, lower] : kCp437CasePairs) {
    if (static_cast<unsigned char>(c) == lower) return static_cast<char>(upper);
  }
  return UpperAscii(c);
}

constexpr char LowerLetter(char c) {
  for (const auto& [upper, lower] : kCp437CasePairs) {
    if (static_cast<unsigned char>(c) == upper) return static_cast<char>(lower);
  }
  return LowerAscii(c);
}

}  // namespace novra
