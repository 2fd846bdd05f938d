#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/scan_codes.h"
#include "support/door_harness.h"

namespace novra::testing {
namespace {

// Alt-Q: an Alt key that is no command.
constexpr int kAltQ = AltScanCode('q');

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SysopKeys, AltHOnALineDropsDtrFor55TicksThenCloses) {
  DoorFixture door;
  door.Open();
  door.fake.keyboard.PressAlt(scan::AltH);
  const std::uint32_t before = TicksOfDay(door.fake.clock.Now());
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_EQ(TicksOfDay(door.fake.clock.Now()) - before, 55u);
  EXPECT_EQ(door.Caller().dtrChanges, (std::vector<bool>{false, true}));
  EXPECT_TRUE(door.Caller().closed);
  EXPECT_EQ(door.Text(25, 29, 21), "  Returning to BBS...");
}

TEST(SysopKeys, AltHInLocalModeShowsTheNoticeOnly) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{.comPort = "0"}, nullptr, &display);
  door.Open();
  door.fake.keyboard.PressAlt(scan::AltH);
  const std::int64_t before = door.fake.clock.Elapsed();
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_TRUE(display.Showed(" Hanging Up...", 33));
  EXPECT_EQ(door.fake.clock.Elapsed(), before);  // no DTR pause
  EXPECT_FALSE(door.Caller().open);
  EXPECT_TRUE(door.Caller().dtrChanges.empty());
  EXPECT_EQ(door.Row(25), std::string(80, ' '));  // the close cleared the screen
}

TEST(SysopKeys, AltXAndAltRReturnToTheBbsWithoutHangingUp) {
  for (int key : {scan::AltX, scan::AltR}) {
    DoorFixture door;
    door.Open();
    door.fake.clock.At(1, [&] { door.fake.keyboard.PressAlt(key); });
    EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
    EXPECT_TRUE(door.Caller().dtrChanges.empty());
    EXPECT_TRUE(door.Caller().closed);
    EXPECT_EQ(door.Text(25, 29, 21), "  Returning to BBS...");
  }
}

TEST(SysopKeys, ExitKeysAreDroppedWhenTheSysopMayNotExit) {
  DoorFixture door;
  door.state.DoorSettings[slot::AllowSysopExit] = 0;
  door.Open();
  door.fake.clock.At(1, [&] { door.fake.keyboard.PressAlt(scan::AltX); });
  door.fake.clock.At(2, [&] { door.Caller().Send("y"); });
  EXPECT_EQ(DoorWaitKey(door.state), "y");
  EXPECT_FALSE(door.Caller().closed);
}

TEST(SysopKeys, AnUnknownAltKeyIsLost) {
  DoorFixture door;
  door.Open();
  door.Sent().clear();
  door.fake.clock.At(1, [&] { door.fake.keyboard.PressAlt(kAltQ); });
  door.fake.clock.At(2, [&] { door.Caller().Send("y"); });
  EXPECT_EQ(DoorWaitKey(door.state), "y");
  EXPECT_EQ(door.fake.keyboard.Pending(), 0u);
  EXPECT_EQ(door.Sent(), "");
}

// A keyboard whose Alt key is already up again when the poll looks.
class ReleasedAltKeyboard final : public Keyboard {
 public:
  std::optional<Key> PollKey() override {
    if (keys.empty()) return std::nullopt;
    const Key key = keys.front();
    keys.pop_front();
    return key;
  }
  bool KeyWaiting() override { return !keys.empty(); }
  bool AltKeyNext() override { return false; }
  std::deque<Key> keys;
};

TEST(SysopKeys, AnAltKeyReleasedBeforeThePollIsAnOrdinaryExtendedKey) {
  ReleasedAltKeyboard keyboard;
  DoorFixture door(DoorLine{}, &keyboard);
  door.Open();
  keyboard.keys.push_back(ExtendedKey(scan::AltX));
  EXPECT_EQ(DoorWaitKey(door.state), std::string("\0-", 2));
  EXPECT_FALSE(door.Caller().closed);
}

