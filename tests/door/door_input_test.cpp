#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/door_harness.h"

namespace novra::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Door seconds from one reading to another, across midnight too.
std::int32_t Since(std::int32_t from, std::int32_t to) {
  return to >= from ? to - from : to - from + DoorSecondsPerDay;
}

void SetRemaining(DoorFixture& door, std::int32_t seconds) {
  door.state.door.TimeLimitSeconds = seconds;
  door.state.door.StartSecond = door.Clock();
}

const std::string kIdleWarning = "Warning - User inactivity timeout";
const std::string kIdleHangup = "User inactivity timeout, Hanging Up";
const std::string kTimeWarning = "Less than 2 minutes remaining";
const std::string kTimeExceeded = "Time Limit Exceeded";

struct IdleCase {
  std::string name;
  LocalDateTime start;
};

class DoorIdleTest : public ::testing::TestWithParam<IdleCase> {};

// Door seconds from the start of a wait that nobody answers to its
// inactivity warning and to its hang-up.
struct IdleEnd {
  std::int32_t warnedAfter = -1;
  std::int32_t hungUpAfter = -1;
};

IdleEnd WaitUntilHungUp(DoorFixture& door) {
  const std::int32_t start = door.Clock();
  std::int32_t warnedAt = -1;
  std::int32_t hungUpAt = -1;
  door.Caller().WhenReceived(kIdleWarning, [&] { warnedAt = door.Clock(); });
  door.Caller().WhenReceived(kIdleHangup, [&] { hungUpAt = door.Clock(); });
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  return IdleEnd{Since(start, warnedAt), Since(start, hungUpAt)};
}

