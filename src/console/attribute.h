#pragma once

#include <array>
#include <cstdint>

namespace novra {

// The PC's text attribute byte: bits 0-2 the foreground colour, bit 3
// bright, bits 4-6 the background colour, bit 7 blink.
namespace attribute {
inline constexpr std::uint8_t kColourBits = 0x07;
inline constexpr std::uint8_t kBright = 0x08;
inline constexpr std::uint8_t kBackgroundBits = 0x70;
inline constexpr int kBackgroundShift = 4;
inline constexpr std::uint8_t kBlink = 0x80;
inline constexpr std::uint8_t kPlain = 0x07;  // light grey on black
}  // namespace attribute

// The halves of an attribute as the door's colour operations take them: the
// foreground with its bright bit (0 to 15), the background with its blink
// bit (0 to 15).
constexpr int ForegroundOf(int value) {
  return value & 0x0F;
}
constexpr int BackgroundOf(int value) {
  return (value >> attribute::kBackgroundShift) & 0x0F;
}
constexpr int AttributeOf(int foreground, int background) {
  return (background << attribute::kBackgroundShift) + foreground;
}

// Colour numbers 0 to 7. The PC counts blue, green, red; ANSI's SGR 30-37
// and 40-47 count red, green, blue. The map swaps the two ends and is its
// own inverse.
inline constexpr std::array<std::uint8_t, 8> kAnsiPcColourSwap = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int AnsiColourOfPc(int pcColour) {
  return kAnsiPcColourSwap[static_cast<std::size_t>(pcColour & 7)];
}
constexpr int PcColourOfAnsi(int ansiColour) {
  return kAnsiPcColourSwap[static_cast<std::size_t>(ansiColour & 7)];
}

}  // namespace novra
