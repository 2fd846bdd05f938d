#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "support/fake_platform.h"

namespace novra {
namespace {

using namespace std::string_literals;
using testing::PrepareDoorConsole;
using testing::SameConsole;
using testing::TrimmedRow;

// Bytes given as numbers, for AVATAR commands.
std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) text.push_back(static_cast<char>(v));
  return text;
}

// Bytes in; the rows that are not blank, the cursor and the attribute out.
struct Transcript {
  const char* name;
  std::string input;
  std::vector<std::pair<int, std::string>> rows;
  int row;
  int column;
  int attribute = 7;
};

std::string Name(const ::testing::TestParamInfo<Transcript>& info) {
  return info.param.name;
}

void ExpectTranscript(const LocalConsole& console, const Transcript& t) {
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string expected;
    for (const auto& [r, text] : t.rows) {
      if (r == row) expected = text;
    }
    EXPECT_EQ(TrimmedRow(console, row), expected) << "row " << row;
  }
  EXPECT_EQ(console.row, t.row);
  EXPECT_EQ(console.column, t.column);
  EXPECT_EQ(console.attribute, t.attribute);
  EXPECT_EQ(console.screen.cursorRow, t.row) << "hardware cursor";
  EXPECT_EQ(console.screen.cursorColumn, t.column) << "hardware cursor";
}

const std::string k80 =
    "0123456789abcdefghijABCDEFGHIJ0123456789abcdefghijABCDEFGHIJ0123456789klmnopqrst";

