#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/key_recognizer.h"

namespace novra {

// What the caller's terminal takes above byte 127.
enum class LineCharset {
  Cp437,  // the door's bytes as they are
  Utf8,   // code page 437 glyphs as UTF-8
};

// How the sysop chose the caller's character set.
enum class CharsetChoice {
  Cp437,
  Utf8,
  Auto,  // ask the terminal
};

// "cp437", "utf-8" (or "utf8") and "auto", in any case; any other text gives
// nothing.
std::optional<CharsetChoice> ParseCharsetChoice(std::string_view setting);

// From column 1, a character that is one column wide on a UTF-8 terminal and
// two on a code page 437 one (é: C3 A9), then a request for the cursor's
// position.
inline constexpr std::string_view kCharsetProbe = "\r\xC3\xA9\x1b[6n";
// Blanks over what the probe may have left (the two glyphs, or the request
// itself on a terminal that shows it) and back to column 1.
inline constexpr std::string_view kCharsetProbeErase = "\r      \r";

// The set the probe's answer tells: the cursor moved one column on a UTF-8
// terminal; any other column is a code page 437 terminal.
LineCharset CharsetFromProbeColumn(int column);

struct CursorPosition {
  int row = 0;
  int column = 0;
};

// Picks the terminal's cursor position report (ESC [ row ; column R) out of
// what the caller sends; every other byte passes in order. The shared
// recognizer holds a begun report; this side's table has that one entry.
struct CursorReportFilter {
  KeyRecognizer recognizer = RecognizerWithEscapeTime(kCallerEscapeTimeMs);
  std::vector<KeyToken> tokens;  // reused from byte to byte
};

// One received byte, at atMs on the caller's clock. Bytes that are no part
// of a report are appended to passed (a begun report that breaks off passes
// too, with the byte that broke it); a completed report is swallowed and
// returned.
std::optional<CursorPosition> FilterCursorReport(CursorReportFilter& filter, std::uint8_t byte,
                                                 std::string& passed, std::int64_t atMs = 0);

// A begun report that has waited too long by nowMs was keys after all.
void SettleCursorReport(CursorReportFilter& filter, std::int64_t nowMs, std::string& passed);

// A begun report that nothing follows was keys after all: its bytes pass.
void ReleaseCursorReport(CursorReportFilter& filter, std::string& passed);

}  // namespace novra
