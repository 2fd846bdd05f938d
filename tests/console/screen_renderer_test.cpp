#include "console/screen_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/terminal_model.h"

namespace novra {
namespace {

using testing::Put;
using testing::TerminalModel;

TEST(RenderScreenChanges, RandomChangesLeaveTheTerminalShowingTheScreen) {
  std::mt19937 random(1234);
  Screen screen;
  ShownScreen shown;
  const std::vector<TerminalSize> sizes = {{25, 80}, {25, 80}, {10, 40}, {60, 200}, {25, 80}};
  for (const TerminalSize size : sizes) {
    TerminalModel terminal(size);
    shown.valid = false;  // a terminal that shows nothing yet
    for (int round = 0; round < 40; ++round) {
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
    RenderScreenChanges(shown, screen, {25, 80}, c.monochrome, ignored);
    screen.At(2, 2) = Cell{'X', c.attribute};
    std::string out;
    RenderScreenChanges(shown, screen, {25, 80}, c.monochrome, out);
    EXPECT_EQ(out, "\x1b[2;2H" + c.pen + "X\x1b[0m\x1b[1;1H")
        << "attribute " << int(c.attribute) << (c.monochrome ? " mono" : "");
  }
}

TEST(RenderScreenChanges, ANoticeStandsOverTheTopRowUntilItIsTakenAway) {
  for (const TerminalSize size :
       {TerminalSize{24, 80}, TerminalSize{25, 80}, TerminalSize{5, 30}}) {
    Screen screen;
    Put(screen, 1, 1, "one", 0x1F);
    Put(screen, 26 - std::min(size.rows, 25), 1, "first shown", 0x1F);
    Put(screen, 25, 1, "status", 0x30);
    ShownScreen shown;
    TerminalModel terminal(size);
    const std::string notice = " Screen needs 80 x 25 ";
    std::string out;
    RenderScreenChanges(shown, screen, size, false, out, notice);
    terminal.Apply(out);
    terminal.ExpectShows(screen, notice);
    // The screen changes under the notice and elsewhere: the notice stays,
    // and is not drawn again.
    Put(screen, 26 - std::min(size.rows, 25), 5, "CHANGED", 0x4E);
    Put(screen, 25, 10, "more", 0x30);
    out.clear();
    RenderScreenChanges(shown, screen, size, false, out, notice);
    EXPECT_EQ(out.find("Screen needs"), std::string::npos);
    terminal.Apply(out);
    terminal.ExpectShows(screen, notice);
    out.clear();
    RenderScreenChanges(shown, screen, size, false, out);
    terminal.Apply(out);
    ASSERT_TRUE(terminal.faults.empty()) << terminal.faults.front();
    terminal.ExpectShows(screen);
  }
}

TEST(RenderScreenChanges, AShortTerminalKeepsTheStatusRows) {
  Screen screen;
  Put(screen, 1, 1, "hidden", 0x07);
  Put(screen, 24, 1, "row 24", 0x1F);
  Put(screen, 25, 1, "row 25", 0x1F);
  screen.cursorRow = 23;
  screen.cursorColumn = 5;
  ShownScreen shown;
  std::string out;
  RenderScreenChanges(shown, screen, {24, 80}, false, out);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_NE(out.find("\x1b[23;1H\x1b[0;97;44mrow 24"), std::string::npos);
  EXPECT_NE(out.find("\x1b[24;1H\x1b[0;97;44mrow 25"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[22;5H")) << "the cursor one row up too";
}

TEST(SmallTerminalNotice, SaysWhatIsNotShown) {
  const std::pair<TerminalSize, std::string> cases[] = {
      {{25, 80}, ""},
      {{60, 200}, ""},
      {{24, 80}, " Screen needs 80 x 25: top row not shown "},
      {{20, 132}, " Screen needs 80 x 25: top 5 rows not shown "},
      {{30, 40}, " Screen needs 80 x 25: columns 41-80 not shown "},
      {{24, 79}, " Screen needs 80 x 25: top row, column 80 not shown "},
  };
  for (const auto& [size, notice] : cases) {
    EXPECT_EQ(SmallTerminalNotice(size), notice) << size.rows << "x" << size.columns;
  }
}

}  // namespace
}  // namespace novra