const std::vector<Transcript> kTranscripts = {
    {"PlainText", "Hello", {{1, "Hello"}}, 1, 6},
    {"CarriageReturnLineFeed", "ab\r\ncd", {{1, "ab"}, {2, "cd"}}, 2, 3},
    {"LineFeedKeepsColumn", "ab\ncd", {{1, "ab"}, {2, "  cd"}}, 2, 5},
    {"BackspaceBlanksTheCell", "AB\b", {{1, "A"}}, 1, 2},
    {"BackspaceAtLeftMarginChangesNothing", "AB\r\b", {{1, "AB"}}, 1, 1},
    {"TabToNextMultipleOfEight", "\tX\tY", {{1, "       X       Y"}}, 1, 17},
    {"TabStopsAtRightMargin", "\x1b[1;79H\t\tZ", {{1, std::string(79, ' ') + "Z"}}, 2, 1},
    {"NulAndBellArePrintable", "\0\a"s, {{1, "\0\a"s}}, 1, 3},
    {"EscapeThenLetterShowsTheLetter", "\x1bX", {{1, "X"}}, 1, 2},
    {"EscapeEscapeStartsAgain", "\x1b\x1b[2CX", {{1, "  X"}}, 1, 4},
    {"StatusReportShowsNothing", "ab\x1b[6n", {{1, "ab"}}, 1, 3},
    {"EmptyFirstParameterIsSkipped", "\x1b[;5Hx", {{5, "x"}}, 5, 2},
    {"CursorPosition", "\x1b[3;7Hx", {{3, "      x"}}, 3, 8},
    {"CursorPositionWithF", "\x1b[2;2fx", {{2, " x"}}, 2, 3},
    {"CursorPositionZeroCountsAsOne", "\x1b[0;0Hx", {{1, "x"}}, 1, 2},
    {"CursorPositionClampsToWindow", "\x1b[30;90H", {}, 23, 80},
    {"CursorMoves", "\x1b[10;10H\x1b[2A\x1b[3D\x1b[C\x1b[0Bx", {{9, "       x"}}, 9, 9},
    {"CursorUpStopsAtTop", "\x1b[3;3H\x1b[99Ax", {{1, "  x"}}, 1, 4},
    {"CursorDownDoesNotScroll", "top\x1b[99Bx", {{1, "top"}, {23, "   x"}}, 23, 5},
    {"LargeParameterStillClamps", "\x1b[1989;1989H", {}, 23, 80},
    {"DigitAfter199EndsTheSequence", "\x1b[1999A", {{1, "9A"}}, 1, 3},
    {"ColouredPiecesOfARow", "\x1b[32m17\x1b[34;1m - \x1b[37mAnn\x1b[2CB", {{1, "17 - Ann  B"}}, 1,
     12, 0x0F},
    {"EraseToEndOfLine", "abcdef\x1b[1;3H\x1b[K", {{1, "ab"}}, 1, 3},
    {"EraseDisplayClearsWindow", "abc\r\ndef\x1b[2J", {}, 1, 1},
    {"EraseDisplayIgnoresParameter", "abc\x1b[0J", {}, 1, 1},
    {"SaveAndRestoreCursor", "\x1b[5;5H\x1b[s\x1b[1;1H\x1b[ux", {{5, "    x"}}, 5, 6},
    {"UnknownFinalIsShown", "\x1b[5Zq", {{1, "Zq"}}, 1, 3},
    {"PrivateMarkerEndsTheSequence", "\x1b[?25h", {{1, "?25h"}}, 1, 5},
    {"MusicIsSwallowed", "\x1b[MFT120 L4 CDE\x0eok", {{1, "ok"}}, 1, 3},
    {"MusicEndsAtEscape", "\x1b[MFabc\x1b[3Cok", {{1, "   ok"}}, 1, 6},
    {"MusicNeedsF", "\x1b[MXok", {{1, "Xok"}}, 1, 4},
    {"FormFeedClearsInCyan", "abc\f", {}, 1, 1, 3},
    {"EightyBytesOnLastRowScrollOnce", "\x1b[23;1H" + k80, {{22, k80}}, 23, 1},
    {"LineFeedOnLastRowScrolls", "first\x1b[23;1Hlast\n", {{22, "last"}}, 23, 5},
    {"WrapAtRightMargin", "\x1b[1;79Habc", {{1, std::string(78, ' ') + "ab"}, {2, "c"}}, 2, 2},
    // AVATAR
    {"AvatarGotoClampsToWindow", Bytes({22, 8, 30, 90}), {}, 23, 80},
    {"AvatarGoto", Bytes({22, 8, 4, 6}) + "x", {{4, "     x"}}, 4, 7},
    {"AvatarAttribute", Bytes({22, 1, 0x1E}) + "x", {{1, "x"}}, 1, 2, 0x1E},
    {"AvatarBlink", Bytes({22, 2}), {}, 1, 1, 0x87},
    {"AvatarMoves",
     Bytes({22, 8, 5, 5, 22, 3, 22, 3, 22, 4, 22, 5, 22, 6, 22, 6}) + "x",
     {{4, "     x"}},
     4,
     7},
    {"AvatarMovesStopAtMargins", Bytes({22, 3, 22, 5}) + "x", {{1, "x"}}, 1, 2},
    {"AvatarClearToEnd", "abcdef\r" + Bytes({22, 6, 22, 6, 22, 7}), {{1, "ab"}}, 1, 3},
    {"AvatarInsertMode", "abc\r" + Bytes({22, 9}) + "XY", {{1, "XYabc"}}, 1, 3},
    {"AvatarMoveEndsInsertMode", "abc\r" + Bytes({22, 9, 22, 6}) + "X", {{1, "aXc"}}, 1, 3},
    {"AvatarDeleteCharacter", "abcdef\r" + Bytes({22, 6, 22, 14}), {{1, "acdef"}}, 1, 2},
    {"AvatarClearArea",
     "abcd\r\nefgh\r\nijkl" + Bytes({22, 8, 1, 2, 22, 12, 7, 1, 1}),
     {{1, "a  d"}, {2, "e  h"}, {3, "ijkl"}},
     1,
     2},
    {"AvatarFillArea",
     Bytes({22, 8, 2, 3, 22, 13, 0x1F, '#', 1, 2}),
     {{2, "  ###"}, {3, "  ###"}},
     2,
     3},
    {"AvatarScrollUp",
     "a\r\nb\r\nc\r\nd" + Bytes({22, 10, 1, 1, 1, 3, 80}),
     {{1, "b"}, {2, "c"}, {4, "d"}},
     4,
     2},
    {"AvatarScrollDown",
     "a\r\nb\r\nc\r\nd" + Bytes({22, 11, 1, 1, 1, 3, 80}),
     {{2, "a"}, {3, "b"}, {4, "d"}},
     4,
     2},
    {"AvatarScrollZeroBlanksArea",
     "a\r\nb\r\nc\r\nd" + Bytes({22, 10, 0, 2, 1, 3, 80}),
     {{1, "a"}, {4, "d"}},
     4,
     2},
    {"AvatarScrollAreaClampsToWindow",
     "a\r\nb" + Bytes({22, 10, 1, 0, 0, 255, 255}),
     {{1, "b"}},
     2,
     2},
    {"AvatarScrollAreaOutsideClampsToo", "X" + Bytes({22, 10, 0, 0, 0, 0, 0}), {}, 1, 2},
    {"AvatarScrollAreaBelowWindowClamps",
     "a\x1b[23;1Hz" + Bytes({22, 11, 0, 30, 1, 40, 1}),
     {{1, "a"}},
     23,
     2},
    {"AvatarUnknownCommandIsShown", Bytes({22}) + "A", {{1, "A"}}, 1, 2},
    {"RepeatCharacter", Bytes({25, 'x', 5}), {{1, "xxxxx"}}, 1, 6},
    {"RepeatCountZero", Bytes({25, 'x', 0}) + "y", {{1, "y"}}, 1, 2},
    {"RepeatIgnoresInsertMode", "abc\r" + Bytes({22, 9, 25, 'x', 2}), {{1, "xxc"}}, 1, 3},
    {"RepeatPattern", Bytes({22, 25, 3, 'a', 'b', 'c', 2}), {{1, "abcabc"}}, 1, 7},
    {"RepeatPatternOfSequences",
     Bytes({22, 25, 5, 27, '[', '2', 'C', '*', 3}),
     {{1, "  *  *  *"}},
     1,
     10},
    {"RepeatPatternNested",
     Bytes({22, 25, 7, '<', 22, 25, 1, '-', 3, '>', 2}),
     {{1,
       "<--->"
       "<--->"}},
     1,
     11},
    {"RepeatPatternEmpty", Bytes({22, 25, 0, 200}) + "z", {{1, "z"}}, 1, 2},
};

