#pragma once

#include <cstdint>
#include <string>

#include "console/scan_codes.h"

namespace novra {

// One PC key from the sysop's keyboard: an ordinary key's byte (code page
// 437), or an extended key's scan code (what a PC sends as NUL and a code).
struct Key {
  bool extended = false;
  std::uint8_t code = 0;  // the byte, or the scan code
  friend constexpr bool operator==(Key, Key) = default;
};

constexpr Key ByteKey(char byte) {
  return Key{false, static_cast<std::uint8_t>(byte)};
}
constexpr Key ExtendedKey(int scanCode) {
  return Key{true, static_cast<std::uint8_t>(scanCode)};
}

// Alt + a key (Alt-Q..P, Alt-A..L, Alt-Z..M, Alt-1..0, Alt-minus, Alt-=).
constexpr bool IsAltKey(Key key) {
  return key.extended && IsAltScanCode(key.code);
}

// The key as the door's input texts carry it: its byte, or NUL and the scan
// code.
inline std::string KeyText(Key key) {
  if (key.extended) return std::string{'\0', static_cast<char>(key.code)};
  return std::string(1, static_cast<char>(key.code));
}

}  // namespace novra
