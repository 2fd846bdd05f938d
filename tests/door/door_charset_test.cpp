// The caller's character set over whole calls: what a UTF-8 terminal gets
// must be, glyph for glyph, what a code page 437 terminal gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/scan_codes.h"
#include "line/black_background.h"
#include "line/caller_charset.h"
#include "support/door_run.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

enum class Terminal {
  Silent,     // never answers the probe
  Utf8,       // answers: the cursor moved one column
  Cp437,      // answers: the cursor moved two columns
  LateUtf8,   // answers at the menu, long after the probe
  LateSplit,  // the same, in two reads a third of a second apart
};

struct Call {
  std::string received;
  std::int64_t probeWaitMicros = -1;  // virtual time from the probe to the first screen
};

constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";

// How the caller's answers travel.
struct Link {
  double roundTrip = 0;  // seconds from the door's send to the answer
  // The caller's end speaks telnet and answers the door's timing mark after
  // the round trip; its terminal answers terminalLag later (before, when
  // negative). neverMarks: a client that ignores the mark.
  bool telnet = false;
  double terminalLag = 0;
  bool neverMarks = false;
};

// A call that shows this month (two users with accented names), then quits.
Call RunCall(const std::string& charset, const std::string& graphics, Terminal terminal,
             Link link = {}) {
  DoorRun run;
  auto lines = SampleDropFileLines();
  lines[9] = graphics;
  run.dir.Write("DORINFO1.DEF", DropFileText(lines));
  run.dir.Write("SUSERS.BBS",
                UserRecordBytes("Jos\x82 M\x81ller", "12-05-80") + UserRecordBytes("\x8E"
                                                                                   "ke Str\x94m",
                                                                                   "12-30-77"));
  if (!charset.empty()) run.fake.environment.Set("NOVRA_CHARSET", charset);
  auto& caller = *run.fake.lines.caller;
  caller.telnet = link.telnet;
  auto& clock = run.fake.clock;
  Call call;
  // Runs the action delay seconds from now, or at once.
  const auto later = [&clock](double delay, std::function<void()> action) {
    if (delay <= 0) {
      action();
    } else {
      clock.At(static_cast<double>(clock.Elapsed()) / 1e6 + delay, std::move(action));
    }
  };
  const auto answer = [&caller, terminal] {
    if (terminal == Terminal::Utf8) caller.Send("\x1b[1;2R");
    if (terminal == Terminal::Cp437) caller.Send("\x1b[1;3R");
  };
  caller.WhenReceived("\x1b[6n", [&caller, &clock, &call, link, later, answer] {
    const std::int64_t probed = clock.Elapsed();
    caller.WhenReceived(
        "\x1b[2J", [&clock, &call, probed] { call.probeWaitMicros = clock.Elapsed() - probed; });
    if (!link.telnet) later(link.roundTrip, answer);
  });
  if (link.telnet && !link.neverMarks) {
    caller.WhenReceived(std::string(kFakeSyncMark), [&caller, link, later, answer] {
      const double markAt = link.roundTrip;
      const double reportAt = link.roundTrip + link.terminalLag;
      later(std::min(markAt, reportAt), [&caller, later, answer, markAt, reportAt] {
        const auto mark = [&caller] { caller.AnswerSyncMark(); };
        if (reportAt < markAt) {
          answer();
          later(markAt - reportAt, mark);
        } else {
          mark();
          later(reportAt - markAt, answer);
        }
      });
    });
  }
  caller.WhenReceived("(V/S/Q)? ", [&caller, terminal, &clock] {
    if (terminal != Terminal::LateUtf8 && terminal != Terminal::LateSplit) {
      caller.Send("q");
      return;
    }
    // At the menu any key counts: the answer must not be one.
    const double now = static_cast<double>(clock.Elapsed()) / 1e6;
    if (terminal == Terminal::LateUtf8) {
      caller.Send("\x1b[1;2R");
    } else {
      caller.Send("\x1b[1;");
      clock.At(now + 0.3, [&caller] { caller.Send("2R"); });
    }
    clock.At(now + 2, [&caller] { caller.Send("q"); });
  });
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  call.received = run.CallerReceived();
  return call;
}

