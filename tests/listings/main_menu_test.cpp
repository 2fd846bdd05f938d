#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "errors/door_error.h"
#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

constexpr const char* kMenuPrompt = "(V/S/Q)? ";

// Menu answers, each at its own prompt, then the quit.
void AnswerMenus(OpenDoorHarness& h, const std::vector<std::string>& answers) {
  std::vector<CallerStep> steps;
  for (const auto& answer : answers) {
    steps.push_back({kMenuPrompt, answer.substr(0, 1)});
    if (answer.size() > 1 && (answer[0] == 'v' || answer[0] == 'V')) {
      steps.push_back({"wish to view: ", answer.substr(1)});
    }
    if (answer == "s" || answer == "S") steps.push_back({"press a key to continue", " "});
  }
  steps.push_back({kMenuPrompt, "q"});
  AnswerInTurn(*h.fake.lines.caller, std::move(steps));
}

bool DialogueEnds(OpenDoorHarness& h) {
  try {
    RunDialogue(h.state);
  } catch (const EndProgram&) {
    return true;
  }
  return false;
}

std::vector<std::string> MonthsShown(const std::string& sent) {
  std::vector<std::string> months;
  const std::string marker = "Birthdays for the Month of \x1b[32m";
  for (std::size_t at = sent.find(marker); at != std::string::npos;
       at = sent.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    months.push_back(sent.substr(start, sent.find('\r', start) - start));
  }
  return months;
}

struct MenuCase {
  std::vector<std::string> answers;
  std::vector<std::string> months;
};

void PrintTo(const MenuCase& c, std::ostream* out) {
  for (const auto& answer : c.answers) *out << "[" << answer << "]";
}

class MainMenuTest : public ::testing::TestWithParam<MenuCase> {};

// Today is in June; every listing after the first follows one menu answer.
TEST_P(MainMenuTest, EachAnswerLeadsToTheListingOfItsMonth) {
  const MenuCase c = GetParam();
  OpenDoorHarness h(Graphics::Ansi, false, {2026, 6, 15, 10, 0, 0, 0});
  h.WriteUserBase(UserBase(NumberedUsers(3, "06")));
  AnswerMenus(h, c.answers);
  ASSERT_TRUE(DialogueEnds(h));
  EXPECT_EQ(MonthsShown(h.Sent()), c.months);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MainMenuTest,
    ::testing::Values(MenuCase{{"v12\r"}, {"June", "December"}},
                      MenuCase{{"V1\r"}, {"June", "January"}}, MenuCase{{"v05\r"}, {"June", "May"}},
                      MenuCase{{"v9.\r"}, {"June", "September"}},
                      MenuCase{{"v5 \r"}, {"June", "May"}}, MenuCase{{"v0\r"}, {"June", "June"}},
                      MenuCase{{"v13\r"}, {"June", "June"}}, MenuCase{{"v-1\r"}, {"June", "June"}},
                      MenuCase{{"vab\r"}, {"June", "June"}}, MenuCase{{"v\r"}, {"June", "June"}},
                      MenuCase{{"v3\r", "x"}, {"June", "March", "June"}},
                      MenuCase{{"v3\r", "s"}, {"June", "March", "June"}},
                      MenuCase{{"v11\r", "v\r"}, {"June", "November", "June"}}));

TEST(MainMenu, AMonthNumberIsStoredWithTwoDigits) {
  OpenDoorHarness h(Graphics::Ascii);
  h.WriteUserBase(UserBase({{"Nine", "09-01-70"}, {"NineToo", "9 -01-70"}}));
  AnswerMenus(h, {"v9.\r"});
  ASSERT_TRUE(DialogueEnds(h));
  EXPECT_EQ(h.state.listings.SelectedMonth, "09");
  EXPECT_NE(h.Sent().find("Nine"), std::string::npos);
  EXPECT_EQ(h.Sent().find("NineToo"), std::string::npos);
}

TEST(MainMenu, AnyOtherKeyErasesTheMenuBeepsAndShowsTodaysMonth) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(2)));
  AnswerMenus(h, {"x"});
  ASSERT_TRUE(DialogueEnds(h));
  const std::string& sent = h.Sent();
  std::string erase;
  for (int i = 0; i < 63; ++i) erase += "\b \b";
  const std::size_t prompt = sent.find(kMenuPrompt);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(sent.substr(prompt, 9 + 4 + erase.size() + 1),
            kMenuPrompt + std::string("\x1b[0m") + erase + "\a");
  EXPECT_EQ(MonthsShown(sent), (std::vector<std::string>{"December", "December"}));
}

