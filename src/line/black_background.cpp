#include "line/black_background.h"

#include "text/control_bytes.h"

namespace novra {

namespace {

// A BBS terminal's own colours: light grey on black. Black alone would leave
// the terminal's default foreground, black on a light theme, on black.
constexpr std::string_view kBbsColours = "40;37";

bool ParameterByte(char c) {
  return (c >= '0' && c <= '9') || c == ';';
}

// A parameter that resets every attribute: 0, in any number of digits, or
// none at all.
bool ResetParameter(std::string_view parameter) {
  return parameter.find_first_not_of('0') == std::string_view::npos;
}

void RewriteSgrParameters(std::string_view parameters, std::string& out) {
  if (parameters.empty()) {
    out.append("0;").append(kBbsColours);
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = parameters.find(';', start);
    const std::string_view parameter = parameters.substr(start, end - start);
    out.append(parameter);
    if (ResetParameter(parameter)) out.append(";").append(kBbsColours);
    if (end == std::string_view::npos) return;
    out.push_back(';');
    start = end + 1;
  }
}

}  // namespace

void ReleaseBlackBackground(BlackBackgroundState& scan, std::string& out) {
  out.append(scan.held.data(), scan.heldCount);
  scan.heldCount = 0;
  scan.state = SgrScanState::Ground;
}

void AppendWithBlackBackground(BlackBackgroundState& scan, std::string_view text,
                               std::string& out) {
  for (const char c : text) {
    switch (scan.state) {
      case SgrScanState::Escape:
        if (c == '[') {
          out.push_back(c);
          scan.state = SgrScanState::Parameters;
          scan.heldCount = 0;
          continue;
        }
        scan.state = SgrScanState::Ground;
        break;
      case SgrScanState::Parameters:
        if (c == 'm') {
          RewriteSgrParameters(std::string_view(scan.held.data(), scan.heldCount), out);
          out.push_back(c);
          scan.heldCount = 0;
          scan.state = SgrScanState::Ground;
          continue;
        }
        if (ParameterByte(c) && scan.heldCount < scan.held.size()) {
          scan.held[scan.heldCount++] = c;
          continue;
        }
        // Another sequence, or one too long to be the door's: as it is.
        ReleaseBlackBackground(scan, out);
        break;
      case SgrScanState::Ground:
        break;
    }
    // Ground: the byte passes, and an ESC may begin a sequence.
    out.push_back(c);
    if (c == kEscape) scan.state = SgrScanState::Escape;
  }
}

}  // namespace novra
