#include "line/black_background.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace novra::testing {
namespace {

std::string Rewritten(std::string_view text) {
  BlackBackgroundState scan;
  std::string out;
  AppendWithBlackBackground(scan, text, out);
  ReleaseBlackBackground(scan, out);
  return out;
}

TEST(BlackBackground, EveryResetIsFollowedByBlackAndNothingElseChanges) {
  struct Case {
    std::string_view sent;
    std::string_view onTheLine;
  };
  const Case cases[] = {
      {"\x1b[0m", "\x1b[0;40;37m"},
      {"\x1b[m", "\x1b[0;40;37m"},
      {"\x1b[0;1;37mName", "\x1b[0;40;37;1;37mName"},
      {"\x1b[1;0;33m", "\x1b[1;0;40;37;33m"},
      {"\x1b[;1m", "\x1b[;40;37;1m"},
      {"\x1b[00m", "\x1b[00;40;37m"},
      {"\x1b[0m\x1b[2J\x1b[H", "\x1b[0;40;37m\x1b[2J\x1b[H"},
      // Not resets: colours, other sequences, a 0 outside SGR, text.
      {"\x1b[1;33m\x1b[40m\x1b[10m", "\x1b[1;33m\x1b[40m\x1b[10m"},
      {"\x1b[0;0H\x1b[0K\x1b[20;1H\x1b[1A\x1b[5C", "\x1b[0;0H\x1b[0K\x1b[20;1H\x1b[1A\x1b[5C"},
      {"\x1b[?0m\x1b\x1b[0m", "\x1b[?0m\x1b\x1b[0;40;37m"},
      {"0m [0m \xE2\x95\x94", "0m [0m \xE2\x95\x94"},
      // Too long to be one of the door's: as it is.
      {"\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0m", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0m"},
  };
  for (const auto& [sent, onTheLine] : cases) {
    EXPECT_EQ(Rewritten(sent), onTheLine) << "sent: " << sent.substr(1);
  }
}

TEST(BlackBackground, ASequenceSplitOverSendsIsRewrittenTheSame) {
  const std::string_view whole = "a\x1b[0;1;37mb\x1b[0mc";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    BlackBackgroundState scan;
    std::string out;
    AppendWithBlackBackground(scan, whole.substr(0, cut), out);
    AppendWithBlackBackground(scan, whole.substr(cut), out);
    EXPECT_EQ(out, "a\x1b[0;40;37;1;37mb\x1b[0;40;37mc") << "cut at " << cut;
  }
}

}  // namespace
}  // namespace novra::testing
