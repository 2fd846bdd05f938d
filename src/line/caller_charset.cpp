#include "line/caller_charset.h"

#include <array>
#include <cstddef>
#include <utility>

#include "text/ascii_case.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

// More digits than any screen has rows or columns: not a report.
constexpr int kMaxReportDigits = 4;

enum class ReportMatch { No, Begun, Whole };

// Up to kMaxReportDigits digits from at; false when there are more.
bool ReadNumber(std::string_view bytes, std::size_t& at, int& number, int& digits) {
  number = 0;
  digits = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    if (++digits > kMaxReportDigits) return false;
    number = number * 10 + (bytes[at++] - '0');
  }
  return true;
}

// ESC [ row ; column R, the row's digits may be left out, the column's not.
ReportMatch MatchCursorReport(std::string_view bytes, CursorPosition& position) {
  if (bytes.empty() || bytes[0] != kEscape) return ReportMatch::No;
  if (bytes.size() == 1) return ReportMatch::Begun;
  if (bytes[1] != '[') return ReportMatch::No;
  std::size_t at = 2;
  int digits = 0;
  if (!ReadNumber(bytes, at, position.row, digits)) return ReportMatch::No;
  if (at == bytes.size()) return ReportMatch::Begun;
  if (bytes[at++] != ';') return ReportMatch::No;
  if (!ReadNumber(bytes, at, position.column, digits)) return ReportMatch::No;
  if (at == bytes.size()) return ReportMatch::Begun;
  const bool whole = bytes[at] == 'R' && digits > 0 && at + 1 == bytes.size();
  return whole ? ReportMatch::Whole : ReportMatch::No;
}

// What the recognizer gave back passes, but for the report it finished.
std::optional<CursorPosition> PassTokens(CursorReportFilter& filter, std::string& passed) {
  std::optional<CursorPosition> report;
  for (const KeyToken& token : filter.tokens) {
    CursorPosition position;
    if (token.kind == TokenKind::Byte) {
      passed.push_back(static_cast<char>(token.byte));
    } else if (token.kind == TokenKind::Sequence &&
               MatchCursorReport(token.bytes, position) == ReportMatch::Whole) {
      report = position;
    } else {
      passed.append(token.bytes);
    }
  }
  filter.tokens.clear();
  return report;
}

}  // namespace

std::optional<CharsetChoice> ParseCharsetChoice(std::string_view setting) {
  static constexpr std::array<std::pair<std::string_view, CharsetChoice>, 4> kNames = {{
      {"cp437", CharsetChoice::Cp437},
      {"utf-8", CharsetChoice::Utf8},
      {"utf8", CharsetChoice::Utf8},
      {"auto", CharsetChoice::Auto},
  }};
  for (const auto& [name, choice] : kNames) {
    if (EqualIgnoringAsciiCase(setting, name)) return choice;
  }
  return std::nullopt;
}

LineCharset CharsetFromProbeColumn(int column) {
  return column == 2 ? LineCharset::Utf8 : LineCharset::Cp437;
}

std::optional<CursorPosition> FilterCursorReport(CursorReportFilter& filter, std::uint8_t byte,
                                                 std::string& passed, std::int64_t atMs) {
  KeyRecognizer& recognizer = filter.recognizer;
  Recognize(recognizer, byte, atMs, filter.tokens);
  const std::optional<CursorPosition> report = PassTokens(filter, passed);
  if (SequenceBegun(recognizer)) {
    CursorPosition position;
    if (MatchCursorReport(recognizer.held, position) == ReportMatch::No) {
      // Not a report (or no longer one): what was held passes.
      passed.append(ReleaseSequence(recognizer));
    } else if (recognizer.held.size() > 2) {
      // ESC and ESC [ may be a caller's own keys; with its digits begun it
      // is the terminal's answer.
      HoldFor(recognizer, kAnswerTimeMs);
    }
  }
  return report;
}

void SettleCursorReport(CursorReportFilter& filter, std::int64_t nowMs, std::string& passed) {
  SettleSequence(filter.recognizer, nowMs, filter.tokens);
  PassTokens(filter, passed);
}

void ReleaseCursorReport(CursorReportFilter& filter, std::string& passed) {
  passed.append(ReleaseSequence(filter.recognizer));
}

}  // namespace novra
