#pragma once

#include <string>
#include <string_view>

namespace novra {

// What stands in for a control byte in a text from outside.
inline constexpr char kControlStandIn = '?';

// A text from a user record or the drop file, made safe to show: its
// control bytes (1 to 31 and 127) become kControlStandIn, so that none of
// them reaches a terminal or the local interpreter as a command. NUL, the
// padding of a name whose length byte counts past its text, is a blank, as
// a DOS screen shows it. Bytes 128 to 255 are code page 437 letters and
// pass unchanged; the length stays. MakeVisible does it in place.
inline void MakeVisible(std::string& text) {
  for (char& byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code == 0) {
      byte = ' ';
    } else if (code < 0x20 || code == 0x7F) {
      byte = kControlStandIn;
    }
  }
}

inline std::string VisibleText(std::string_view text) {
  std::string visible(text);
  MakeVisible(visible);
  return visible;
}

}  // namespace novra
