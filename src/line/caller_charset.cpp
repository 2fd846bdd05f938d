#include "line/caller_charset.h"

#include <array>
#include <utility>

#include "text/ascii_case.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

// More digits than any screen has rows or columns: not a report.
constexpr int kMaxReportDigits = 4;

void Restart(CursorReportFilter& filter) {
  filter.state = CursorReportState::Ground;
  filter.held.clear();
  filter.row = 0;
  filter.column = 0;
  filter.digits = 0;
}

bool AddDigit(CursorReportFilter& filter, int& number, std::uint8_t byte) {
  if (filter.digits == kMaxReportDigits) return false;
  number = number * 10 + (byte - '0');
  ++filter.digits;
  return true;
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
                                                 std::string& passed) {
  const bool digit = byte >= '0' && byte <= '9';
  bool fits = false;
  switch (filter.state) {
    case CursorReportState::Ground:
      break;
    case CursorReportState::Escape:
      if (byte == '[') {
        filter.state = CursorReportState::Row;
        fits = true;
      }
      break;
    case CursorReportState::Row:
      if (digit) {
        fits = AddDigit(filter, filter.row, byte);
      } else if (byte == ';') {
        filter.state = CursorReportState::Column;
        filter.digits = 0;
        fits = true;
      }
      break;
    case CursorReportState::Column:
      if (digit) {
        fits = AddDigit(filter, filter.column, byte);
      } else if (byte == 'R' && filter.digits > 0) {
        const CursorPosition position{filter.row, filter.column};
        Restart(filter);
        return position;
      }
      break;
  }
  if (fits) {
    filter.held.push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  // Not a report (or no longer one): what was held passes, and the byte is
  // looked at afresh, since it may begin a report itself.
  ReleaseCursorReport(filter, passed);
  if (byte == kEscape) {
    filter.state = CursorReportState::Escape;
    filter.held.push_back(static_cast<char>(byte));
  } else {
    passed.push_back(static_cast<char>(byte));
  }
  return std::nullopt;
}

void ReleaseCursorReport(CursorReportFilter& filter, std::string& passed) {
  passed.append(filter.held);
  Restart(filter);
}

}  // namespace novra