// What a caller's terminal sends for one key is one wrong key; what it
// sends unasked is none.
TEST(MainMenu, ACallersEscapeSequenceIsOneWrongKeyAndATerminalsAnswerNone) {
  const struct {
    const char* name;
    std::string sent;
    int listings;
  } cases[] = {
      {"arrow key", "\x1b[A", 2},
      {"function key", "\x1bOP", 2},
      {"editing key", "\x1b[5~", 2},
      {"lone ESC", "\x1b", 2},
      {"focus in, cursor report, colour report", "\x1b[I\x1b[1;2R\x1b]11;rgb:0/0/0\x07q", 1},
  };
  for (const auto& c : cases) {
    OpenDoorHarness h(Graphics::Ansi);
    h.WriteUserBase(UserBase(NumberedUsers(2)));
    AnswerInTurn(*h.fake.lines.caller, {{kMenuPrompt, c.sent}, {kMenuPrompt, "q"}});
    ASSERT_TRUE(DialogueEnds(h)) << c.name;
    EXPECT_EQ(MonthsShown(h.Sent()).size(), static_cast<std::size_t>(c.listings)) << c.name;
  }
}

TEST(MainMenu, StatisticsThenAKeyGiveTodaysMonth) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(2)));
  AnswerMenus(h, {"v7\r", "s"});
  ASSERT_TRUE(DialogueEnds(h));
  const std::string& sent = h.Sent();
  EXPECT_EQ(MonthsShown(sent), (std::vector<std::string>{"December", "July", "December"}));
  const std::size_t statistics = sent.find(" Total Users by month");
  EXPECT_GT(statistics, sent.find("July"));
  EXPECT_LT(statistics, sent.rfind("December"));
}

// Quit: two line ends, about two seconds, 25 more, and the door closes
// without dropping the line.
TEST(MainMenu, QuitSendsTwentySevenLineEndsAfterAboutTwoSecondsAndClosesTheDoor) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(2)));
  std::int64_t sentAt = -1;
  auto caller = h.fake.lines.caller;
  caller->WhenReceived(kMenuPrompt, [&] {
    sentAt = h.fake.clock.NowMicros();
    caller->Send("Q");
  });
  ASSERT_TRUE(DialogueEnds(h));
  const double seconds = static_cast<double>(h.fake.clock.NowMicros() - sentAt) / 1e6;
  EXPECT_GT(seconds, 1.9);
  EXPECT_LT(seconds, 2.1);
  const std::string& sent = h.Sent();
  const std::size_t end = sent.find(kMenuPrompt) + 9 + 4;
  std::string lineEnds;
  for (int i = 0; i < 27; ++i) lineEnds += "\r\n";
  EXPECT_EQ(sent.substr(end), lineEnds + "\x1b[0m");
  EXPECT_TRUE(caller->closed);
  EXPECT_TRUE(caller->dtrChanges.empty());
}

// The screens take turns in one loop: thousands of menu cycles run at one
// and the same stack depth.
TEST(Dialogue, ThousandsOfMenuCyclesRunInConstantStack) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(4)));
  constexpr int kCycles = 2000;
  int cycles = 0;
  std::uintptr_t lowest = UINTPTR_MAX;
  std::uintptr_t highest = 0;
  auto caller = h.fake.lines.caller;
  std::function<void()> answer = [&] {
    int marker = 0;
    const auto depth = reinterpret_cast<std::uintptr_t>(&marker);
    lowest = std::min(lowest, depth);
    highest = std::max(highest, depth);
    const char* keys[] = {"x", "v", "s"};
    const std::string key = ++cycles >= kCycles ? "q" : keys[cycles % 3];
    caller->Send(key);
    if (key == "v") caller->WhenReceived("wish to view: ", [caller] { caller->Send("2\r"); });
    if (key == "s") caller->WhenReceived("press a key", [caller] { caller->Send(" "); });
    if (key != "q") caller->WhenReceived(kMenuPrompt, answer);
  };
  caller->WhenReceived(kMenuPrompt, answer);
  ASSERT_TRUE(DialogueEnds(h));
  EXPECT_EQ(cycles, kCycles);
  EXPECT_LT(highest - lowest, 1024u);
}

}  // namespace
}  // namespace novra::testing