TEST(SysopKeys, AltMinusThreeTimesWithTwoMinutesLeftEndsTheCall) {
  DoorFixture door(DoorLine{.minutes = "2"});
  door.Open();
  const std::int64_t opened = door.fake.clock.Elapsed();
  for (int i = 1; i <= 3; ++i) {
    door.fake.clock.At(i, [&] { door.fake.keyboard.PressAlt(scan::AltMinus); });
  }
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_TRUE(Contains(door.Sent(), "Time Limit Exceeded"));
  EXPECT_EQ(door.Text(24, 70, 10), "Exceeded  ");
  // ended at the third key, not when the two minutes ran out
  EXPECT_LT(door.fake.clock.Elapsed() - opened, 10'000'000);
}

TEST(SysopKeys, AltMinusAndAltEqualsMoveTheRemainingTimeByAMinute) {
  DoorFixture door;
  door.Open();
  const std::int32_t before = DoorRemainingSeconds(door.state);
  door.fake.keyboard.PressAlt(scan::AltMinus);
  DoorPollSysopKeys(door.state);
  EXPECT_EQ(DoorRemainingSeconds(door.state), before - 60);
  door.fake.keyboard.PressAlt(scan::AltEquals);
  door.fake.keyboard.PressAlt(scan::AltEquals);
  DoorPollSysopKeys(door.state);
  DoorPollSysopKeys(door.state);
  EXPECT_EQ(DoorRemainingSeconds(door.state), before + 60);

  DoorFixture fixed;
  fixed.state.DoorSettings[slot::AllowTimeAdjust] = 0;
  fixed.Open();
  const std::int32_t fixedBefore = DoorRemainingSeconds(fixed.state);
  fixed.fake.keyboard.PressAlt(scan::AltMinus);
  DoorPollSysopKeys(fixed.state);
  EXPECT_EQ(DoorRemainingSeconds(fixed.state), fixedBefore);
}

TEST(SysopKeys, AddingManyMinutesEarlyInACallDoesNotEndIt) {
  DoorFixture door(DoorLine{.minutes = "10"});
  door.Open();
  for (int i = 0; i < 5; ++i) {
    door.fake.keyboard.PressAlt(scan::AltEquals);
    DoorPollSysopKeys(door.state);
  }
  EXPECT_FALSE(DoorFixture::Ends([&] { DoorPrint(door.state, "still here"); }));
  EXPECT_EQ(door.Text(25, 72, 9), " 15 min. ");
  door.fake.clock.AdvanceSeconds(60);
  EXPECT_NEAR(DoorRemainingSeconds(door.state), 15 * 60 - 1 - 60, 1);
}

TEST(TimeLimit, ALocalClockSetBackAnHourDoesNotEndTheCall) {
  DoorFixture door;
  door.fake.clock.Set({2026, 10, 25, 2, 50, 0, 0});
  door.Open();
  door.fake.clock.AdvanceSeconds(300);
  const std::int32_t before = DoorRemainingSeconds(door.state);
  door.fake.clock.Set({2026, 10, 25, 1, 55, 0, 0});
  EXPECT_FALSE(DoorFixture::Ends([&] { DoorPrint(door.state, "x"); }));
  EXPECT_NEAR(DoorRemainingSeconds(door.state), before + 3600 * 18.2065 / 18, 2);
}

TEST(CarrierLoss, NoticedAtTheNextPollWithTheNoticeAndThePause) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{}, nullptr, &display);
  door.Open();
  door.fake.clock.At(5, [&] { door.Caller().carrier = false; });
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  const double seconds = static_cast<double>(door.fake.clock.Elapsed()) / 1e6;
  EXPECT_NEAR(seconds, 5.0 + 18 / 18.2065, 2 / 18.2065);  // the pause, and a tick at most
  EXPECT_TRUE(display.Showed("No Carrier, Communication Lost.", 24));
  EXPECT_TRUE(door.Caller().closed);
  EXPECT_TRUE(door.Caller().dtrChanges.empty());  // no hang-up on a dead line
}

