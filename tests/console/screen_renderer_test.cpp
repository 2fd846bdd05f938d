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

}  // namespace
}  // namespace novra