// The door's bytes as a UTF-8 line carries them: glyphs, and the BBS colours
// after every reset but the one that ends the call.
std::string AsUtf8(std::string_view cp437) {
  constexpr std::string_view kClosingReset = "\x1b[0m";
  const bool closed = cp437.ends_with(kClosingReset);
  if (closed) cp437.remove_suffix(kClosingReset.size());
  std::string glyphs;
  AppendUpperHalfAsUtf8(glyphs, cp437);
  BlackBackgroundState scan;
  std::string out;
  AppendWithBlackBackground(scan, glyphs, out);
  if (closed) out += kClosingReset;
  return out;
}

bool ChoseUtf8(const Call& call) {
  return call.received.find("Jos\u00E9 M\u00FCller") != std::string::npos;
}

std::string Probe() {
  return std::string(kCharsetProbe) + std::string(kCharsetProbeErase);
}

TEST(DoorCharset, TheDefaultAndCp437SendTodaysBytes) {
  const Call today = RunCall("", "1", Terminal::Utf8);
  ASSERT_NE(today.received.find("Jos\x82 M\x81ller"), std::string::npos);
  EXPECT_EQ(today.received.find("\x1b[6n"), std::string::npos) << "no probe by default";
  EXPECT_EQ(today.received.find('\xC3'), std::string::npos);
  EXPECT_EQ(RunCall("cp437", "1", Terminal::Utf8).received, today.received);
}

TEST(DoorCharset, AnUnknownSettingIsAStartupComplaint) {
  const std::string complaint = " * INVALID NOVRA_CHARSET SETTING: USE CP437, UTF-8 OR AUTO * ";
  for (const std::string value : {"latin1", "utf-16", "utf-8 "}) {
    DoorRun run;
    run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
    run.fake.environment.Set("NOVRA_CHARSET", value);
    EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
    EXPECT_EQ(run.fake.display.echoed, (std::vector<std::string>{"", "", complaint, ""})) << value;
    EXPECT_FALSE(run.fake.lines.caller->open);
    EXPECT_TRUE(run.CallerReceived().empty());
  }
}

TEST(DoorCharset, Utf8SendsEveryUpperByteAsItsGlyph) {
  for (const std::string graphics : {"0", "1"}) {
    const Call cp437 = RunCall("cp437", graphics, Terminal::Silent);
    const Call utf8 = RunCall("utf-8", graphics, Terminal::Silent);
    EXPECT_EQ(utf8.received, AsUtf8(cp437.received)) << graphics;
    EXPECT_NE(utf8.received.find("Jos\u00E9 M\u00FCller"), std::string::npos) << graphics;
    EXPECT_EQ(utf8.received.find("\x1b[6n"), std::string::npos) << "utf-8 asks nothing";
  }
}

// The screens' black background is the door's: the reset that ends the call
// gives the caller's terminal its own colours back, as on any other line.
TEST(DoorCharset, TheCallEndsWithTheTerminalsOwnColours) {
  const std::string_view reset = "\x1b[0m";
  const Call cp437 = RunCall("cp437", "1", Terminal::Silent);
  ASSERT_TRUE(cp437.received.ends_with(reset));
  for (const Call& call :
       {RunCall("utf-8", "1", Terminal::Silent), RunCall("auto", "1", Terminal::Utf8)}) {
    ASSERT_TRUE(ChoseUtf8(call));
    EXPECT_TRUE(call.received.ends_with(reset))
        << "ends in " << call.received.substr(call.received.rfind('\x1b') + 1);
    const std::size_t last = call.received.rfind("\x1b[0;40;37m");
    ASSERT_NE(last, std::string::npos) << "the screens have their black background";
    EXPECT_LT(last, call.received.size() - reset.size());
  }
}

TEST(DoorCharset, AnAvatarCallerKeepsCp437AndIsNeverProbed) {
  for (const std::string charset : {"utf-8", "auto"}) {
    EXPECT_EQ(RunCall(charset, "2", Terminal::Utf8).received,
              RunCall("cp437", "2", Terminal::Utf8).received)
        << charset;
  }
}