TEST(CarrierLoss, APrintToADeadLineReturnsAndTheNextPollEnds) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{}, nullptr, &display);
  door.Open();
  door.Sent().clear();
  door.Caller().carrier = false;
  DoorPrintLine(door.state, std::string(5000, 'x'));
  EXPECT_EQ(door.Sent(), "");
  EXPECT_EQ(door.Text(1, 1, 5), "xxxxx");  // the sysop still sees it
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorInputWaiting(door.state); }));
  EXPECT_TRUE(display.Showed("No Carrier, Communication Lost.", 24));
}

TEST(CarrierLoss, AHangupSignalEndsALocalCallLikeALostCarrier) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{.comPort = "0"}, nullptr, &display);
  door.Open();
  door.fake.clock.At(3, [&] { door.fake.signals.hangup = true; });
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_TRUE(display.Showed("No Carrier, Communication Lost.", 24));
}

TEST(CarrierLoss, NotWatchedWhenTheCheckIsOff) {
  DoorFixture door;
  door.state.DoorSettings[slot::CarrierCheck] = 0;
  door.Open();
  door.Caller().carrier = false;
  door.fake.keyboard.Type("k");
  EXPECT_EQ(DoorWaitKey(door.state), "k");
}

TEST(DosShell, RunsTheShellAroundASuspendedDisplayAndRedraws) {
  DoorFixture door;
  door.Open();
  DoorPrintLine(door.state, "before");
  door.Sent().clear();
  bool activeInside = false;
  std::string shellScreen;
  door.fake.shell.whileInside = [&] {
    activeInside = door.state.door.ShellActive;
    for (int row = 1; row <= 25; ++row) shellScreen += door.Row(row);
  };
  door.fake.keyboard.PressAlt(scan::AltJ);
  door.fake.clock.At(5, [&] { door.Caller().Send("k"); });
  EXPECT_EQ(DoorWaitKey(door.state), "k");

  EXPECT_EQ(door.fake.shell.runs, 1);
  EXPECT_TRUE(activeInside);
  EXPECT_FALSE(door.state.door.ShellActive);
  EXPECT_EQ(door.fake.display.suspends, 1);
  EXPECT_EQ(door.fake.display.resumes, 1);
  // During the shell the local screen showed only the local message, status
  // rows and all gone.
  std::string expected = "Sysop DOS Shell Function:" + std::string(55, ' ') + std::string(80, ' ') +
                         "Type EXIT to return to door";
  const auto at = shellScreen.find_first_not_of(' ');
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(shellScreen.substr(at, expected.size()), expected);
  EXPECT_EQ(shellScreen.find_first_not_of(' ', at + expected.size()), std::string::npos);
  const auto& messages = door.state.door.Messages;
  EXPECT_EQ(door.Sent(), "\r\n" + messages[msg::MsgShellCaller] + "\r\n" + "\r\n" +
                             messages[msg::MsgShellBack] + "\r\n\r\n");
  // The status rows are back, and the next echo continues where the text was.
  EXPECT_EQ(door.Text(25, 2, 8), "John Doe");
  EXPECT_EQ(door.Text(24, 2, 4), "ALT:");
  EXPECT_EQ(door.state.door.Settings[slot::ShellDone], 1);
}

// The shell is a wait like any other: the caller is told before it starts,
// not when the sysop comes back.
TEST(DosShell, TheCallerIsToldBeforeTheShellStarts) {
  DoorFixture door;
  door.Open();
  door.Caller().gathers = true;
  std::string sentBeforeShell;
  door.fake.shell.whileInside = [&] { sentBeforeShell = door.Sent(); };
  door.fake.keyboard.PressAlt(scan::AltJ);
  door.fake.clock.At(5, [&] { door.Caller().Send("k"); });
  EXPECT_EQ(DoorWaitKey(door.state), "k");
  EXPECT_TRUE(Contains(sentBeforeShell, door.state.door.Messages[msg::MsgShellCaller]));
}