// With a release of one tick, and with one that sleeps until the next moment
// at which something is due (as the real one does when nothing arrives):
// the warning and the hang-up come at 91 and 121 seconds either way, the
// second after a handful of wake-ups instead of one a tick.
TEST_P(DoorIdleTest, WarnsAfter91AndHangsUpAfter121) {
  for (const bool sleepsUntilDue : {false, true}) {
    SCOPED_TRACE(sleepsUntilDue ? "sleeping until due" : "a tick per release");
    DoorFixture door;
    door.fake.clock.Set(GetParam().start);
    door.Open();
    door.fake.multitasker.sleepsUntilDue = sleepsUntilDue;
    const IdleEnd end = WaitUntilHungUp(door);
    EXPECT_EQ(end.warnedAfter, 91);
    EXPECT_EQ(end.hungUpAfter, 121);
    EXPECT_EQ(Count(door.Sent(), kIdleWarning), 1u);
    EXPECT_EQ(Count(door.Sent(), kIdleHangup), 1u);
    // The warning comes with a bell; the hang-up drops DTR and raises it again.
    EXPECT_NE(door.Sent().find("\a\x1b[31m\r\n\r\n**** Warning"), std::string::npos);
    EXPECT_EQ(door.Caller().dtrChanges, (std::vector<bool>{false, true}));
    EXPECT_TRUE(door.Caller().closed);
    // The status row's minutes change twice at most, then the warning, the
    // hang-up and perhaps midnight.
    if (sleepsUntilDue) {
      EXPECT_LE(door.fake.multitasker.releases, 6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Times, DoorIdleTest,
                         ::testing::Values(IdleCase{"Noon", {2026, 12, 22, 12, 0, 0, 0}},
                                           IdleCase{"AcrossMidnight", {2026, 12, 22, 23, 59, 0, 0}},
                                           IdleCase{"AfterMidnight", {2026, 12, 23, 0, 0, 30, 0}}),
                         [](const auto& info) { return info.param.name; });

// A caller slow to take what the door sent (a full window, an XOFF) holds
// the flush before a sleep: the sleep is still measured from the start of
// the wait, so the warning and the hang-up keep their seconds.
TEST(DoorIdle, ASlowFlushBeforeASleepMovesNeitherTheWarningNorTheHangup) {
  const std::string kScreen = "the screen before the wait";
  for (const std::string& slowText : {kScreen, kIdleWarning}) {
    for (const int flushSeconds : {5, 12, 20, 25, 40}) {
      SCOPED_TRACE(slowText + ", " + std::to_string(flushSeconds) + " s");
      DoorFixture door;
      door.Open();
      door.fake.multitasker.sleepsUntilDue = true;
      door.Caller().gathers = true;
      door.Caller().whileFlushing = [&] {
        if (door.Caller().gathered.find(slowText) != std::string::npos) {
          door.fake.clock.AdvanceSeconds(flushSeconds);
        }
      };
      DoorPrintLine(door.state, kScreen);
      const IdleEnd end = WaitUntilHungUp(door);
      if (slowText == kScreen) {
        EXPECT_EQ(end.warnedAfter, 91);
      }
      // A warning that takes longer to send than the half minute after it
      // is followed by the hang-up at once.
      const int hangupDue = slowText == kIdleWarning ? std::max(121, 91 + flushSeconds) : 121;
      EXPECT_EQ(end.hungUpAfter, hangupDue);
    }
  }
}

TEST(DoorIdle, EachWaitMeasuresItsOwnInactivity) {
  DoorFixture door;
  door.Open();
  // A key 110 seconds into the first wait, after its warning.
  door.fake.clock.At(110, [&] { door.Caller().Send("k"); });
  EXPECT_EQ(DoorWaitKey(door.state), "k");
  EXPECT_EQ(Count(door.Sent(), kIdleWarning), 1u);
  EXPECT_EQ(Count(door.Sent(), kIdleHangup), 0u);
  // The next wait starts afresh: its own warning, then the hang-up.
  const std::int32_t start = door.Clock();
  std::int32_t hungUpAt = -1;
  door.Caller().WhenReceived(kIdleHangup, [&] { hungUpAt = door.Clock(); });
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_EQ(Count(door.Sent(), kIdleWarning), 2u);
  EXPECT_EQ(Since(start, hungUpAt), 121);
}

// The local clock set back an hour (the end of summer time) while the caller
// thinks is no midnight: the wait goes on counting from where it was, and
// the warning and the hang-up come after 91 and 121 seconds of waiting.
TEST(DoorIdle, ALocalClockSetBackAnHourIsNoDayOfInactivity) {
  DoorFixture door;
  door.fake.clock.Set({2026, 10, 25, 2, 59, 50, 0});
  door.Open();
  const std::int64_t waitStart = door.fake.clock.NowMicros();
  std::int64_t waitedBeforeSet = 0;
  std::int64_t setAt = 0;
  door.fake.clock.AfterWaits(100, [&] {
    waitedBeforeSet = door.fake.clock.NowMicros() - waitStart;
    door.fake.clock.Set({2026, 10, 25, 2, 0, 0, 0});
    setAt = door.fake.clock.NowMicros();
  });
  double warnedAfter = -1;
  double hungUpAfter = -1;
  auto waited = [&] {
    return static_cast<double>(waitedBeforeSet + door.fake.clock.NowMicros() - setAt) / 1e6;
  };
  door.Caller().WhenReceived(kIdleWarning, [&] { warnedAfter = waited(); });
  door.Caller().WhenReceived(kIdleHangup, [&] { hungUpAfter = waited(); });
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  ASSERT_GT(setAt, 0);
  // Door seconds are 18 ticks of 65536 / 1193182 s each.
  constexpr double kDoorSecond = 18 * 65536.0 / 1193182.0;
  EXPECT_NEAR(warnedAfter, 91 * kDoorSecond, 1.5);
  EXPECT_NEAR(hungUpAfter, 121 * kDoorSecond, 1.5);
}

// A wait with no inactivity limit in sight wakes when the minutes on the
// status row change and when the call's time is up: the row is right at
// each change and the low-time warning comes to the second.
TEST(DoorIdle, SleepsUntilTheMinutesChangeAndTheTimeIsUp) {
  DoorFixture door;
  door.Open();
  door.state.door.IdleTimeoutSeconds = 10000;
  SetRemaining(door, 150);
  door.fake.multitasker.sleepsUntilDue = true;
  const std::int32_t start = door.Clock();
  std::int32_t warnedAt = -1;
  std::string minutesAtWarning;
  door.Caller().WhenReceived(kTimeWarning, [&] {
    warnedAt = door.Clock();
    minutesAtWarning = door.Text(25, 72, 8);
  });
  std::int32_t endedAt = -1;
  door.Caller().WhenReceived(kTimeExceeded, [&] { endedAt = door.Clock(); });
  std::int64_t typedAt = -1;
  door.fake.clock.At(50, [&] {
    door.fake.keyboard.Type("k");
    typedAt = door.fake.clock.NowMicros();
  });
  EXPECT_EQ(DoorWaitKey(door.state), "k");  // a key ends a sleep at once
  EXPECT_EQ(door.fake.clock.NowMicros(), typedAt);
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorWaitKey(door.state); }));
  EXPECT_EQ(Since(start, warnedAt), 31);
  EXPECT_EQ(minutesAtWarning, " 2 min. ");
  EXPECT_EQ(Since(start, endedAt), 150);
  EXPECT_LE(door.fake.multitasker.releases, 8);
}

