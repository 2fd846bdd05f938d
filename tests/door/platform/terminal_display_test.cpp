/*
 * Checks the door's local display from two sides: the pure renderer, which turns screen changes
 * into terminal bytes, and the display object running on a real pseudo-terminal. The bytes either
 * come out as an exact expected string or are fed to a small terminal model, which rebuilds the
 * picture and is then compared with the screen cell by cell. A renderer call also updates the
 * record of what is shown, so successive calls on the same record build on each other. The pty
 * tests note the terminal mode before opening it and expect that mode back on suspend, release and
 * destruction.
 */
#include "door/platform/terminal_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "door/platform/cp437.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;

// Converts ANSI colour order to PC attribute order by swapping bits 0 and 2: ANSI blue is 4 and PC
// blue is 1, while 0, 2, 5 and 7 stay as they are. The mapping is its own inverse.
constexpr std::array<int, 8> kPcFromAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A small terminal that understands exactly what the display may send: CUP,
// ED 2, SGR with our colours, CAN and UTF-8 text. Anything else is a fault.
struct TerminalModel {
  explicit TerminalModel(TerminalSize size) : size(size), cells(size.rows * size.columns) {}
  TerminalSize size;
  struct ModelCell {
    char32_t glyph = U'?';
    int attribute = -1;  // -1: never written
  };
  std::vector<ModelCell> cells;
  int row = 1;
  int column = 1;
  int pen = -1;  // -1: the terminal's default colours
  std::vector<std::string> faults;

  // Rows and columns count from 1, so on 80 columns At(2, 1) is cell 80. There is no range check;
  // callers must stay within size.
  ModelCell& At(int r, int c) { return cells[(r - 1) * size.columns + (c - 1)]; }

  void Apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x18) {
        ++i;
      } else if (byte == 0x1B) {
        i = Sequence(bytes, i);
      } else if (byte < 0x20 || byte == 0x7F) {
        // Carriage return, line feed and backspace count as faults too, so the display can move
        // the cursor only with CUP.
        faults.push_back("control byte " + std::to_string(byte) + " at " + std::to_string(i));
        ++i;
      } else {
        i = Glyph(bytes, i);
      }
    }
  }

  std::size_t Sequence(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      faults.push_back("ESC not followed by [ at " + std::to_string(i));
      return i + 1;
    }
    // Starting with one zero means a sequence without parameters still has parameters[0]: ESC [ H
    // gives {0}, which the cursor branch reads as row 1, column 1. ESC [ 3;10H gives {3, 10}.
    std::vector<int> parameters{0};
    std::size_t j = i + 2;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        parameters.back() = parameters.back() * 10 + (c - '0');
      } else if (c == ';') {
        parameters.push_back(0);
      } else {
        break;
      }
    }
    if (j >= bytes.size()) {
      faults.push_back("unfinished sequence");
      return j;
    }
    const char final = bytes[j];
    if (final == 'H') {
      row = parameters[0] == 0 ? 1 : parameters[0];
      column = parameters.size() > 1 && parameters[1] != 0 ? parameters[1] : 1;
      // A real terminal would quietly clamp such a position; here it is recorded. The out-of-range
      // position is kept, and Glyph checks it again before it touches a cell.
      if (row > size.rows || column > size.columns) faults.push_back("cursor off the terminal");
    } else if (final == 'J' && parameters[0] == 2) {
      // Attribute -2 equals no real attribute, so a cleared cell never passes ExpectShows, not
      // even where the screen holds a blank. After a clear the display must therefore write each
      // visible cell with explicit colours.
      for (ModelCell& cell : cells) cell = ModelCell{U' ', -2};
    } else if (final == 'm') {
      Pen(parameters);
    } else {
      faults.push_back(std::string("unexpected final ") + final);
    }
    return j + 1;
  }

  void Pen(const std::vector<int>& parameters) {
    // Each SGR is worked out from attribute 7 and not from the previous pen, so a sequence has to
    // carry the complete rendition. For 0;93;44, 93 gives 8 | 6 = 0x0E and 44 gives 1 << 4 = 0x10,
    // together 0x1E. The monochrome codes 1, 4 and 7 are faults, so the model suits colour output
    // only.
    int attribute = 7;
    bool any = false;
    for (int p : parameters) {
      if (p == 0) {
        attribute = 7;
        any = false;
      } else if (p >= 30 && p <= 37) {
        attribute = (attribute & ~0x0F) | kPcFromAnsi[p - 30];
        any = true;
      } else if (p >= 90 && p <= 97) {
        attribute = (attribute & ~0x0F) | 8 | kPcFromAnsi[p - 90];
        any = true;
      } else if (p >= 40 && p <= 47) {
        attribute = (attribute & ~0x70) | (kPcFromAnsi[p - 40] << 4);
        any = true;
      } else if (p == 5) {
        attribute |= 0x80;
        any = true;
      } else {
        faults.push_back("unexpected SGR " + std::to_string(p));
      }
    }
    // A sequence that ends with nothing set after its last 0 means default colours, kept apart
    // from an explicit 37;40, which gives attribute 7.
    pen = any ? attribute : -1;
  }

  std::size_t Glyph(const std::string& bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 95 94 starts as 2, becomes 0x95 and ends as 0x2554.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < bytes.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    if (column > size.columns || row > size.rows) {
      faults.push_back("glyph written off the terminal");
    } else {
      At(row, column) = ModelCell{c, pen};
    }
    // No wrapping is modelled. After the last column the cursor stands one past the edge, and the
    // next glyph is a fault unless a CUP comes first.
    ++column;
    return i + length;
  }

  // Compares the visible part with the screen.
  void ExpectShows(const Screen& screen) {
    for (int r = 1; r <= std::min(size.rows, kScreenRows); ++r) {
      for (int c = 1; c <= std::min(size.columns, kScreenColumns); ++c) {
        const Cell& want = screen.At(r, c);
        const ModelCell& got = At(r, c);
        // A failed ASSERT leaves only this function, so a caller that goes on to further work has
        // to test HasFatalFailure itself.
        ASSERT_EQ(got.glyph, Cp437CodePoint(want.character)) << "row " << r << " column " << c;
        ASSERT_EQ(got.attribute, want.attribute) << "row " << r << " column " << c;
      }
    }
    // A cursor outside a small terminal is expected at the nearest visible cell: 24, 70 on a 10 by
    // 40 terminal becomes 10, 40.
    const int cursorRow = std::clamp(screen.cursorRow, 1, std::min(size.rows, kScreenRows));
    const int cursorColumn =
        std::clamp(screen.cursorColumn, 1, std::min(size.columns, kScreenColumns));
    EXPECT_EQ(row, cursorRow);
    EXPECT_EQ(column, cursorColumn);
    EXPECT_EQ(pen, -1) << "colours must be reset after a flush";
  }
};