TEST(DoorCharset, AnAsciiCallerIsNeverProbed) {
  EXPECT_EQ(RunCall("auto", "0", Terminal::Utf8).received,
            RunCall("cp437", "0", Terminal::Utf8).received);
}

TEST(DoorCharset, AutoAsksTheTerminalBeforeTheFirstScreen) {
  const std::string cp437 = RunCall("cp437", "1", Terminal::Silent).received;
  ASSERT_TRUE(cp437.starts_with(kClearScreen));
  const struct {
    Terminal terminal;
    std::string expected;
  } cases[] = {
      {Terminal::Utf8, Probe() + AsUtf8(cp437)},
      {Terminal::Cp437, Probe() + cp437},
      {Terminal::Silent, Probe() + cp437},
      // Too late to decide, and never a key: the menu takes only the q.
      {Terminal::LateUtf8, Probe() + cp437},
      {Terminal::LateSplit, Probe() + cp437},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunCall("auto", "1", c.terminal).received, c.expected)
        << static_cast<int>(c.terminal);
  }
}

// Virtual microseconds, and how far a wait may run past its end: the door
// looks once a tick.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kTickSlack = 60'000;

// A host's pty or pipes: the door cannot tell when the terminal has had the
// probe. It waits up to three seconds, and an answer ends the wait at once.
TEST(DoorCharset, OnAHostsLineTheAnswerIsAwaitedThreeSeconds) {
  const struct {
    Terminal terminal;
    double roundTrip;
    bool utf8;
  } cases[] = {
      {Terminal::Utf8, 0, true},     {Terminal::Utf8, 0.3, true}, {Terminal::Utf8, 2.0, true},
      {Terminal::Cp437, 2.0, false}, {Terminal::Utf8, 2.9, true}, {Terminal::Silent, 0, false},
  };
  for (const auto& c : cases) {
    const Call call = RunCall("auto", "1", c.terminal, {.roundTrip = c.roundTrip});
    const std::string what =
        std::to_string(static_cast<int>(c.terminal)) + " at " + std::to_string(c.roundTrip) + " s";
    EXPECT_EQ(ChoseUtf8(call), c.utf8) << what;
    const auto roundTrip = static_cast<std::int64_t>(c.roundTrip * kSecond);
    const std::int64_t until = c.terminal == Terminal::Silent ? 3 * kSecond : roundTrip;
    EXPECT_GE(call.probeWaitMicros, until - kTickSlack) << what;
    EXPECT_LE(call.probeWaitMicros, until + kTickSlack) << what << ": the wait ends at the answer";
  }
}

// The probe's wait is a wait like any other: a change of the sysop's screen
// that falls due meanwhile (a notice whose time is up) is shown, and the
// wait does not spin on it until the probe is over.
TEST(DoorCharset, TheProbesWaitShowsWhatFallsDueOnTheSysopsScreen) {
  DoorRun run;
  run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  run.dir.Write("SUSERS.BBS", UserRecordBytes("Jane Smith", "12-05-80"));
  run.fake.environment.Set("NOVRA_CHARSET", "auto");
  auto& caller = *run.fake.lines.caller;
  FakeDisplay& display = run.fake.display;
  const FakeMultitasker& multitasker = run.fake.multitasker;
  int zeroTimeoutsBefore = -1;
  int zeroTimeoutsDuring = -1;
  caller.WhenReceived("\x1b[6n", [&] {
    display.dueAtNextFlush = true;
    zeroTimeoutsBefore = multitasker.zeroTimeouts;
    caller.WhenReceived(
        "\x1b[2J", [&] { zeroTimeoutsDuring = multitasker.zeroTimeouts - zeroTimeoutsBefore; });
  });
  caller.WhenReceived("(V/S/Q)? ", [&caller] { caller.Send("q"); });
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  ASSERT_GE(zeroTimeoutsDuring, 0) << "the probe was sent and the first screen followed";
  EXPECT_FALSE(display.dueAtNextFlush);
  EXPECT_LE(zeroTimeoutsDuring, 1) << "the probe's wait spun on a change it never showed";
}

