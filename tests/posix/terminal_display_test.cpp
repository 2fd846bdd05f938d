#include "posix/terminal_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "posix/signals.h"
#include "support/door_harness.h"
#include "support/pty_pair.h"
#include "support/terminal_model.h"

namespace novra {
namespace {

using testing::PtyPair;

using testing::Put;
using testing::TerminalModel;

// The display on a real pseudo-terminal.
class TerminalDisplayOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    before = pty.SlaveMode();
    terminal = SysopTerminal::Open(pty.SlavePath());
    ASSERT_TRUE(terminal);
  }
  PtyPair pty;
  termios before{};
  std::shared_ptr<SysopTerminal> terminal;
};

// The pipe the display echoes start-up lines into: Received() closes the
// display's end and gives everything that was written.
class EchoPipe {
 public:
  EchoPipe() {
    if (::pipe(ends_) != 0) throw std::runtime_error("pipe");
  }
  ~EchoPipe() {
    CloseWriteEnd();
    ::close(ends_[0]);
  }
  EchoPipe(const EchoPipe&) = delete;
  EchoPipe& operator=(const EchoPipe&) = delete;
  int WriteEnd() const { return ends_[1]; }
  std::string Received() {
    CloseWriteEnd();
    std::string received;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(ends_[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    return received;
  }

 private:
  void CloseWriteEnd() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }
  int ends_[2] = {-1, -1};
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(TerminalDisplayOnPty, RawWhileOpenAndTheExactModeBackAtTheEnd) {
  {
    TerminalDisplay display(terminal, false, -1);
    terminal.reset();
    const termios raw = pty.SlaveMode();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    display.Suspend();
    EXPECT_TRUE(SameMode(pty.SlaveMode(), before)) << "the shell gets the mode found at open";
    Screen screen;
    display.Resume(screen);
    EXPECT_EQ(pty.SlaveMode().c_lflag & ICANON, 0u);
  }
  EXPECT_TRUE(SameMode(pty.SlaveMode(), before));
}

// A crash cannot run the display's close, but the sysop's xterm still gets
// its own Alt keys and colours back, after a CAN for any half-sent sequence.
TEST(TerminalDisplayDeathTest, ACrashGivesTheTerminalItsAltKeysBack) {
  GTEST_FLAG_SET(death_test_style, "fast");
  PtyPair pty;
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::shared_ptr<SysopTerminal> terminal = SysopTerminal::Open(pty.SlavePath());
        if (!terminal) std::exit(3);
        TerminalDisplay display(terminal, false, -1);
        display.Flush(Screen{});
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string sent = pty.Drain();
  const std::string_view farewell = "\x18\x1b[0m\x1b[?1036;1039r";
  ASSERT_GE(sent.size(), farewell.size());
  EXPECT_EQ(sent.substr(sent.size() - farewell.size()), farewell);
}

// xterm's Alt keys are ESC + key only when asked: asked while the door has
// the terminal, given back for the shell and at the end.
TEST_F(TerminalDisplayOnPty, AsksForAltAsEscapeWhileItHasTheTerminal) {
  TerminalModel model({25, 80});
  {
    TerminalDisplay display(terminal, false, -1);
    Screen screen;
    display.Flush(screen);
    display.Flush(screen);
    model.Apply(pty.Drain());
    EXPECT_EQ(model.altModes, "sh") << "saved and set once";
    display.Suspend();
    model.Apply(pty.Drain());
    EXPECT_EQ(model.altModes, "shr") << "the shell gets the terminal's own";
    display.Resume(screen);
    model.Apply(pty.Drain());
    EXPECT_EQ(model.altModes, "shrsh");
  }
  model.Apply(pty.Drain());
  EXPECT_EQ(model.altModes, "shrshr") << "given back at the end";
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
}

TEST_F(TerminalDisplayOnPty, ShowsGlyphsAndNeverAControlOfTheStream) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  Put(screen, 1, 1, "\xC9\xCD\xBB", 0x0B);  // a box's top
  Put(screen, 2, 1, "\x1b]0;title\x07", 0x07);
  Put(screen, 3, 1, std::string_view("\x00\x1b[2J\x9b", 6), 0x07);
  screen.cursorRow = 3;
  screen.cursorColumn = 4;
  display.Flush(screen);
  const std::string got = pty.Drain();

  EXPECT_NE(got.find("\u2554\u2550\u2557"), std::string::npos);
  EXPECT_NE(got.find("\u2190]0;title\u2022"), std::string::npos);
  EXPECT_NE(got.find(" \u2190[2J\u00a2"), std::string::npos);
  EXPECT_EQ(got.find('\x07'), std::string::npos);
  EXPECT_EQ(got.find("\x1b]"), std::string::npos);
  TerminalModel model({25, 80});
  model.Apply(got);
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  model.ExpectShows(screen);
}

TEST_F(TerminalDisplayOnPty, ASmallTerminalShowsTheBottomRowsAndSaysSoOnce) {
  TerminalDisplay display(terminal, false, -1, std::chrono::milliseconds(0));
  Screen screen;
  Put(screen, 1, 1, "top", 0x07);
  Put(screen, 24, 1, "status", 0x70);
  display.Flush(screen);
  const std::string whole = pty.Drain();
  EXPECT_EQ(whole.find("Screen needs"), std::string::npos) << "80 x 25 needs no notice";

  pty.SetSize(10, 40);
  screen.cursorRow = 24;
  screen.cursorColumn = 70;
  display.Flush(screen);
  TerminalModel model({10, 40});
  model.Apply(pty.Drain());
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  model.ExpectShows(screen, SmallTerminalNotice({10, 40}));

  // Its time is up: the next flush gives the row back, and it never comes
  // again, not even after another resize.
  display.Flush(screen);
  model.Apply(pty.Drain());
  model.ExpectShows(screen);
  pty.SetSize(24, 80);
  display.Flush(screen);
  const std::string resized = pty.Drain();
  EXPECT_EQ(resized.find("Screen needs"), std::string::npos);
  TerminalModel small({24, 80});
  small.Apply(resized);
  small.ExpectShows(screen);
  EXPECT_EQ(resized.find("top"), std::string::npos) << "row 1 is the one left out";
}

// The notice's end is a moment the door's waits wake for, so that it goes
// when it says and not at the next change of the screen.
// A redraw owed is due at once, so that the flush before the door's next
// wait is never left out for want of a change: the terminal may show anything
// after a stop or a shell, whatever the door's screen did meanwhile.
TEST_F(TerminalDisplayOnPty, ARedrawOwedIsDueAtOnceAndTheFlushPaysIt) {
  InstallSignalHandlers();
  struct Case {
    const char* what;
    std::function<void()> owe;
    TerminalSize after;
  };
  const Case cases[] = {
      {"continued after a stop", [] { std::raise(SIGCONT); }, {25, 80}},
      {"its terminal resized",
       [&] {
         pty.SetSize(30, 100);
         std::raise(SIGWINCH);
       },
       {30, 100}},
      {"the shell drew on the terminal", [&] { terminal->MarkScreenLost(); }, {25, 80}},
  };
  for (const Case& c : cases) {
    terminal->EnterRawMode();  // the last case's display gave the mode back
    pty.SetSize(25, 80);
    TerminalDisplay display(terminal, false, -1);
    Screen screen;
    Put(screen, 1, 1, "top", 0x07);
    display.Flush(screen);
    pty.Drain();
    ASSERT_EQ(display.WaitLimitMs(), -1) << c.what << ": nothing owed yet";
    c.owe();
    EXPECT_EQ(display.WaitLimitMs(), 0) << c.what;
    display.Flush(screen);
    TerminalModel model(c.after);
    model.Apply(pty.Drain());
    model.ExpectShows(screen);
    EXPECT_EQ(display.WaitLimitMs(), -1) << c.what << ": paid";
  }
}

TEST_F(TerminalDisplayOnPty, ASmallTerminalsNoticeEndsAWait) {
  constexpr auto kNoticeTime = std::chrono::milliseconds(300);
  TerminalDisplay display(terminal, false, -1, kNoticeTime);
  Screen screen;
  Put(screen, 1, 1, "top", 0x07);
  EXPECT_EQ(display.WaitLimitMs(), -1) << "nothing stands yet";
  pty.SetSize(10, 40);
  display.Flush(screen);
  TerminalModel model({10, 40});
  model.Apply(pty.Drain());
  model.ExpectShows(screen, SmallTerminalNotice({10, 40}));
  const int limit = display.WaitLimitMs();
  EXPECT_GT(limit, 0);
  EXPECT_LE(limit, kNoticeTime.count());

  std::this_thread::sleep_for(kNoticeTime);
  EXPECT_EQ(display.WaitLimitMs(), 0) << "its time is up: the wait ends at once";
  display.Flush(screen);
  model.Apply(pty.Drain());
  model.ExpectShows(screen);
  EXPECT_EQ(display.WaitLimitMs(), -1) << "gone: nothing more to wake for";
}

TEST_F(TerminalDisplayOnPty, AStalledTerminalDoesNotHoldTheDoorAndIsRedrawnLater) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  // Nobody reads the terminal: many full-screen changes pile up.
  for (int round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
      screen.cells[i] = Cell{static_cast<std::uint8_t>('A' + round % 26),
                             static_cast<std::uint8_t>(1 + (round + i) % 15)};
    }
    display.Flush(screen);
  }
  // The terminal reads again: the door's later flushes catch up, and what
  // it ends up showing is the screen.
  std::string got;
  for (int flush = 0; flush < 100; ++flush) {
    const std::string more = pty.Drain(50, 2000);
    got += more;
    if (more.empty() && flush > 0) break;
    display.Flush(screen);
  }
  EXPECT_NE(got.find('\x18'), std::string::npos)
      << "output beyond the bound is dropped, and CAN ends a sequence cut short";
  const std::size_t lastClear = got.rfind("\x1b[0m\x1b[H\x1b[2J");
  ASSERT_NE(lastClear, std::string::npos) << "dropped output is made good by a full redraw";
  TerminalModel model({25, 80});
  model.Apply(got.substr(lastClear));
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  model.ExpectShows(screen);
}