TEST(DoorIdle, GivesTheTimeSliceBackAndShowsTheScreenBeforeEachWait) {
  DoorFixture door;
  door.Open();
  door.fake.clock.At(2, [&] { door.Caller().Send("k"); });
  const int flushesBefore = door.fake.display.flushes;
  EXPECT_EQ(DoorWaitKey(door.state), "k");
  // about 36 ticks of waiting, one release per tick
  EXPECT_GE(door.fake.multitasker.releases, 30);
  EXPECT_LE(door.fake.multitasker.releases, 40);
  EXPECT_GE(door.fake.display.flushes - flushesBefore, door.fake.multitasker.releases);
}

TEST(DoorTimeCheck, WarnsOnceBelowTheThresholdAndAgainAfterAddedTime) {
  DoorFixture door;
  door.Open();
  door.Sent().clear();
  SetRemaining(door, 121);
  DoorPrint(door.state, "");
  EXPECT_EQ(Count(door.Sent(), kTimeWarning), 0u);
  SetRemaining(door, 119);
  DoorPrint(door.state, "");
  EXPECT_EQ(door.Sent(), "\a\r\n" + door.state.door.Messages[msg::MsgTimeWarning] + "\r\n");
  SetRemaining(door, 30);
  DoorPrint(door.state, "");
  EXPECT_EQ(Count(door.Sent(), kTimeWarning), 1u);

  door.fake.keyboard.PressAlt(131);  // Alt-=
  DoorPollSysopKeys(door.state);
  EXPECT_EQ(door.fake.keyboard.Pending(), 0u);
  DoorPrint(door.state, "");  // 90 seconds left now
  EXPECT_EQ(Count(door.Sent(), kTimeWarning), 2u);
  EXPECT_EQ(door.Text(25, 72, 9), " 2 min.  ");
}

TEST(DoorTimeCheck, NoTimeLeftEndsTheCallBeforeAnyWarning) {
  DoorFixture door;
  door.Open();
  door.Sent().clear();
  SetRemaining(door, 0);
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorPrint(door.state, ""); }));
  EXPECT_EQ(Count(door.Sent(), kTimeWarning), 0u);
  EXPECT_EQ(door.Sent(), "\a" + door.state.door.Messages[msg::MsgTimeExceeded] + "\x1b[0m");
  EXPECT_EQ(door.Text(24, 70, 10), "Exceeded  ");
  EXPECT_EQ(door.LocalScreen().At(24, 70).attribute, 27);
  EXPECT_EQ(door.Caller().dtrChanges, (std::vector<bool>{false, true}));
  EXPECT_EQ(door.Text(25, 29, 21), "  Returning to BBS...");
}

