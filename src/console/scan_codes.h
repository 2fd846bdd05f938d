#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace novra {

// The PC keyboard's scan codes: what an extended key carries after its NUL.
// The one table of them; the decoder, the sysop keys and the keyboard use it.
namespace scan {
inline constexpr int ShiftTab = 15;
inline constexpr int F1 = 59;  // F1..F10 are 59..68
inline constexpr int Home = 71;
inline constexpr int Up = 72;
inline constexpr int PageUp = 73;
inline constexpr int Left = 75;
inline constexpr int Right = 77;
inline constexpr int End = 79;
inline constexpr int Down = 80;
inline constexpr int PageDown = 81;
inline constexpr int Insert = 82;
inline constexpr int Delete = 83;
inline constexpr int F11 = 133;
inline constexpr int F12 = 134;
}  // namespace scan

namespace scan_detail {

// Alt + an ASCII key, by the rows of the PC keyboard; 0 for none.
constexpr std::array<std::uint8_t, 128> MakeAltScanCodes() {
  std::array<std::uint8_t, 128> codes{};
  const auto row = [&codes](std::string_view keys, int first) {
    for (char key : keys) {
      codes[static_cast<unsigned char>(key)] = static_cast<std::uint8_t>(first);
      if (key >= 'a' && key <= 'z') codes[key - 'a' + 'A'] = static_cast<std::uint8_t>(first);
      ++first;
    }
  };
  row("qwertyuiop", 16);
  row("asdfghjkl", 30);
  row("zxcvbnm", 44);
  row("1234567890-=", 120);
  // Shift does not change an Alt key.
  codes['_'] = codes['-'];
  codes['+'] = codes['='];
  return codes;
}

inline constexpr std::array<std::uint8_t, 128> kAltScanCodes = MakeAltScanCodes();

constexpr std::array<bool, 256> MakeAltCodeSet() {
  std::array<bool, 256> isAlt{};
  for (std::uint8_t code : kAltScanCodes) {
    if (code != 0) isAlt[code] = true;
  }
  return isAlt;
}

inline constexpr std::array<bool, 256> kIsAltScanCode = MakeAltCodeSet();

}  // namespace scan_detail

// The scan code of Alt + a key ('x' and 'X' give 45, '-' and '_' 130), 0
// when the PC has none.
constexpr int AltScanCode(char key) {
  const auto byte = static_cast<unsigned char>(key);
  return byte < scan_detail::kAltScanCodes.size() ? scan_detail::kAltScanCodes[byte] : 0;
}

// True for the scan code of an Alt key (Alt-Q..P, Alt-A..L, Alt-Z..M,
// Alt-1..0, Alt-minus, Alt-=).
constexpr bool IsAltScanCode(int code) {
  return code > 0 && code < 256 && scan_detail::kIsAltScanCode[static_cast<std::size_t>(code)];
}

// The Alt keys the door gives a meaning: the sysop's (hang up, exit and
// return, the DOS shell, a minute less and more) and Alt-O, which a
// terminal's ESC O may stand for.
namespace scan {
inline constexpr int AltH = AltScanCode('h');
inline constexpr int AltX = AltScanCode('x');
inline constexpr int AltR = AltScanCode('r');
inline constexpr int AltJ = AltScanCode('j');
inline constexpr int AltMinus = AltScanCode('-');
inline constexpr int AltEquals = AltScanCode('=');
inline constexpr int AltO = AltScanCode('o');
}  // namespace scan

}  // namespace novra