// A terminal that stopped reading and then hung up has nothing left to be
// offered: the waits no longer wake every tick for it.
TEST_F(TerminalDisplayOnPty, AStalledTerminalThatHangsUpStopsWaking) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  for (int round = 0; round < 40 && display.WaitLimitMs() < 0; ++round) {
    for (Cell& cell : screen.cells) cell = Cell{static_cast<std::uint8_t>('A' + round % 26), 7};
    display.Flush(screen);
  }
  ASSERT_GT(display.WaitLimitMs(), 0) << "nobody reads: the rest is offered every tick";
  pty.CloseMaster();
  screen.cells[0] = Cell{'z', 7};
  display.Flush(screen);
  EXPECT_TRUE(display.Headless());
  EXPECT_EQ(display.WaitLimitMs(), -1);
}

TEST_F(TerminalDisplayOnPty, ReleasedStandardStreamsGoHeadlessWithTheModeRestored) {
  terminal.reset();
  std::shared_ptr<SysopTerminal> streams = SysopTerminal::Open(pty.SlavePath(), true);
  EchoPipe echo;
  {
    TerminalDisplay display(streams, false, echo.WriteEnd());
    EXPECT_FALSE(display.Headless());
    display.ReleaseStandardStreams();
    EXPECT_TRUE(display.Headless());
    EXPECT_TRUE(SameMode(pty.SlaveMode(), before));
    Screen screen;
    Put(screen, 1, 1, "nothing", 7);
    display.Flush(screen);
    EXPECT_EQ(pty.Drain(), "");
    display.EchoLine("Bad \x1b[31m path");
  }
  EXPECT_EQ(echo.Received(), "Bad \u2190[31m path\n");
}