class ConsoleTranscript : public ::testing::TestWithParam<Transcript> {
 protected:
  void SetUp() override { PrepareDoorConsole(console); }
  LocalConsole console;
};

TEST_P(ConsoleTranscript, RendersAsExpected) {
  ConsoleWrite(console, GetParam().input);
  ExpectTranscript(console, GetParam());
}

// A stream renders the same however it is cut into writes.
TEST_P(ConsoleTranscript, RendersTheSameWhenSplit) {
  const std::string& input = GetParam().input;
  LocalConsole whole;
  PrepareDoorConsole(whole);
  ConsoleWrite(whole, input);

  LocalConsole byByte;
  PrepareDoorConsole(byByte);
  for (const char ch : input) ConsoleWrite(byByte, std::string(1, ch));
  EXPECT_TRUE(SameConsole(whole, byByte)) << "byte by byte";

  // The state machine alone, without the shortcuts a write takes.
  LocalConsole machine;
  PrepareDoorConsole(machine);
  for (const char ch : input) ConsolePutByte(machine, static_cast<std::uint8_t>(ch));
  ConsoleSetCursor(machine, machine.row, machine.column);
  EXPECT_TRUE(SameConsole(whole, machine)) << "through the state machine";

  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    LocalConsole split;
    PrepareDoorConsole(split);
    ConsoleWrite(split, input.substr(0, cut));
    ConsoleWrite(split, input.substr(cut));
    EXPECT_TRUE(SameConsole(whole, split)) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleTranscript, ::testing::ValuesIn(kTranscripts), Name);

class ConsoleInterpreter : public ::testing::Test {
 protected:
  void SetUp() override { PrepareDoorConsole(console); }
  int AttributeAfter(const std::string& text) {
    ConsoleWrite(console, text);
    return console.attribute;
  }
  LocalConsole console;
};

