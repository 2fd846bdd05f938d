#include <gtest/gtest.h>

#include "support/door_harness.h"

namespace novra::testing {
namespace {

TEST(DoorOpen, PortZeroIsLocalModeWithoutAnyLine) {
  DoorFixture door(DoorLine{.comPort = "0"});
  door.fake.lines.inheritedPresent = true;
  door.Open(0);
  EXPECT_EQ(door.commSelect, -1);
  EXPECT_EQ(door.state.door.LocalMode, 1);
  EXPECT_FALSE(door.Caller().open);
  EXPECT_EQ(door.state.door.Messages[msg::BaudLine], "2400 BAUD,N,8,1");
}

// The inherited line answers as a FOSSIL does, with its signature in the
// IRQ; a serial device leaves the IRQ as the command line gave it.
TEST(DoorOpen, TheInheritedLineHandsBackItsSignatureThroughTheIrq) {
  DoorFixture inherited(DoorLine{.comPort = "2"});
  inherited.Open(0, 2, 5);
  ASSERT_TRUE(inherited.Caller().inherited);
  EXPECT_EQ(inherited.irq, 0x1954);
  DoorFixture serial(DoorLine{.comPort = "2"});
  serial.Open(1, 2, 5);
  ASSERT_FALSE(serial.Caller().inherited);
  EXPECT_EQ(serial.irq, 5);
}

struct LineChoiceCase {
  std::string name;
  std::string comPort;
  std::int16_t commSelectIn;
  bool inheritedPresent;
  int handshake;
  std::int16_t commSelectOut;
  bool inherited;
  std::string statusLink;
};

class DoorOpenLineTest : public ::testing::TestWithParam<LineChoiceCase> {};

TEST_P(DoorOpenLineTest, ChoosesTheLine) {
  const LineChoiceCase& c = GetParam();
  DoorFixture door(DoorLine{.comPort = c.comPort});
  door.fake.lines.inheritedPresent = c.inheritedPresent;
  door.Open(c.commSelectIn, c.handshake);
  EXPECT_EQ(door.commSelect, c.commSelectOut);
  EXPECT_EQ(door.state.door.LocalMode, 0);
  EXPECT_TRUE(door.Caller().open);
  EXPECT_EQ(door.Caller().inherited, c.inherited);
  EXPECT_EQ(door.Caller().handshake, c.handshake);
  if (!c.inherited) {
    EXPECT_EQ(door.Caller().port, std::stoi(c.comPort));
  }
  EXPECT_EQ(door.Text(25, 42, 30), (c.statusLink + std::string(30, ' ')).substr(0, 30));
  // The table the start-up built is not touched: the suffix is the copy's.
  EXPECT_EQ(door.state.DoorMessages[msg::BaudLine], "2400 BAUD,N,8,1");
}

INSTANTIATE_TEST_SUITE_P(Choices, DoorOpenLineTest,
                         ::testing::Values(LineChoiceCase{"InheritedWhenPresent", "2", 0, true, 2,
                                                          0, true, "2400 BAUD,N,8,1 (Fossil)"},
                                           LineChoiceCase{"SerialWhenNoInheritedLine", "2", 0,
                                                          false, 2, 1, false, "2400 BAUD,N,8,1"},
                                           LineChoiceCase{"SerialWhenOptionsGiven", "1", 1, true, 1,
                                                          1, false, "2400 BAUD,N,8,1"}),
                         [](const auto& info) { return info.param.name; });

// Not a caller who hung up: the failure and its reason go on to the trap.
TEST(DoorOpen, ASerialDeviceThatWillNotOpenIsAFailureWithItsReason) {
  RecordingDisplay display;
  DoorFixture door(DoorLine{}, nullptr, &display);
  door.fake.lines.inheritedPresent = false;
  door.fake.lines.serialOpens = false;
  try {
    door.Open(0);
    FAIL() << "the open did not fail";
  } catch (const DoorError& failure) {
    EXPECT_EQ(failure.Code(), ErrorNumber(ErrorCode::DeviceUnavailable));
    EXPECT_STREQ(failure.what(), "open /dev/ttyS0: No such file or directory");
  }
  EXPECT_FALSE(display.Showed("No Carrier, Communication Lost.", 24));
}

TEST(DoorOpen, ChoosesMonochromeByTheDisplayClass) {
  for (const auto& [displayClass, monochrome] :
       std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, false}, {6, false}}) {
    DoorFixture door;
    door.fake.display.displayClass = displayClass;
    door.Open();
    EXPECT_EQ(door.state.console.monochrome, monochrome) << "class " << displayClass;
  }
}

