#include <gtest/gtest.h>

#include <string>

#include "console/local_console.h"
#include "support/fake_platform.h"
#include "support/key_text.h"

namespace novra {
namespace {

class ConsoleServices : public ::testing::Test {
 protected:
  void SetUp() override {
    console.keyboard = &keyboard;
    console.display = &display;
    console.clock = &clock;
  }
  testing::FakeKeyboard keyboard;
  testing::FakeDisplay display;
  testing::FakeClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  LocalConsole console;
};

TEST_F(ConsoleServices, PollKeyGivesBytesAndScanCodes) {
  keyboard.Type("a\xe1");
  keyboard.PressAlt(45);
  keyboard.PressExtended(72);
  EXPECT_EQ(ConsolePollKey(console), ByteKey('a'));
  EXPECT_EQ(ConsolePollKey(console), ByteKey('\xe1'));  // code page 437 bytes stay bytes
  EXPECT_EQ(ConsolePollKey(console), ExtendedKey(45));
  EXPECT_EQ(ConsolePollKey(console), ExtendedKey(72));
  EXPECT_EQ(ConsolePollKey(console), std::nullopt);
}

TEST_F(ConsoleServices, PollKeyTakesTheKeyAndWaitingLeavesIt) {
  keyboard.Type("x");
  keyboard.PressExtended(59);
  EXPECT_TRUE(ConsoleKeyWaiting(console));
  EXPECT_TRUE(ConsoleKeyWaiting(console));
  EXPECT_EQ(testing::TextOf(ConsolePollKey(console)), "x");
  EXPECT_EQ(testing::TextOf(ConsolePollKey(console)), std::string("\0\x3b", 2));
  EXPECT_FALSE(ConsoleKeyWaiting(console));
  EXPECT_EQ(testing::TextOf(ConsolePollKey(console)), "");
}

TEST_F(ConsoleServices, AltKeyNextOnlyWhileAnAltKeyIsNext) {
  EXPECT_FALSE(ConsoleAltKeyNext(console));
  keyboard.Type("q");
  keyboard.PressAlt(35);
  EXPECT_FALSE(ConsoleAltKeyNext(console));
  ConsolePollKey(console);
  EXPECT_TRUE(ConsoleAltKeyNext(console));
  EXPECT_EQ(ConsolePollKey(console), ExtendedKey(35));
  EXPECT_FALSE(ConsoleAltKeyNext(console));
}

TEST_F(ConsoleServices, DisplayClassIsFixedAfterTheFirstCall) {
  display.displayClass = 1;
  EXPECT_EQ(ConsoleDetectDisplay(console), 1);
  display.displayClass = 6;
  EXPECT_EQ(ConsoleDetectDisplay(console), 1);
}

// The monochrome adapter's buffer holds the same cells: choosing it neither
// clears nor moves what is on the screen, and writes land where they did.
TEST_F(ConsoleServices, TheMonochromeBufferKeepsTheScreen) {
  ConsoleWrite(console, "\x1b[2;5Hbefore");
  const Screen before = console.screen;
  ConsoleSetVideoSegment(console, 0xB000);
  EXPECT_EQ(console.screen.cells, before.cells);
  ConsoleWrite(console, " after");
  EXPECT_EQ(testing::ScreenText(console.screen, 2, 5, 12), "before after");
}

TEST_F(ConsoleServices, TicksFollowTheClock) {
  const std::uint32_t start = TickCount(console);
  EXPECT_EQ(start, TicksOfDay(clock.Now()));
  EXPECT_NEAR(start, 10.5 * 3600 * 1193182.0 / 65536, 1.0);
  TickDelay(console, 18);
  EXPECT_EQ(TickCount(console), start + 18);
  TickDelay(console, -2);
  EXPECT_EQ(TickCount(console), start + 20);
  const auto waits = clock.WaitCount();
  TickDelay(console, 0);
  EXPECT_EQ(TickCount(console), start + 20);
  EXPECT_EQ(clock.WaitCount(), waits);
}

TEST(ConsoleWithoutBackends, AnswersSafely) {
  LocalConsole console;
  EXPECT_EQ(testing::TextOf(ConsolePollKey(console)), "");
  EXPECT_EQ(ConsolePollKey(console), std::nullopt);
  EXPECT_FALSE(ConsoleKeyWaiting(console));
  EXPECT_FALSE(ConsoleAltKeyNext(console));
  EXPECT_EQ(ConsoleDetectDisplay(console), 6);
  EXPECT_EQ(TickCount(console), 0u);
  TickDelay(console, 5);
  ConsoleWrite(console, "no display");
  EXPECT_EQ(console.screen.At(1, 1).character, 'n');
}

}  // namespace
}  // namespace novra