TEST_F(ConsoleInterpreter, SelectGraphicRendition) {
  struct Case {
    const char* input;
    int attribute;
  };
  const Case cases[] = {
      {"\x1b[1;44m", 0x1F},                   // bright white on blue
      {"\x1b[m", 0x07},                       // nothing stored: reset
      {"\x1b[1m\x1b[m", 0x07},                //
      {"\x1b[1m\x1b[0m", 0x07},               //
      {"\x1b[5m", 0x87},                      // blink
      {"\x1b[31m", 0x04},                     // ANSI red is PC colour 4
      {"\x1b[34;43m", 0x61},                  // blue on brown
      {"\x1b[36;47m", 0x73},                  //
      {"\x1b[7m", 0x70},                      // reverse
      {"\x1b[1;5;31;42m\x1b[7m", 0xCA},       // reverse keeps bright and blink
      {"\x1b[;;1m", 0x0F},                    // empty parameters skipped
      {"\x1b[1;99;38;48;2m", 0x0F},           // unknown values ignored
      {"\x1b[0;0;0;0;0;0;0;0;0;1m", 0x0F},    // the tenth parameter counts
      {"\x1b[0;0;0;0;0;0;0;0;0;0;1m", 0x07},  // an eleventh is dropped
  };
  for (const Case& c : cases) {
    ConsoleResetInterpreter(console);
    EXPECT_EQ(AttributeAfter(c.input), c.attribute) << ::testing::PrintToString(c.input);
  }
}

TEST_F(ConsoleInterpreter, MonochromeIgnoresColoursOnly) {
  console.monochrome = true;
  EXPECT_EQ(AttributeAfter("\x1b[31;44m"), 0x07);
  EXPECT_EQ(AttributeAfter("\x1b[1;5m"), 0x8F);
  EXPECT_EQ(AttributeAfter("\x1b[0;7m"), 0x70);
}

TEST_F(ConsoleInterpreter, FormFeedAfterColoursLeavesAttributeThree) {
  ConsoleWrite(console, "text\x1b[1;44m");
  EXPECT_EQ(console.attribute, 0x1F);
  ConsoleWrite(console, "\f");
  EXPECT_EQ(console.attribute, 3);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(console.screen.At(row, 1), (Cell{' ', 3}));
}

TEST_F(ConsoleInterpreter, ClearingTheWindowKeepsTheStatusRows) {
  ConsoleWriteAt(console, "status 24", 24, 1, 0x70);
  ConsoleWriteAt(console, "status 25", 25, 1, 0x70);
  ConsoleWrite(console, "\x1b[1;33mline one\r\nline two\x1b[2J");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(TrimmedRow(console, row), "") << row;
  EXPECT_EQ(TrimmedRow(console, 24), "status 24");
  EXPECT_EQ(TrimmedRow(console, 25), "status 25");
  EXPECT_EQ(console.screen.At(24, 1).attribute, 0x70);
  EXPECT_EQ(console.screen.At(1, 1).attribute, 0x0E);
}

TEST_F(ConsoleInterpreter, ScrollingKeepsTheStatusRows) {
  ConsoleWriteAt(console, "status", 24, 1, 0x70);
  for (int i = 0; i < 40; ++i) ConsoleWrite(console, "line\r\n");
  EXPECT_EQ(TrimmedRow(console, 24), "status");
  EXPECT_EQ(TrimmedRow(console, 22), "line");
  EXPECT_EQ(TrimmedRow(console, 23), "");
}

TEST_F(ConsoleInterpreter, CellsCarryTheAttributeTheyWereWrittenIn) {
  ConsoleWrite(console, "a\x1b[1;31mb" + Bytes({22, 1, 0x2E}) + "c\x1b[0md");
  EXPECT_EQ(console.screen.At(1, 1), (Cell{'a', 0x07}));
  EXPECT_EQ(console.screen.At(1, 2), (Cell{'b', 0x0C}));
  EXPECT_EQ(console.screen.At(1, 3), (Cell{'c', 0x2E}));
  EXPECT_EQ(console.screen.At(1, 4), (Cell{'d', 0x07}));
}

TEST_F(ConsoleInterpreter, ScrollBlanksInTheCurrentAttribute) {
  ConsoleWrite(console, "\x1b[44m\x1b[23;1H\n");
  EXPECT_EQ(console.screen.At(23, 40), (Cell{' ', 0x17}));
}