TEST(DoorTimeCheck, ACallFrom2358WithTenMinutesEndsTenMinutesLater) {
  DoorFixture door(DoorLine{.minutes = "10"});
  door.fake.clock.Set({2026, 12, 22, 23, 58, 0, 0});
  door.Open();
  const std::int64_t opened = door.fake.clock.Elapsed();
  std::int32_t lastRemaining = DoorRemainingSeconds(door.state);
  bool steady = true;
  const bool ended = DoorFixture::Ends([&] {
    for (int i = 0; i < 40; ++i) {
      // the caller keeps the line busy every 30 seconds
      door.fake.clock.At(static_cast<double>(door.fake.clock.Elapsed()) / 1e6 + 30,
                         [&] { door.Caller().Send("k"); });
      DoorWaitKey(door.state);
      const std::int32_t remaining = DoorRemainingSeconds(door.state);
      steady = steady && remaining < lastRemaining && lastRemaining - remaining <= 31;
      lastRemaining = remaining;
    }
  });
  ASSERT_TRUE(ended);
  EXPECT_TRUE(steady);
  const double minutes = static_cast<double>(door.fake.clock.Elapsed() - opened) / 60e6;
  EXPECT_NEAR(minutes, 10.0, 0.2);
  EXPECT_EQ(Count(door.Sent(), kTimeExceeded), 1u);
  EXPECT_EQ(Count(door.Sent(), kTimeWarning), 1u);
}

// Summer time begins (the wall clock jumps from 02:00 to 03:00) or ends (from
// 03:00 back to 02:00) during a call: the time limit counts the minutes that
// really passed.
TEST(DoorTimeCheck, ASummerTimeChangeMovesNoTimeLimit) {
  constexpr std::int64_t kHour = 3600LL * 1000000LL;
  for (const std::int64_t step : {kHour, -kHour}) {
    SCOPED_TRACE(step > 0 ? "spring" : "autumn");
    DoorFixture door(DoorLine{.minutes = "45"});
    door.fake.clock.Set({2026, 3, 29, step > 0 ? 1 : 2, 59, 0, 0});
    door.Open();
    const std::int32_t before = DoorRemainingSeconds(door.state);
    door.fake.clock.AdvanceSeconds(60);
    door.fake.clock.StepWallClock(step);
    door.fake.clock.AdvanceSeconds(60);
    EXPECT_FALSE(DoorFixture::Ends([&] { DoorPrint(door.state, "still here"); }));
    EXPECT_NEAR(DoorRemainingSeconds(door.state), before - 120, 2);
    EXPECT_EQ(Count(door.Sent(), kTimeExceeded), 0u);
  }
}

// Minutes beyond what 32 bits of seconds hold (a damaged drop file) give the
// longest call there is, never a limit that wraps round to "used up"; added
// minutes then cannot wrap it either.
TEST(DoorStartClock, MinutesBeyondTheSecondsRangeGiveTheLongestCall) {
  for (const std::string minutes : {"40000000", "2147483647"}) {
    SCOPED_TRACE(minutes);
    DoorFixture door(DoorLine{.minutes = minutes});
    ASSERT_FALSE(DoorFixture::Ends([&] { door.Open(); }));
    EXPECT_EQ(door.state.door.TimeLimitSeconds, INT32_MAX);
    EXPECT_GT(DoorRemainingSeconds(door.state), INT32_MAX - 5);
    for (int i = 0; i < 3; ++i) {
      door.fake.keyboard.PressAlt(131);  // Alt-=
      DoorPollSysopKeys(door.state);
    }
    EXPECT_FALSE(DoorFixture::Ends([&] { DoorPrint(door.state, "still here"); }));
    EXPECT_EQ(DoorRemainingSeconds(door.state), INT32_MAX);
    EXPECT_EQ(Count(door.Sent(), kTimeExceeded), 0u);
    EXPECT_EQ(Count(door.Sent(), kTimeWarning), 0u);
  }
}

TEST(DoorGetKey, TheLocalKeyWinsAndTheCallersByteWaits) {
  DoorFixture door;
  door.Open();
  door.fake.keyboard.Type("L");
  door.Caller().Send("c");
  EXPECT_EQ(DoorGetKey(door.state), "L");
  EXPECT_EQ(DoorGetKey(door.state), "c");
  EXPECT_EQ(DoorGetKey(door.state), "");
  door.fake.keyboard.PressExtended(59);  // F1
  EXPECT_EQ(DoorGetKey(door.state), std::string("\0;", 2));
}