void Put(Screen& screen, int row, int column, std::string_view text, std::uint8_t attribute) {
  // The bytes are stored as CP437 codes, not UTF-8. The column runs on without wrapping, so the
  // text must fit in its row.
  for (char c : text) screen.At(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

TEST(RenderScreenChanges, RandomChangesLeaveTheTerminalShowingTheScreen) {
  // The fixed seed makes a failing sequence of changes repeatable.
  std::mt19937 random(1234);
  Screen screen;
  ShownScreen shown;
  const std::vector<TerminalSize> sizes = {{25, 80}, {25, 80}, {10, 40}, {60, 200}, {25, 80}};
  for (const TerminalSize size : sizes) {
    TerminalModel terminal(size);
    // Needed because the model is new while the record still describes the previous one. The
    // second 25 by 80 terminal has the same size as the first, so a size comparison alone would
    // not bring a redraw.
    shown.valid = false;  // a terminal that shows nothing yet
    for (int round = 0; round < 40; ++round) {
      // Round 0 changes no cells, so the full first draw is checked before any incremental one.
      const int changes = round == 0 ? 0 : static_cast<int>(random() % 300);
      for (int k = 0; k < changes; ++k) {
        screen.cells[random() % screen.cells.size()] =
            Cell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
      }
      screen.cursorRow = 1 + static_cast<int>(random() % 25);
      screen.cursorColumn = 1 + static_cast<int>(random() % 80);
      std::string out;
      RenderScreenChanges(shown, screen, size, false, out);
      terminal.Apply(out);
      ASSERT_TRUE(terminal.faults.empty()) << terminal.faults.front();
      terminal.ExpectShows(screen);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RenderScreenChanges, DrawsOnlyWhatChanged) {
  Screen screen;
  ShownScreen shown;
  std::string out;
  RenderScreenChanges(shown, screen, {25, 80}, false, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);

  out.clear();
  RenderScreenChanges(shown, screen, {25, 80}, false, out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  Put(screen, 3, 10, "Hi", 0x1E);
  out.clear();
  RenderScreenChanges(shown, screen, {25, 80}, false, out);
  // One run for both letters: position, pen, text, reset, then the cursor back to the screen's own
  // 1, 1. In 0x1E the low digit is 8 + 6, and PC 6 is ANSI 3, hence 93; the high digit 1 is ANSI
  // 4, hence 44.
  EXPECT_EQ(out, "\x1b[3;10H\x1b[0;93;44mHi\x1b[0m\x1b[1;1H");

  screen.cursorRow = 5;
  screen.cursorColumn = 7;
  out.clear();
  RenderScreenChanges(shown, screen, {25, 80}, false, out);
  EXPECT_EQ(out, "\x1b[5;7H") << "a cursor move alone";

  out.clear();
  RenderScreenChanges(shown, screen, {24, 80}, false, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "a resize redraws everything";
}

TEST(RenderScreenChanges, AttributesBecomeSgrColoursOrMonochromeRenditions) {
  struct Case {
    std::uint8_t attribute;
    bool monochrome;
    std::string pen;
  };
  // In 0x8C the top bit is blink (5), the background is 0 (40) and the low digit is 8 + 4, where
  // PC 4 is ANSI 1, hence 91. Without colour the attributes reduce to plain, bold, reverse,
  // underline or blink.
  const Case cases[] = {
      {0x07, false, "\x1b[0;37;40m"}, {0x1E, false, "\x1b[0;93;44m"},
      {0x4F, false, "\x1b[0;97;41m"}, {0x8C, false, "\x1b[0;91;40;5m"},
      {0x06, false, "\x1b[0;33;40m"}, {0x70, false, "\x1b[0;30;47m"},
      {0x07, true, "\x1b[0m"},        {0x0F, true, "\x1b[0;1m"},
      {0x70, true, "\x1b[0;7m"},      {0x01, true, "\x1b[0;4m"},
      {0x87, true, "\x1b[0;5m"},
  };
  for (const Case& c : cases) {
    Screen screen;
    ShownScreen shown;
    std::string ignored;
    // Takes the full first draw out of the way, so that the second call's output holds the one
    // changed cell and can be compared exactly.
    RenderScreenChanges(shown, screen, {25, 80}, c.monochrome, ignored);
    screen.At(2, 2) = Cell{'X', c.attribute};
    std::string out;
    RenderScreenChanges(shown, screen, {25, 80}, c.monochrome, out);
    EXPECT_EQ(out, "\x1b[2;2H" + c.pen + "X\x1b[0m\x1b[1;1H")
        << "attribute " << int(c.attribute) << (c.monochrome ? " mono" : "");
  }
}

// The display on a real pseudo-terminal.
class TerminalDisplayOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mode has to be read before Open, since it is the reference for each later check that the
    // mode was restored. If the ASSERT below fails, the test body does not run.
    before = pty.SlaveMode();
    terminal = SysopTerminal::Open(pty.SlavePath());
    ASSERT_TRUE(terminal);
  }
  // Declared before terminal and so destroyed after it: the pty outlives the fixture's hold on its
  // slave side.
  PtyPair pty;
  termios before{};
  std::shared_ptr<SysopTerminal> terminal;
};

bool SameMode(const termios& a, const termios& b) {
  // Compared field by field, because padding in termios could make a bytewise comparison differ
  // for equal modes.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(TerminalDisplayOnPty, RawWhileOpenAndTheExactModeBackAtTheEnd) {
  {
    TerminalDisplay display(terminal, false, -1);
    // Gives up the fixture's share, so the check after the block does not depend on the test still
    // holding the terminal.
    terminal.reset();
    const termios raw = pty.SlaveMode();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    // CSIZE is a mask over several bits, so the character size has to be compared as a value and
    // not just tested for being non-zero.
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    display.Suspend();
    EXPECT_TRUE(SameMode(pty.SlaveMode(), before)) << "the shell gets the mode found at open";
    Screen screen;
    display.Resume(screen);
    EXPECT_EQ(pty.SlaveMode().c_lflag & ICANON, 0u);
  }
  EXPECT_TRUE(SameMode(pty.SlaveMode(), before));
}

TEST_F(TerminalDisplayOnPty, ShowsGlyphsAndNeverAControlOfTheStream) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  Put(screen, 1, 1, "\xC9\xCD\xBB", 0x0B);  // a box's top
  Put(screen, 2, 1, "\x1b]0;title\x07", 0x07);
  // The explicit length is needed because the text starts with a NUL, where a plain literal would
  // end. The NUL must show as a space, and 0x9B, which as a raw byte can introduce a control
  // sequence, as the cent sign.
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

TEST_F(TerminalDisplayOnPty, FollowsResizeAndShowsTheTopLeftOfASmallTerminal) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  Put(screen, 24, 1, "status", 0x70);
  display.Flush(screen);
  // Discards the 25-row picture, in which "status" was visible, so the search at the end sees only
  // what was sent after the resize.
  pty.Drain();

  pty.SetSize(10, 40);
  screen.cursorRow = 24;
  screen.cursorColumn = 70;
  display.Flush(screen);
  const std::string got = pty.Drain();
  // A new model has no written cells, so the comparison succeeds only if the resize led to a
  // complete redraw.
  TerminalModel model({10, 40});
  model.Apply(got);
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  model.ExpectShows(screen);
  EXPECT_EQ(got.find("status"), std::string::npos);
}

TEST_F(TerminalDisplayOnPty, AStalledTerminalDoesNotHoldTheDoorAndIsRedrawnLater) {
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  // Nobody reads the terminal: many full-screen changes pile up.
  for (int round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
      // Each round changes every character, and neighbouring cells differ in attribute (1, 2, 3 up
      // to 15, then 1 again), so no two adjacent cells share a pen and the output is as bulky as
      // possible.
      screen.cells[i] = Cell{static_cast<std::uint8_t>('A' + round % 26),
                             static_cast<std::uint8_t>(1 + (round + i) % 15)};
    }
    // Has to return although nobody reads; a blocking write would hang the test here.
    display.Flush(screen);
  }
  // The terminal reads again: the door's later flushes catch up, and what
  // it ends up showing is the screen.
  std::string got;
  for (int flush = 0; flush < 100; ++flush) {
    const std::string more = pty.Drain(50, 2000);
    got += more;
    // An empty first drain does not end the loop, because at least one flush must follow the stall
    // before silence can mean that the display has caught up.
    if (more.empty() && flush > 0) break;
    display.Flush(screen);
  }
  EXPECT_NE(got.find('\x18'), std::string::npos)
      << "output beyond the bound is dropped, and CAN ends a sequence cut short";
  const std::size_t lastClear = got.rfind("\x1b[0m\x1b[H\x1b[2J");
  ASSERT_NE(lastClear, std::string::npos) << "dropped output is made good by a full redraw";
  TerminalModel model({25, 80});
  // Replay starts at the last full redraw because earlier output may contain a sequence cut short,
  // and the model would take the CAN inside it for an unexpected final byte.
  model.Apply(got.substr(lastClear));
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  model.ExpectShows(screen);
}

TEST_F(TerminalDisplayOnPty, ReleasedStandardStreamsGoHeadlessWithTheModeRestored) {
  // Lets go of the fixture's terminal before the same pty is opened a second time.
  terminal.reset();
  std::shared_ptr<SysopTerminal> streams = SysopTerminal::Open(pty.SlavePath(), true);
  int echo[2];
  ASSERT_EQ(::pipe(echo), 0);
  {
    TerminalDisplay display(streams, false, echo[1]);
    EXPECT_FALSE(display.Headless());
    display.EchoLine("shown on the screen only");
    display.ReleaseStandardStreams();
    EXPECT_TRUE(display.Headless());
    EXPECT_TRUE(SameMode(pty.SlaveMode(), before));
    Screen screen;
    Put(screen, 1, 1, "nothing", 7);
    display.Flush(screen);
    // This is the test's first drain, so an empty result covers output left from before the
    // release as well as the flush just made.
    EXPECT_EQ(pty.Drain(), "");
    display.EchoLine("Bad \x1b[31m path");
  }
  ::close(echo[1]);
  // The write end is closed by now, so if no line was echoed the read reports end of file instead
  // of waiting.
  char buffer[256];
  const ssize_t n = ::read(echo[0], buffer, sizeof buffer);
  ::close(echo[0]);
  // The exact match also shows that the line echoed before the release never reached the pipe. A
  // failed read gives -1, which must not become a string length.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "Bad \u2190[31m path\n");
}

TEST(TerminalDisplay, DisplayClassFollowsMonochrome) {
  // The class follows the monochrome flag even without a terminal; a null terminal is accepted and
  // makes the display headless from the start.
  EXPECT_EQ(TerminalDisplay(nullptr, false, -1).DisplayClass(), 6);
  EXPECT_EQ(TerminalDisplay(nullptr, true, -1).DisplayClass(), 1);
  EXPECT_TRUE(TerminalDisplay(nullptr, false, -1).Headless());
}

}  // namespace
}  // namespace novra
