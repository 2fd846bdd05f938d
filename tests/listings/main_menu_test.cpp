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

// Every byte a caller's terminal sends for one key is a key of its own: at
// the menu each is a wrong key and a listing of today's month, in the month
// field ESC clears it and the rest are typed. Whole and a byte at a time.
TEST(MainMenu, EachByteOfACallersEscapeSequenceIsAKey) {
  const struct {
    const char* name;
    std::vector<CallerStep> steps;
    std::vector<std::string> months;
  } cases[] = {
      {"arrow key", {{kMenuPrompt, "\x1b[A"}}, {"June", "June", "June", "June"}},
      {"function key", {{kMenuPrompt, "\x1bOP"}}, {"June", "June", "June", "June"}},
      {"editing key", {{kMenuPrompt, "\x1b[5~"}}, {"June", "June", "June", "June", "June"}},
      {"lone ESC", {{kMenuPrompt, "\x1b"}}, {"June", "June"}},
      {"cursor report nobody asked for",
       {{kMenuPrompt, "\x1b[1;2R"}},
       {"June", "June", "June", "June", "June", "June", "June"}},
      {"up, then 5 in the month field", {{kMenuPrompt, "v"}, {"wish to view: ", "\x1b[A5\r"}},
       {"June", "June"}},
      {"5 alone", {{kMenuPrompt, "v"}, {"wish to view: ", "5\r"}}, {"June", "May"}},
  };
  for (const bool paced : {false, true}) {
    for (const auto& c : cases) {
      OpenDoorHarness h(Graphics::Ansi, false, {2026, 6, 15, 10, 0, 0, 0});
      h.WriteUserBase(UserBase(NumberedUsers(2, "06")));
      auto& caller = *h.fake.lines.caller;
      auto& clock = h.fake.clock;
      if (paced) {
        // The first byte at the prompt, each further one a fifth of a second
        // later, the quit long after.
        for (const CallerStep& step : c.steps) {
          caller.WhenReceived(step.trigger, [&caller, &clock, reply = step.reply] {
            const double now = static_cast<double>(clock.Elapsed()) / 1e6;
            caller.Send(reply.substr(0, 1));
            for (std::size_t i = 1; i < reply.size(); ++i) {
              clock.At(now + 0.2 * static_cast<double>(i),
                       [&caller, byte = reply.substr(i, 1)] { caller.Send(byte); });
            }
            clock.At(now + 10, [&caller] { caller.Send("q"); });
          });
        }
      } else {
        std::vector<CallerStep> steps = c.steps;
        steps.push_back({kMenuPrompt, "q"});
        AnswerInTurn(caller, std::move(steps));
      }
      ASSERT_TRUE(DialogueEnds(h)) << c.name;
      EXPECT_EQ(MonthsShown(h.Sent()), c.months) << c.name << (paced ? ", paced" : "");
    }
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