// A terminal on standard input and output may be the caller's: it shows
// nothing, and the start-up lines go to the log, until the run is known to
// be local; then it is the sysop's screen like any other.
TEST_F(TerminalDisplayOnPty, StandardStreamsShowNothingUntilTaken) {
  terminal.reset();
  std::shared_ptr<SysopTerminal> streams = SysopTerminal::Open(pty.SlavePath(), true);
  EchoPipe echo;
  {
    TerminalDisplay display(streams, false, echo.WriteEnd());
    Screen screen;
    Put(screen, 3, 1, " * A COMPLAINT * ", 7);
    display.EchoLine(" * A COMPLAINT * ");
    display.Flush(screen);
    EXPECT_EQ(pty.Drain(), "") << "drawn on what may be the caller's terminal";

    display.TakeStandardStreams();
    display.EchoLine("now on the screen only");
    display.Flush(screen);
    TerminalModel model({25, 80});
    model.Apply(pty.Drain());
    model.ExpectShows(screen);
  }
  EXPECT_EQ(echo.Received(), " * A COMPLAINT * \n");
}

// A terminal of its own (NOVRA_CONSOLE) is the sysop's from the start.
TEST_F(TerminalDisplayOnPty, ATerminalOfItsOwnIsDrawnAtOnce) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  Put(screen, 1, 1, "drawn", 7);
  display.Flush(screen);
  EXPECT_NE(pty.Drain().find("drawn"), std::string::npos);
}

// NO_COLOR is the sysop's wish for the local screen: the door keeps its
// colour model of the screen, from which it builds the caller's colour
// changes, and only the drawing on the sysop's terminal loses its colours.
TEST(TerminalDisplay, NoColorChangesNoByteTheCallerGets) {
  std::vector<std::string> sent;
  for (const bool monochrome : {false, true}) {
    TerminalDisplay display(nullptr, monochrome, -1);
    EXPECT_TRUE(display.Headless());
    testing::DoorHarness door(testing::DoorLine{}, nullptr, &display);
    door.Open();
    door.Caller().Send("7\r");
    int maxLength = 2;
    std::string month;
    DoorInputLine(door.state, "Month: ", month, 11, 1, maxLength);
    sent.push_back(door.Sent());
  }
  EXPECT_EQ(sent[1], sent[0]);
  EXPECT_NE(sent[1].find("\x1b[37m\x1b[40m\r\n"), std::string::npos);
}

}  // namespace
}  // namespace novra
