#include <gtest/gtest.h>

#include "support/door_harness.h"

namespace novra::testing {
namespace {

std::string Esc(std::string_view rest) {
  return std::string(1, kEsc) + std::string(rest);
}
std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

// A door on COM1 in the given graphics mode, opened, with what it sent so far
// thrown away.
struct OpenDoor {
  explicit OpenDoor(const std::string& graphics) : door(DoorLine{.graphics = graphics}) {
    door.Open();
    door.Sent().clear();
  }
  DoorFixture door;
};

struct GotoCase {
  std::string graphics;
  int fromRow, fromColumn, row, column;
  std::string expected;
};

class DoorGotoXYTest : public ::testing::TestWithParam<GotoCase> {};

TEST_P(DoorGotoXYTest, SendsTheModesBytes) {
  const GotoCase& c = GetParam();
  OpenDoor open(c.graphics);
  open.door.state.console.row = c.fromRow;
  open.door.state.console.column = c.fromColumn;
  DoorGotoXY(open.door.state, c.row, c.column);
  EXPECT_EQ(open.door.Sent(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DoorGotoXYTest,
    ::testing::Values(GotoCase{"2", 3, 10, 5, 20, Bytes({22, 8, 5, 20})},
                      GotoCase{"1", 3, 10, 5, 20, Esc("[5;20H")},
                      // ASCII: two line ends, then from column 1 one blank more than the
                      // distance.
                      GotoCase{"0", 3, 10, 5, 20, "\r\n\r\n" + std::string(20, ' ')},
                      // never up: no line ends, only blanks from the current column
                      GotoCase{"0", 5, 10, 3, 20, std::string(11, ' ')},
                      // never left
                      GotoCase{"0", 5, 10, 5, 5, ""},
                      // the place it is at already: one blank
                      GotoCase{"0", 7, 12, 7, 12, " "}));

TEST(DoorGotoXY, TheAsciiImitationLandsOneColumnFurther) {
  for (const auto& [graphics, column] :
       std::vector<std::pair<std::string, int>>{{"2", 20}, {"1", 20}, {"0", 21}}) {
    OpenDoor open(graphics);
    DoorGotoXY(open.door.state, 3, 10);
    DoorGotoXY(open.door.state, 5, 20);
    DoorPrint(open.door.state, "*");
    EXPECT_EQ(open.door.Text(5, column, 1), "*") << "mode " << graphics;
  }
}

struct CenterCase {
  std::string graphics;
  std::string text;
  std::string expectedPrefix;
};

class DoorCenterTest : public ::testing::TestWithParam<CenterCase> {};

TEST_P(DoorCenterTest, PrefixPlacesTheTextAndPrintsNothing) {
  const CenterCase& c = GetParam();
  OpenDoor open(c.graphics);
  open.door.state.console.row = 6;
  EXPECT_EQ(DoorCenter(open.door.state, c.text), c.expectedPrefix + c.text);
  EXPECT_EQ(open.door.Sent(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, DoorCenterTest,
                         ::testing::Values(CenterCase{"2", "0123456789", Bytes({22, 8, 6, 35})},
                                           CenterCase{"1", "0123456789", Esc("[34C")},
                                           CenterCase{"0", "0123456789",
                                                      "\r" + std::string(35, ' ')},
                                           CenterCase{"1", std::string(80, 'x'), Esc("[-1C")},
                                           // odd length: the remainder is dropped
                                           CenterCase{"1", std::string(11, 'x'), Esc("[33C")}));

TEST(DoorCenter, CentredTextLandsWhereTheModeSays) {
  // On the local screen (which interprets the same bytes) a 10-character
  // text starts at column 35 in AVATAR and ANSI, and at 36 in ASCII.
  for (const auto& [graphics, column] :
       std::vector<std::pair<std::string, int>>{{"2", 35}, {"1", 35}, {"0", 36}}) {
    OpenDoor open(graphics);
    DoorPrintLine(open.door.state, DoorCenter(open.door.state, "0123456789"));
    EXPECT_EQ(open.door.Text(1, column, 10), "0123456789") << "mode " << graphics;
  }
}

struct ColorCase {
  std::string graphics;
  int attribute, foreground, background;
  std::string expected;
};

class DoorColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(DoorColorTest, SendsOnlyWhatChanges) {
  const ColorCase& c = GetParam();
  OpenDoor open(c.graphics);
  open.door.state.console.attribute = static_cast<std::uint8_t>(c.attribute);
  DoorColor(open.door.state, c.foreground, c.background);
  EXPECT_EQ(open.door.Sent(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DoorColorTest,
    ::testing::Values(
        // bright white on blue back to light grey: the reset also drops the
        // background, which is only sent when it was asked to change
        ColorCase{"1", 0x1F, 7, 0, Esc("[0m") + Esc("[37m") + Esc("[40m")},
        ColorCase{"1", 0x1F, 7, 1, Esc("[0m") + Esc("[37m")},
        ColorCase{"1", 0x07, 11, 1, Esc("[1m") + Esc("[36m") + Esc("[44m")},
        ColorCase{"1", 0x07, 2, 0, Esc("[32m")},
        ColorCase{"1", 0x0A, 14, 0, Esc("[33m")},  // bright to bright: no bold again
        ColorCase{"1", 0x07, 7, 4, Esc("[41m")}, ColorCase{"2", 0x07, 11, 1, Bytes({22, 1, 27})},
        ColorCase{"2", 0x1B, 15, 4, Bytes({22, 1, 0x4F})}, ColorCase{"0", 0x07, 11, 1, ""},
        // the pair already current: nothing, in every mode
        ColorCase{"2", 0x1B, 11, 1, ""}, ColorCase{"1", 0x1B, 11, 1, ""},
        ColorCase{"0", 0x1B, 11, 1, ""}));

TEST(DoorColor, TheLocalScreenFollowsTheColour) {
  for (const std::string graphics : {"1", "2"}) {
    OpenDoor open(graphics);
    DoorColor(open.door.state, 11, 1);
    EXPECT_EQ(open.door.state.console.attribute, 0x1B) << "mode " << graphics;
    DoorColor(open.door.state, 7, 0);
    EXPECT_EQ(open.door.state.console.attribute, 0x07) << "mode " << graphics;
  }
}

TEST(DoorRepeats, ZeroOrLessSendsNothingAndLeavesTheStatusRowAlone) {
  OpenDoor open("1");
  auto& door = open.door;
  const std::string before = door.Text(25, 72, 9);
  door.fake.clock.AdvanceSeconds(120);  // the minutes would show 43 now
  DoorNewLines(door.state, 0);
  DoorBackspace(door.state, 0);
  DoorNewLines(door.state, -3);
  DoorBackspace(door.state, -1);
  EXPECT_EQ(door.Sent(), "");
  EXPECT_EQ(door.Text(25, 72, 9), before);

  DoorNewLines(door.state, 2);
  EXPECT_EQ(door.Sent(), "\r\n\r\n");
  EXPECT_EQ(door.Text(25, 72, 9), " 43 min. ");
  door.Sent().clear();
  DoorPrint(door.state, "abc");
  DoorBackspace(door.state, 2);
  EXPECT_EQ(door.Sent(), "abc\b \b\b \b");
  EXPECT_EQ(door.Text(3, 1, 3), "a  ");
}

TEST(DoorPrint, GoesToTheCallerAndTheLocalScreenAndRefreshesTheMinutes) {
  OpenDoor open("1");
  auto& door = open.door;
  door.fake.clock.AdvanceSeconds(300);
  DoorPrintLine(door.state, "Hello");
  EXPECT_EQ(door.Sent(), "Hello\r\n");
  EXPECT_EQ(door.Text(1, 1, 5), "Hello");
  EXPECT_EQ(door.state.console.row, 2);
  EXPECT_EQ(door.Text(25, 72, 9), " 40 min. ");

  door.Sent().clear();
  door.fake.clock.AdvanceSeconds(60);
  DoorPrintBare(door.state, "x");
  EXPECT_EQ(door.Sent(), "x");
  EXPECT_EQ(door.Text(25, 72, 9), " 40 min. ");  // the bare print leaves it
}

TEST(DoorClearScreen, SendsTheModesClearAndRedrawsTheStatusRows) {
  for (const auto& [graphics, expected] : std::vector<std::pair<std::string, std::string>>{
           {"1", Esc("[0m") + Esc("[2J") + Esc("[H")}, {"2", "\f"}, {"0", "\f"}}) {
    OpenDoor open(graphics);
    auto& door = open.door;
    DoorPrint(door.state, "some text");
    ConsoleWriteAt(door.state.console, std::string(80, '#'), 25, 1, 7);
    DoorClearScreen(door.state);
    EXPECT_EQ(door.Sent(), "some text" + expected) << "mode " << graphics;
    EXPECT_EQ(door.Text(1, 1, 9), "         ");
    EXPECT_EQ(door.Text(25, 2, 8), "John Doe");
    EXPECT_EQ(door.LocalScreen().At(25, 1).attribute, 27);
  }
}

TEST(DoorBeep, BellToTheCallerOnly) {
  OpenDoor open("1");
  const Screen before = open.door.LocalScreen();
  DoorBeep(open.door.state);
  EXPECT_EQ(open.door.Sent(), "\a");
  EXPECT_EQ(open.door.LocalScreen().cells, before.cells);

  DoorFixture local(DoorLine{.comPort = "0"});
  local.Open();
  const Screen localBefore = local.LocalScreen();
  DoorBeep(local.state);
  EXPECT_EQ(local.Sent(), "");
  EXPECT_EQ(local.LocalScreen().cells, localBefore.cells);
}

}  // namespace
}  // namespace novra::testing
