#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace novra {

// The door's screens assume a BBS terminal's black background. On a caller's
// terminal with a light theme, white text on its default background would
// not show: every attribute reset on such a line is followed by black
// background and light grey text (SGR 40 and 37), so that a reset never
// hands the colours back to the terminal's own. Pure: bytes in, bytes out.

enum class SgrScanState {
  Ground,
  Escape,      // after ESC
  Parameters,  // after ESC [, in digits and semicolons
};

struct BlackBackgroundState {
  SgrScanState state = SgrScanState::Ground;
  // The parameters of the sequence begun; past the bound it is no reset the
  // door sends, and it passes as it is.
  static constexpr std::size_t kMostParameterBytes = 32;
  std::array<char, kMostParameterBytes> held{};
  std::size_t heldCount = 0;
};

// Appends text to out with "40;37" after every 0 (or empty) parameter of an SGR
// sequence; every other byte passes unchanged. A sequence split over two
// calls is rewritten the same.
void AppendWithBlackBackground(BlackBackgroundState& scan, std::string_view text,
                               std::string& out);

// What a begun sequence holds goes out as it is (before the line waits).
void ReleaseBlackBackground(BlackBackgroundState& scan, std::string& out);

}  // namespace novra