TEST(DoorOpen, LeavesAClearedScreenTheClockAndTheWindow) {
  DoorFixture door(DoorLine{.graphics = "2", .minutes = "30"});
  ConsoleWriteAt(door.state.console, std::string(80, '#'), 10, 1, 0x4F);
  door.state.console.attribute = 0x4F;
  door.Open();
  EXPECT_EQ(door.Row(10), std::string(80, ' '));
  EXPECT_EQ(door.state.door.GraphicsMode, 2);
  EXPECT_EQ(door.state.door.TimeLimitSeconds, 1800);
  EXPECT_EQ(door.state.door.StartSecond, door.Clock() - 1);
  EXPECT_EQ(door.state.console.window.bottom, 23);
  EXPECT_EQ(door.state.console.row, 1);
  EXPECT_EQ(door.state.console.column, 1);
  // The caller's screen is cleared last.
  EXPECT_EQ(door.Sent(), "\f");
}

// A call of two minutes or less is warned as the door opens, when the
// status rows are first drawn: just before the first clear screen, which
// wipes the warning again. Kept as it stands.
TEST(DoorOpen, ALowTimeWarningComesJustBeforeTheFirstClearScreen) {
  for (const char* minutes : {"1", "2"}) {
    DoorFixture door(DoorLine{.minutes = minutes});
    door.Open();
    const std::string warning = "\a\r\n" + door.state.door.Messages[msg::MsgTimeWarning] + "\r\n";
    EXPECT_EQ(door.Sent(), warning + "\x1b[0m\x1b[2J\x1b[H") << minutes << " minutes";
    EXPECT_TRUE(door.state.door.TimeWarned);
  }
  DoorFixture door(DoorLine{.minutes = "3"});
  door.Open();
  EXPECT_EQ(door.Sent(), "\x1b[0m\x1b[2J\x1b[H");
}

TEST(DoorOpen, AnAltKeyAlreadyHeldTakesEffect) {
  DoorFixture door;
  door.fake.keyboard.PressAlt(45);  // Alt-X
  EXPECT_TRUE(DoorFixture::Ends([&] { door.Open(); }));
  EXPECT_TRUE(door.Caller().closed);
}

TEST(DoorClose, LocalModeClearsTheScreenAndReleasesNothing) {
  DoorFixture door(DoorLine{.comPort = "0"});
  door.Open();
  DoorPrint(door.state, "text");
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorClose(door.state); }));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(door.Row(row), std::string(80, ' '));
  EXPECT_EQ(door.LocalScreen().cursorRow, 1);
  EXPECT_EQ(door.LocalScreen().cursorColumn, 1);
  EXPECT_EQ(door.fake.display.last.cells, door.LocalScreen().cells);  // shown before the end
  EXPECT_FALSE(door.Caller().closed);
}

TEST(DoorClose, OnALineResetsColoursShowsTheNoticeAndKeepsDtr) {
  DoorFixture door;
  door.Open();
  door.Sent().clear();
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorClose(door.state); }));
  EXPECT_EQ(door.Sent(), "\x1b[0m");
  EXPECT_EQ(door.Text(25, 29, 21), "  Returning to BBS...");
  EXPECT_TRUE(door.Caller().closed);
  EXPECT_TRUE(door.Caller().dtrChanges.empty());
  EXPECT_TRUE(door.Caller().dtr);
}

// A graphics number below 0 is an ASCII caller to the end: no reset either.
TEST(DoorClose, AnAsciiCallerGetsNothingBeforeTheNotice) {
  for (const char* graphics : {"0", "-1"}) {
    DoorFixture door(DoorLine{.graphics = graphics});
    door.Open();
    door.Sent().clear();
    DoorPrint(door.state, "x");
    EXPECT_TRUE(DoorFixture::Ends([&] { DoorClose(door.state); }));
    EXPECT_EQ(door.Sent(), "x") << graphics;
    EXPECT_EQ(door.Text(25, 29, 21), "  Returning to BBS...");
    EXPECT_TRUE(door.Caller().closed);
  }
}

}  // namespace
}  // namespace novra::testing