TEST_F(ConsoleInterpreter, AvatarAreasUseTheGivenAttribute) {
  ConsoleWrite(console, "abc\r" + Bytes({22, 12, 0x4F, 0, 1}));
  EXPECT_EQ(console.screen.At(1, 1), (Cell{' ', 0x4F}));
  EXPECT_EQ(console.screen.At(1, 2), (Cell{' ', 0x4F}));
  EXPECT_EQ(console.screen.At(1, 3), (Cell{'c', 0x07}));
  EXPECT_EQ(console.attribute, 0x07);
  ConsoleWrite(console, Bytes({22, 13, 0x5A, 0xB0, 0, 0}));
  EXPECT_EQ(console.screen.At(1, 1), (Cell{0xB0, 0x5A}));
  EXPECT_EQ(console.screen.At(1, 2), (Cell{' ', 0x4F}));
}

TEST_F(ConsoleInterpreter, InsertModePushesTheLastCellOff) {
  ConsoleWrite(console, "\x1b[1;76Hvwxyz\x1b[1;1H" + Bytes({22, 9}) + "ab");
  EXPECT_EQ(TrimmedRow(console, 1), "ab" + std::string(75, ' ') + "vwx");
  EXPECT_TRUE(console.insertMode);
  ConsoleWrite(console, Bytes({22, 1, 7}));
  EXPECT_FALSE(console.insertMode);
}

// 36 bytes of nested repeats asking for 149 million cells stop after about
// a screen's worth; what follows is interpreted as usual, and the next
// repeats have their allowance back.
TEST_F(ConsoleInterpreter, NestedRepeatsStopAfterAboutAScreen) {
  ConsoleSetWindow(console, 1, 1, 80, 25);
  // Gone if the repeats wrote a whole screen and scrolled.
  ConsoleWriteAt(console, "#", 25, 80, 7);
  std::string bomb = Bytes({22, 25, 32, 22, 25, 28});
  for (int i = 0; i < 9; ++i) bomb += Bytes({25, 'x', 255});
  bomb += Bytes({'y', 255, 255});
  ConsoleWrite(console, bomb);
  EXPECT_EQ(console.screen.At(1, 1).character, 'x');
  EXPECT_EQ(console.screen.At(25, 80).character, '#') << "not a whole screen, no scrolling";
  EXPECT_EQ(console.state, InterpreterState::Normal);
  ConsoleWrite(console, "\x1b[1;1HOK" + Bytes({22, 25, 1, 'z', 200}));
  EXPECT_EQ(TrimmedRow(console, 1).substr(0, 10), "OKzzzzzzzz");
  int zs = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column)
      zs += console.screen.At(row, column).character == 'z';
  }
  EXPECT_EQ(zs, 200);
}

TEST_F(ConsoleInterpreter, AvatarSwitchedOffDropsBytes22And25) {
  console.avatarEnabled = false;
  ConsoleWrite(console, Bytes({22, 1, 'x', 25, 'y', '3'}));
  EXPECT_EQ(TrimmedRow(console, 1), "\x01xy3");
  EXPECT_EQ(console.attribute, 7);
}

// Writes only change cells; the terminal is drawn by the flush before a wait,
// so that a screen of many writes reaches the sysop as one update.
TEST_F(ConsoleInterpreter, WriteMovesTheHardwareCursorAndTheNextFlushShowsIt) {
  testing::FakeDisplay display;
  console.display = &display;
  ConsoleWrite(console, "\x1b[4;9Hhi");
  ConsoleWrite(console, "");
  EXPECT_EQ(display.flushes, 0);
  ConsoleFlush(console);
  EXPECT_EQ(display.flushes, 1);
  EXPECT_EQ(display.last.cursorRow, 4);
  EXPECT_EQ(display.last.cursorColumn, 11);
  EXPECT_EQ(display.last.At(4, 9).character, 'h');
}