TEST(DoorGetKey, LocalModeReadsNoLine) {
  DoorFixture door(DoorLine{.comPort = "0"});
  door.Open();
  door.Caller().Send("c");
  EXPECT_EQ(DoorGetKey(door.state), "");
}

TEST(DoorFlushInput, EmptiesBothSides) {
  DoorFixture door;
  door.Open();
  door.fake.keyboard.Type("abc");
  door.Caller().Send("xyz");
  DoorFlushInput(door.state);
  EXPECT_EQ(door.fake.keyboard.Pending(), 0u);
  EXPECT_TRUE(door.Caller().toDoor.empty());
  EXPECT_EQ(DoorGetKey(door.state), "");

  // In local mode there is no line: only the keyboard is emptied.
  DoorFixture local(DoorLine{.comPort = "0"});
  local.Open();
  local.fake.keyboard.Type("abc");
  local.Caller().Send("xyz");
  DoorFlushInput(local.state);
  EXPECT_EQ(local.fake.keyboard.Pending(), 0u);
  EXPECT_EQ(local.Caller().toDoor.size(), 3u);
}

struct InputLineCase {
  std::string name;
  std::string graphics;
  std::string localKeysFirst;  // extended keys, as scan codes, then the caller's bytes
  std::string typed;
  int maxLength;
  std::string result;
};

class DoorInputLineTest : public ::testing::TestWithParam<InputLineCase> {};

