#include "line/caller_charset.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

TEST(CallerCharset, ParsesTheSysopsChoice) {
  const std::pair<const char*, std::optional<CharsetChoice>> cases[] = {
      {"", std::nullopt},
      {"cp437", CharsetChoice::Cp437},
      {"CP437", CharsetChoice::Cp437},
      {"utf-8", CharsetChoice::Utf8},
      {"UTF-8", CharsetChoice::Utf8},
      {"utf8", CharsetChoice::Utf8},
      {"auto", CharsetChoice::Auto},
      {"Auto", CharsetChoice::Auto},
      {"latin1", std::nullopt},
      {"utf-8 ", std::nullopt},
      {"utf-16", std::nullopt},
      {"cp4370", std::nullopt},
  };
  for (const auto& [text, choice] : cases) EXPECT_EQ(ParseCharsetChoice(text), choice) << text;
}

TEST(CallerCharset, TheProbeStartsAtColumnOneAndAsksForTheCursor) {
  EXPECT_EQ(kCharsetProbe.front(), '\r');
  EXPECT_TRUE(kCharsetProbe.ends_with("\x1b[6n"));
  EXPECT_EQ(CharsetFromProbeColumn(2), LineCharset::Utf8);
  for (int column : {1, 3, 4, 80}) EXPECT_EQ(CharsetFromProbeColumn(column), LineCharset::Cp437);
}

struct Filtered {
  std::string passed;
  std::vector<std::pair<int, int>> reports;
};

Filtered FilterAll(std::string_view input, bool releaseAtEnd = false) {
  CursorReportFilter filter;
  Filtered out;
  for (char c : input) {
    if (auto report = FilterCursorReport(filter, static_cast<std::uint8_t>(c), out.passed)) {
      out.reports.emplace_back(report->row, report->column);
    }
  }
  if (releaseAtEnd) ReleaseCursorReport(filter, out.passed);
  return out;
}

TEST(CallerCharset, TakesTheReportOutOfTheCallersBytes) {
  const struct {
    const char* input;
    const char* passed;
    std::vector<std::pair<int, int>> reports;
  } cases[] = {
      {"\x1b[1;2R", "", {{1, 2}}},
      {"ab\x1b[24;3Rcd", "abcd", {{24, 3}}},
      {"\x1b[;2R", "", {{0, 2}}},
      // Keys that begin like a report pass whole, in order.
      {"\x1b[A", "\x1b[A", {}},
      {"\x1b[1;5A", "\x1b[1;5A", {}},
      {"\x1bx", "\x1bx", {}},
      {"\x1b[1;R", "\x1b[1;R", {}},
      {"\x1b[12345;1R", "\x1b[12345;1R", {}},
      // An ESC that breaks off a report may begin the real one.
      {"\x1b[1\x1b[5;2R", "\x1b[1", {{5, 2}}},
      {"\x1b\x1b[5;2R", "\x1b", {{5, 2}}},
  };
  for (const auto& c : cases) {
    const Filtered out = FilterAll(c.input);
    EXPECT_EQ(out.passed, c.passed) << c.input;
    EXPECT_EQ(out.reports, c.reports) << c.input;
  }
  EXPECT_EQ(FilterAll("x\x1b[3;", true).passed, "x\x1b[3;");
}

}  // namespace
}  // namespace novra