// The flushes of one turn of the door's loop: the terminal is drawn once,
// and asked its size once, however often the loop looks; a door kept busy
// still shows the screen every tick.
TEST(ConsoleFlushes, DrawWhenThereIsSomethingToShowOrATickHasPassed) {
  enum class Wait { None, InThisTick, InAnEarlierTick };
  struct Case {
    const char* what;
    bool beforeWait;  // ConsoleFlushBeforeWait, else ConsoleFlushWhenDue
    bool tickMoves;
    Wait wait;
    bool change;
    bool displayDue;
    bool flushes;
  };
  const Case cases[] = {
      {"when due: not in the tick of the latest flush", false, false, Wait::None, true, false,
       false},
      {"when due: a busy door, a tick later, nothing new", false, true, Wait::None, false, false,
       true},
      {"when due: in the tick a wait ended, nothing new", false, true, Wait::InThisTick, false,
       false, false},
      {"when due: in the tick a wait ended, a change", false, true, Wait::InThisTick, true, false,
       true},
      {"when due: in the tick a wait ended, the display has something due", false, true,
       Wait::InThisTick, false, true, true},
      {"when due: a wait that ended a tick ago", false, true, Wait::InAnEarlierTick, false, false,
       true},
      {"before a wait: drawn already in this tick", true, false, Wait::None, false, false, false},
      {"before a wait: a change in this tick", true, false, Wait::None, true, false, true},
      {"before a wait: the display has something due", true, false, Wait::None, false, true, true},
      {"before a wait: a tick later, nothing new (a resize is seen)", true, true, Wait::None,
       false, false, true},
  };
  for (const Case& c : cases) {
    testing::FakeClock clock{{2026, 12, 22, 10, 30, 0, 0}};
    testing::FakeDisplay display;
    LocalConsole console;
    console.display = &display;
    console.clock = &clock;
    ConsoleWrite(console, "shown");
    ConsoleFlush(console);
    if (c.wait == Wait::InAnEarlierTick) ConsoleWaitEnded(console, true);
    if (c.tickMoves) clock.AdvanceOneTick();
    if (c.wait == Wait::InThisTick) ConsoleWaitEnded(console, true);
    if (c.change) ConsoleWrite(console, "x");
    display.dueAtNextFlush = c.displayDue;
    const int before = display.flushes;
    if (c.beforeWait) {
      ConsoleFlushBeforeWait(console);
    } else {
      ConsoleFlushWhenDue(console);
    }
    EXPECT_EQ(display.flushes - before, c.flushes ? 1 : 0) << c.what;
  }
}

TEST_F(ConsoleInterpreter, WriteAtNeitherInterpretsNorMovesTheCursor) {
  testing::FakeDisplay display;
  console.display = &display;
  ConsoleWrite(console, "\x1b[2;2H");
  ConsoleWriteAt(console, "\x1b[1mA\r\n", 24, 78, 0x1F);
  EXPECT_EQ(console.row, 2);
  EXPECT_EQ(console.column, 2);
  EXPECT_EQ(console.attribute, 7);
  EXPECT_EQ(console.screen.At(24, 78), (Cell{27, 0x1F}));
  EXPECT_EQ(console.screen.At(25, 1), (Cell{'m', 0x1F}));
  EXPECT_EQ(console.screen.At(25, 4), (Cell{'\n', 0x1F}));
  EXPECT_EQ(display.flushes, 0);
}

TEST_F(ConsoleInterpreter, WriteAtStopsAtTheEndOfTheScreen) {
  const Screen before = console.screen;
  ConsoleWriteAt(console, std::string(500, '#'), 25, 75, 0x70);
  for (int column = 75; column <= 80; ++column)
    EXPECT_EQ(console.screen.At(25, column).character, '#');
  EXPECT_EQ(console.screen.At(25, 74), before.At(25, 74));
  ConsoleWriteAt(console, "x", 26, 1, 0x70);
  ConsoleWriteAt(console, "x", 0, 1, 0x70);
  ConsoleWriteAt(console, "x", 1, 81, 0x70);
  EXPECT_EQ(console.screen.At(1, 1), before.At(1, 1));
}