TEST_P(DoorInputLineTest, ReadsAnEditedLine) {
  const InputLineCase& c = GetParam();
  DoorFixture door(DoorLine{.graphics = c.graphics});
  door.Open();
  for (char scan : c.localKeysFirst) door.fake.keyboard.PressExtended(scan);
  door.Caller().Send(c.typed);
  int maxLength = c.maxLength;
  std::string result = "old";
  DoorInputLine(door.state, "Month: ", result, 11, 1, maxLength);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(maxLength, std::abs(c.maxLength));
  // A plain terminal has no cursor-back sequence: it backspaces.
  const std::string back = c.graphics == "0"
                               ? std::string(static_cast<std::size_t>(maxLength), '\b')
                               : "\x1b[" + std::to_string(maxLength) + "D";
  const std::string field = std::string(static_cast<std::size_t>(maxLength), ' ') + back;
  EXPECT_NE(door.Sent().find("Month: "), std::string::npos);
  EXPECT_NE(door.Sent().find(field), std::string::npos) << "the field in mode " << c.graphics;
  EXPECT_EQ(door.Sent().substr(door.Sent().size() - 2), "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorInputLineTest,
    ::testing::Values(
        InputLineCase{"UpperCased", "1", "", "ab\r", UpperCaseField(2), "AB"},
        InputLineCase{"ThirdKeyIgnored", "1", "", "abc\r", UpperCaseField(2), "AB"},
        InputLineCase{"BackspaceThenEnter", "1", "", "ab\b\r", UpperCaseField(2), "A"},
        InputLineCase{"BackspaceOnEmptyDoesNothing", "1", "", "\b\ba\r", 2, "a"},
        InputLineCase{"EscapeClears", "1", "",
                      "ab\x1b"
                      "c\r",
                      UpperCaseField(2), "C"},
        // ESC, [ and A of a cursor-up key: the ESC clears, [ and A are typed.
        InputLineCase{"CursorUpOfAnAnsiTerminal", "1", "", "\x1b[A\r", UpperCaseField(2), "[A"},
        InputLineCase{"CursorUpAfterADigit", "1", "", "1\x1b[A5\r", UpperCaseField(2), "[A"},
        InputLineCase{"LowerCaseKept", "2", "", "ab\r", 2, "ab"},
        InputLineCase{"LocalFunctionKeyIgnored", "1", "\x3b\x48", "1\r", 2, "1"},
        InputLineCase{"AsciiToo", "0", "", "12\r", 2, "12"},
        InputLineCase{"ControlBytesAreNotTyped", "1", "",
                      "\x01\x0c\x1a"
                      "1\r",
                      2, "1"},
        InputLineCase{"LettersOfTheUpperHalfAreTyped", "1", "", "\x81\xff\r", 2, "\x81\xff"},
        // What telnet and terminal clients send for Backspace.
        InputLineCase{"CallersDelIsBackspace", "1", "",
                      "5\x7f"
                      "2\r",
                      2, "2"}),
    [](const auto& info) { return info.param.name; });

TEST(DoorInputLine, ExactStreamInAnsi) {
  DoorFixture door;
  door.Open();
  door.Sent().clear();
  door.Caller().Send("abc\b\r");
  int maxLength = UpperCaseField(2);
  std::string result;
  DoorInputLine(door.state, "Month: ", result, 11, 1, maxLength);
  EXPECT_EQ(result, "A");
  EXPECT_EQ(door.Sent(),
            "Month: \x1b[1m\x1b[36m\x1b[44m  \x1b[2DAB\b \b\x1b[0m\x1b[37m\x1b[40m\r\n");
  EXPECT_EQ(door.state.console.attribute, 7);
  EXPECT_EQ(door.Text(1, 8, 2), "A ");
  EXPECT_EQ(door.LocalScreen().At(1, 8).attribute, 0x1B);
}

// A caller's control byte is no text: echoed, a form feed would blank the
// sysop's window and a caller's AVATAR or ANSI terminal.
TEST(DoorInputLine, ControlBytesAreNeitherEchoedNorKept) {
  for (const std::string graphics : {"0", "1", "2"}) {
    DoorFixture door(DoorLine{.graphics = graphics});
    door.Open();
    door.Sent().clear();
    std::string typed = "\x0c\x07\x16\x19";
    typed += '\0';
    typed += "7\r";
    door.Caller().Send(typed);
    int maxLength = 2;
    std::string result;
    DoorInputLine(door.state, "Month: ", result, 11, 1, maxLength);
    EXPECT_EQ(result, "7") << graphics;
    EXPECT_EQ(door.Sent().find_first_of(std::string("\x0c\x07\x19\0", 4)), std::string::npos)
        << graphics;
    EXPECT_EQ(door.Text(1, 1, 8), "Month: 7") << graphics;
  }
}

// A sysop keyboard with no keys whose every look takes a little time: the
// door busy with a flood of the caller's bytes, on the virtual clock.
struct SlowToAskKeyboard final : Keyboard {
  std::optional<Key> PollKey() override {
    clock->Advance(50);
    return std::nullopt;
  }
  bool KeyWaiting() override {
    clock->Advance(50);
    return false;
  }
  bool AltKeyNext() override { return false; }
  FakeClock* clock = nullptr;
};

// Records when the sysop's screen was drawn.
struct TimedDisplay final : Display {
  void Flush(const Screen&) override { flushedAt.push_back(clock->Elapsed()); }
  void Suspend() override {}
  void Resume(const Screen& screen) override { Flush(screen); }
  bool Headless() const override { return false; }
  void EchoLine(std::string_view) override {}
  int DisplayClass() const override { return 6; }
  FakeClock* clock = nullptr;
  std::vector<std::int64_t> flushedAt;
};

// A caller's flood at the month prompt keeps the door from ever waiting:
// the sysop's screen is still drawn at least every 100 ms meanwhile.
TEST(DoorInputLine, AFloodOfInputDoesNotFreezeTheSysopsScreen) {
  SlowToAskKeyboard keyboard;
  TimedDisplay display;
  DoorFixture door(DoorLine{}, &keyboard, &display);
  keyboard.clock = &door.fake.clock;
  display.clock = &door.fake.clock;
  door.Open();
  const std::int64_t start = door.fake.clock.Elapsed();
  door.Caller().Send(std::string(20000, '1') + "\r");
  int maxLength = 2;
  std::string month;
  DoorInputLine(door.state, "Month: ", month, 11, 1, maxLength);
  const std::int64_t end = door.fake.clock.Elapsed();
  ASSERT_GT(end - start, 1'000'000) << "the flood lasts a while";
  std::int64_t last = start;
  for (const std::int64_t at : display.flushedAt) {
    if (at <= start) continue;
    EXPECT_LE(at - last, 100'000) << "a gap of " << at - last << " us";
    last = at;
  }
  EXPECT_LE(end - last, 100'000);
}

TEST(DoorInputLine, EscapeErasesWhatWasTyped) {
  DoorFixture door(DoorLine{.graphics = "0"});
  door.Open();
  door.Sent().clear();
  door.Caller().Send("12\x1b\r");
  int maxLength = 2;
  std::string result;
  DoorInputLine(door.state, "", result, 11, 1, maxLength);
  EXPECT_EQ(result, "");
  EXPECT_EQ(door.Sent(), "  \b\b12\b \b\b \b\r\n");
  EXPECT_EQ(door.Sent().find('\x1b'), std::string::npos);
  EXPECT_EQ(door.Text(1, 1, 3), "   ");
}

// Synchronet notices a door's hang-up only by the hangup.now it leaves in
// the node directory named by SBBSNODE; without that variable (every other
// host), or in local mode, the door leaves nothing.
struct HostHangupCase {
  std::string name;
  std::string comPort;
  std::optional<std::string> node;  // SBBSNODE below the working directory
  bool endsByTime = false;
  bool asked = false;
};

class DoorHostHangupTest : public ::testing::TestWithParam<HostHangupCase> {};

TEST_P(DoorHostHangupTest, LeavesSynchronetsHangupRequestOnlyWhereItIsNamed) {
  const HostHangupCase& test = GetParam();
  DoorFixture door(DoorLine{.comPort = test.comPort});
  const std::filesystem::path node = door.dir.Path() / "node1";
  std::filesystem::create_directory(node);
  if (test.node) {
    door.fake.environment.Set("SBBSNODE",
                              test.node->empty() ? "" : (door.dir.Path() / *test.node).string());
  }
  door.Open();
  if (test.endsByTime) {
    SetRemaining(door, 0);
    EXPECT_TRUE(DoorFixture::Ends([&] { DoorPrint(door.state, ""); }));
  } else {
    WaitUntilHungUp(door);
  }
  EXPECT_EQ(std::filesystem::exists(node / "hangup.now"), test.asked);
  EXPECT_FALSE(std::filesystem::exists(door.dir.Path() / "hangup.now"));
  EXPECT_FALSE(std::filesystem::exists(door.dir.Path() / "missing"));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DoorHostHangupTest,
    ::testing::Values(HostHangupCase{"IdleUnderSynchronet", "1", "node1/", false, true},
                      HostHangupCase{"TimeUpUnderSynchronet", "1", "node1", true, true},
                      HostHangupCase{"IdleElsewhere", "1", std::nullopt, false, false},
                      HostHangupCase{"EmptyNodeVariable", "1", "", false, false},
                      HostHangupCase{"MissingNodeDirectory", "1", "missing/", false, false},
                      HostHangupCase{"LocalMode", "0", "node1/", true, false}),
    [](const auto& info) { return info.param.name; });

TEST(DoorHostHangup, AnUnwritableNodeDirectoryStillHangsUp) {
  DoorFixture door;
  const std::filesystem::path node = door.dir.Path() / "node1";
  std::filesystem::create_directory(node);
  door.fake.environment.Set("SBBSNODE", node.string());
  door.fake.files.Fail(FileOperation::OpenAppend, "hangup.now", ErrorCode::PermissionDenied);
  door.Open();
  WaitUntilHungUp(door);
  EXPECT_EQ(door.Caller().dtrChanges, (std::vector<bool>{false, true}));
  EXPECT_TRUE(door.Caller().closed);
  EXPECT_FALSE(std::filesystem::exists(node / "hangup.now"));
}

}  // namespace
}  // namespace novra::testing