// The sysop's time in the shell is no silence of the caller's: the
// inactivity is counted afresh from the return, warning included.
struct ShellIdleCase {
  const char* name;
  double shellAt;  // seconds into the wait
  double secondsInside;
  int warningsBeforeTheShell;
};

class DosShellIdleTest : public ::testing::TestWithParam<ShellIdleCase> {};

TEST_P(DosShellIdleTest, TheInactivityStartsAgainWhenTheShellReturns) {
  const ShellIdleCase& c = GetParam();
  DoorFixture door;
  door.Open();
  door.fake.shell.secondsInside = c.secondsInside;
  door.fake.clock.At(c.shellAt, [&] { door.fake.keyboard.PressAlt(scan::AltJ); });
  const std::string& warning = door.state.door.Messages[msg::MsgIdleWarning];
  std::vector<double> warnings;
  double returnedAt = -1;
  door.Caller().WhenReceived("Returned from DOS",
                             [&] { returnedAt = door.fake.clock.Elapsed() / 1e6; });
  const std::function<void()> countWarning = [&] {
    warnings.push_back(door.fake.clock.Elapsed() / 1e6);
    door.Caller().WhenReceived(warning, countWarning);
  };
  door.Caller().WhenReceived(warning, countWarning);
  double hungUpAt = -1;
  door.Caller().WhenReceived("User inactivity timeout, Hanging Up",
                             [&] { hungUpAt = door.fake.clock.Elapsed() / 1e6; });

  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  ASSERT_GE(returnedAt, c.shellAt + c.secondsInside);
  ASSERT_EQ(warnings.size(), static_cast<std::size_t>(c.warningsBeforeTheShell + 1));
  // 91 and 121 door seconds, counted from the start of the door second of
  // the return (18 ticks, a little under a second each)
  EXPECT_GT(warnings.back() - returnedAt, 88);
  EXPECT_LT(warnings.back() - returnedAt, 93);
  EXPECT_GT(hungUpAt - returnedAt, 117);
  EXPECT_LT(hungUpAt - returnedAt, 123);
}

INSTANTIATE_TEST_SUITE_P(Shells, DosShellIdleTest,
                         ::testing::Values(ShellIdleCase{"LongerThanTheTimeout", 1, 130, 0},
                                           ShellIdleCase{"AfterTheWarning", 95, 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DosShell, ACarrierLostInTheShellIsNoticedAfterTheReturnMessage) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{}, nullptr, &display);
  door.Open();
  door.fake.shell.whileInside = [&] { door.Caller().carrier = false; };
  door.fake.keyboard.PressAlt(scan::AltJ);
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_FALSE(Contains(door.Sent(), "Returned from DOS"));  // the line was gone
  bool backShown = false;
  for (int row = 1; row <= 23; ++row)
    backShown = backShown || Contains(door.Row(row), "Returned from DOS");
  EXPECT_TRUE(backShown);
  EXPECT_TRUE(display.Showed("No Carrier, Communication Lost.", 24));
}

TEST(DosShell, AShellThatCannotStartGoesToTheErrorTrapWithTheDisplayBack) {
  DoorFixture door;
  door.Open();
  door.fake.shell.fails = true;
  door.fake.keyboard.PressAlt(scan::AltJ);
  try {
    DoorWaitKey(door.state);
    ADD_FAILURE() << "the failure did not come through";
  } catch (const DoorError& failure) {
    EXPECT_EQ(failure.Code(), 5);
  }
  EXPECT_EQ(door.fake.display.suspends, 1);
  EXPECT_EQ(door.fake.display.resumes, 1);
  EXPECT_FALSE(Contains(door.Sent(), "Returned from DOS"));
}

}  // namespace
}  // namespace novra::testing