TEST_F(ConsoleInterpreter, SetWindowAcceptsOnlyWindowsOnTheScreen) {
  struct Case {
    int left, top, right, bottom;
    TextWindow expected;
  };
  const Case cases[] = {
      {10, 5, 20, 8, {10, 5, 20, 8}}, {1, 1, 80, 25, {1, 1, 80, 25}},
      {5, 5, 4, 8, {1, 1, 80, 25}},   {5, 5, 8, 4, {1, 1, 80, 25}},
      {1, 1, 81, 23, {1, 1, 80, 25}}, {1, 1, 80, 26, {1, 1, 80, 25}},
      {0, 1, 80, 23, {1, 1, 80, 25}}, {1, -3, 80, 23, {1, 1, 80, 25}},
  };
  for (const Case& c : cases) {
    ConsoleWrite(console, "\x1b[s");
    ConsoleSetWindow(console, c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(console.window.left, c.expected.left);
    EXPECT_EQ(console.window.top, c.expected.top);
    EXPECT_EQ(console.window.right, c.expected.right);
    EXPECT_EQ(console.window.bottom, c.expected.bottom);
    EXPECT_EQ(console.row, c.expected.top);
    EXPECT_EQ(console.column, c.expected.left);
    EXPECT_EQ(console.savedRow, c.expected.top);
    EXPECT_EQ(console.savedColumn, c.expected.left);
  }
}

TEST_F(ConsoleInterpreter, SmallWindowKeepsEverythingInside) {
  ConsoleSetWindow(console, 11, 6, 20, 8);
  ConsoleWrite(console, "abcdefghijklmno\r\n\x1b[99;99Hend\r\nmore\r\n" + Bytes({22, 8, 1, 1}) +
                            "T" + Bytes({22, 10, 0, 1, 1, 25, 80}));
  // Everything but the window is untouched, the window is blank again.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(TrimmedRow(console, row), "") << row;
  ConsoleWrite(console, "\x1b[2;3Hx\tX");
  EXPECT_EQ(console.screen.At(7, 13).character, 'x');
  EXPECT_EQ(console.screen.At(7, 16).character, 'X');
}

TEST_F(ConsoleInterpreter, ClearScreenBlanksEverythingButKeepsCursorAndAttribute) {
  ConsoleWriteAt(console, "status", 25, 1, 0x70);
  ConsoleWrite(console, "\x1b[1;32m\x1b[5;5Hx");
  ConsoleClearScreen(console);
  for (const Cell& cell : console.screen.cells) EXPECT_EQ(cell, (Cell{' ', 7}));
  EXPECT_EQ(console.row, 5);
  EXPECT_EQ(console.column, 6);
  EXPECT_EQ(console.attribute, 0x0A);
}

TEST_F(ConsoleInterpreter, ResetEndsAnySequenceInProgress) {
  ConsoleWrite(console, "\x1b[1;44m\x1b[12");
  ConsoleResetInterpreter(console);
  ConsoleWrite(console, "A");
  EXPECT_EQ(TrimmedRow(console, 1), "A");
  EXPECT_EQ(console.screen.At(1, 1).attribute, 7);
}

// One letter per cell's attribute, so that a screen reads as a picture.
std::string AttributeRow(const LocalConsole& console, int row, int length) {
  std::string letters;
  for (int column = 1; column <= length; ++column) {
    switch (console.screen.At(row, column).attribute) {
      case 0x07:
        letters += '.';
        break;
      case 0x1F:
        letters += 'W';
        break;  // bright white on blue
      case 0x0E:
        letters += 'Y';
        break;  // yellow
      case 0x03:
        letters += 'c';
        break;  // cyan
      case 0x0B:
        letters += 'C';
        break;  // bright cyan
      default:
        letters += '?';
        break;
    }
  }
  return letters;
}

TEST_F(ConsoleInterpreter, GoldenScreenOfMixedAnsiAndAvatar) {
  ConsoleWrite(console, "\x1b[1;37;44m Birthdays \x1b[0m\r\n" + Bytes({22, 1, 0x0E}) + "12" +
                            Bytes({22, 1, 0x03}) + " Ann" + Bytes({25, '.', 4}) + "\r\n" +
                            "\x1b[1;33m 3\x1b[0;36m Bob\x1b[3;20H\x1b[1m*");
  EXPECT_EQ(TrimmedRow(console, 1), " Birthdays");
  EXPECT_EQ(AttributeRow(console, 1, 12), "WWWWWWWWWWW.");
  EXPECT_EQ(TrimmedRow(console, 2), "12 Ann....");
  EXPECT_EQ(AttributeRow(console, 2, 11), "YYcccccccc.");
  EXPECT_EQ(TrimmedRow(console, 3), " 3 Bob             *");
  EXPECT_EQ(AttributeRow(console, 3, 21), "YYcccc.............C.");
}

}  // namespace
}  // namespace novra