// The door's own telnet line: the timing mark tells when the terminal has
// had the probe, so that the choice is right at any distance and a silent
// terminal costs its round trip and a moment for its own answer.
TEST(DoorCharset, OnATelnetLineTheTimingMarkDecidesAtAnyDistance) {
  constexpr std::int64_t kTerminalMoment = 275'000 + kTickSlack;
  const struct {
    Terminal terminal;
    Link link;
    bool utf8;
    std::int64_t waitAtMost;
  } cases[] = {
      {Terminal::Utf8, {.roundTrip = 0, .telnet = true}, true, kTickSlack},
      {Terminal::Utf8, {.roundTrip = 2.0, .telnet = true}, true, 2 * kSecond + kTickSlack},
      {Terminal::Utf8, {.roundTrip = 5.0, .telnet = true}, true, 5 * kSecond + kTickSlack},
      {Terminal::Cp437, {.roundTrip = 2.0, .telnet = true}, false, 2 * kSecond + kTickSlack},
      // The client answers the mark as it hands the probe to its terminal,
      // which answers a moment later; or the terminal is the client.
      {Terminal::Utf8,
       {.roundTrip = 2.0, .telnet = true, .terminalLag = 0.1},
       true,
       2 * kSecond + 100'000 + kTickSlack},
      {Terminal::Utf8,
       {.roundTrip = 1.0, .telnet = true, .terminalLag = -0.5},
       true,
       kSecond / 2 + kTickSlack},
      {Terminal::Silent, {.roundTrip = 0, .telnet = true}, false, kTerminalMoment},
      {Terminal::Silent, {.roundTrip = 2.0, .telnet = true}, false, 2 * kSecond + kTerminalMoment},
      // No answer to the mark either: not a telnet client after all.
      {Terminal::Silent, {.telnet = true, .neverMarks = true}, false, 10 * kSecond + kTickSlack},
  };
  for (const auto& c : cases) {
    const Call call = RunCall("auto", "1", c.terminal, c.link);
    const std::string what = std::to_string(static_cast<int>(c.terminal)) + " at " +
                             std::to_string(c.link.roundTrip) + " s, lag " +
                             std::to_string(c.link.terminalLag);
    EXPECT_TRUE(call.received.starts_with(Probe().substr(0, kCharsetProbe.size()) +
                                          std::string(kFakeSyncMark)))
        << what << ": the mark follows the probe";
    EXPECT_EQ(ChoseUtf8(call), c.utf8) << what;
    EXPECT_LE(call.probeWaitMicros, c.waitAtMost) << what;
  }
}

// A host's SIGTERM while the terminal is asked: the door stops waiting for
// an answer that may never come and leaves as at the sysop's exit key.
TEST(DoorCharset, ALeaveRequestEndsTheProbesWait) {
  DoorRun run;
  auto lines = SampleDropFileLines();
  lines[9] = "1";
  run.dir.Write("DORINFO1.DEF", DropFileText(lines));
  run.dir.Write("SUSERS.BBS", UserRecordBytes("Ann Example", "12-05-80"));
  run.fake.environment.Set("NOVRA_CHARSET", "auto");
  auto& clock = run.fake.clock;
  std::int64_t probedAt = -1;
  run.fake.lines.caller->WhenReceived("\x1b[6n", [&] {
    probedAt = clock.Elapsed();
    clock.At(static_cast<double>(probedAt) / 1e6 + 0.5, [&run] {
      run.fake.signals.leave = true;  // what the posix side turns into the exit key
      run.fake.keyboard.PressAlt(AltScanCode('x'));
    });
  });
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  ASSERT_GE(probedAt, 0);
  EXPECT_LE(clock.Elapsed() - probedAt, kSecond / 2 + kTickSlack)
      << "the wait ended at the request";
  EXPECT_EQ(run.CallerReceived().find("Total Users"), std::string::npos) << "no screen after it";
}

}  // namespace
}  // namespace novra::testing
