// The caller's character set over whole calls: what a UTF-8 terminal gets
// must be, glyph for glyph, what a code page 437 terminal gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "line/black_background.h"
#include "line/caller_charset.h"
#include "listings/sample_user_base.h"
#include "support/door_run.h"

namespace novra::testing {
namespace {

enum class Terminal {
  Silent,    // never answers the probe
  Utf8,      // answers: the cursor moved one column
  Cp437,     // answers: the cursor moved two columns
  LateUtf8,  // answers at the menu, long after the probe
  LateSplit,  // the same, in two reads a third of a second apart
};

struct Call {
  std::string received;
  std::int64_t probeWaitMicros = -1;  // virtual time from the probe to the first screen
};

constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";

// A call that shows this month (two users with accented names), then quits.
Call RunCall(const std::string& charset, const std::string& graphics, Terminal terminal) {
  DoorRun run;
  auto lines = SampleDropFileLines();
  lines[9] = graphics;
  run.dir.Write("DORINFO1.DEF", DropFileText(lines));
  run.dir.Write("SUSERS.BBS",
                UserRecordBytes("Jos\x82 M\x81ller", "12-05-80") + UserRecordBytes("\x8E"
                                                                                   "ke Str\x94m",
                                                                                   "12-30-77"));
  if (!charset.empty()) run.fake.environment.Set("NOVRA_CHARSET", charset);
  // The line end owns these callbacks: they hold it by reference, since a
  // copy of its shared_ptr inside them would keep it alive for ever.
  FakeLineEnd& caller = *run.fake.lines.caller;
  auto& clock = run.fake.clock;
  Call call;
  caller.WhenReceived("\x1b[6n", [&caller, terminal, &clock, &call] {
    const std::int64_t probed = clock.Elapsed();
    caller.WhenReceived(
        "\x1b[2J", [&clock, &call, probed] { call.probeWaitMicros = clock.Elapsed() - probed; });
    if (terminal == Terminal::Utf8) caller.Send("\x1b[1;2R");
    if (terminal == Terminal::Cp437) caller.Send("\x1b[1;3R");
  });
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
// after every reset.
std::string AsUtf8(std::string_view cp437) {
  std::string glyphs;
  AppendUpperHalfAsUtf8(glyphs, cp437);
  BlackBackgroundState scan;
  std::string out;
  AppendWithBlackBackground(scan, glyphs, out);
  return out;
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

TEST(DoorCharset, ASilentTerminalCostsAQuarterOfASecond) {
  const Call silent = RunCall("auto", "1", Terminal::Silent);
  EXPECT_GE(silent.probeWaitMicros, 200'000);
  EXPECT_LE(silent.probeWaitMicros, 280'000);
  EXPECT_LE(RunCall("auto", "1", Terminal::Utf8).probeWaitMicros, 55'000)
      << "an answer ends the wait";
}

}  // namespace
}  // namespace novra::testing
