#include <gtest/gtest.h>

#include "support/door_harness.h"

namespace novra::testing {
namespace {

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Remaining time set exactly: the limit from now on.
void SetRemaining(DoorFixture& door, std::int32_t seconds) {
  door.state.door.TimeLimitSeconds = seconds;
  door.state.door.StartSecond = door.Clock();
}

TEST(StatusRows, LayoutCellByCellInTheStatusAttribute) {
  DoorFixture door;
  door.Open();
  std::string help = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
  help.resize(65, ' ');
  help += " (ANSI)  (DOS) ";
  EXPECT_EQ(door.Row(24), help);
  std::string row25 = " John Doe";
  row25.resize(41, ' ');
  row25 += "2400 BAUD,N,8,1 (Fossil)";
  row25.resize(71, ' ');
  row25 += " 45 min. ";
  EXPECT_EQ(door.Row(25), row25);
  for (int row = 24; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(door.LocalScreen().At(row, column).attribute, 27)
          << "row " << row << " column " << column;
    }
  }
}

TEST(StatusRows, LocalModeShowsItsLabelAndNeverTheSpeed) {
  DoorFixture door(DoorLine{.comPort = "0", .baudLine = "0 BAUD,N,8,1"});
  door.Open();
  EXPECT_EQ(door.Text(25, 42, 10), "Local Mode");
  EXPECT_EQ(door.Row(25).find("BAUD"), std::string::npos);
  DoorStatusUpdate(door.state, StatusUpdate::AllRows);
  EXPECT_EQ(door.Text(25, 42, 11), "Local Mode ");
}

TEST(StatusRows, LongTextsAreCutByTheNextField) {
  DoorFixture door(
      DoorLine{.callerName = "N" + std::string(49, 'n'), .baudLine = std::string(40, 'B')});
  door.Open();
  EXPECT_EQ(door.Text(25, 2, 40), "N" + std::string(39, 'n'));
  EXPECT_EQ(door.Text(25, 42, 30), std::string(30, 'B'));
  EXPECT_EQ(door.Text(25, 72, 9), " 45 min. ");
}

struct MinutesCase {
  std::int32_t remaining;
  std::string field;  // columns 72 to 80
};

class StatusMinutesTest : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(StatusMinutesTest, ShowsWholeMinutesPlusOne) {
  DoorFixture door;
  door.Open();
  ConsoleWriteAt(door.state.console, std::string(9, '#'), 25, 72, 27);
  SetRemaining(door, GetParam().remaining);
  DoorStatusUpdate(door.state, StatusUpdate::TimeOnly);
  EXPECT_EQ(door.Text(25, 72, 9), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, StatusMinutesTest,
    ::testing::Values(MinutesCase{3599, " 60 min. "}, MinutesCase{3600, " 61 min. "},
                      MinutesCase{2699, " 45 min. "}, MinutesCase{599, " 10 min. "},
                      MinutesCase{540, " 10 min. "}, MinutesCase{539, " 9 min. #"},
                      MinutesCase{121, " 3 min. #"},
                      // beyond 99 minutes the last blank is cut
                      MinutesCase{6000, " 101 min."}));

TEST(StatusMinutes, GoingFromTenToNineLeavesColumn80Blank) {
  DoorFixture door;
  door.Open();
  SetRemaining(door, 599);
  DoorStatusUpdate(door.state, StatusUpdate::TimeOnly);
  EXPECT_EQ(door.Text(25, 72, 9), " 10 min. ");
  door.fake.clock.AdvanceSeconds(60);
  DoorStatusUpdate(door.state, StatusUpdate::TimeOnly);
  EXPECT_EQ(door.Text(25, 72, 9), " 9 min.  ");
}

// The field is written again only when its minutes change, unless
// something has written over it meanwhile (a notice, a redraw, anything).
TEST(StatusMinutes, AFieldWrittenOverIsShownAgainAtTheNextPrint) {
  DoorFixture door;
  door.Open();
  SetRemaining(door, 599);
  DoorPrint(door.state, "x");
  ASSERT_EQ(door.Text(25, 72, 9), " 10 min. ");
  ConsoleWriteAt(door.state.console, "ABC", 25, 73, 0x1B);
  DoorPrint(door.state, "x");
  EXPECT_EQ(door.Text(25, 72, 9), " 10 min. ");
  // The same characters in another colour are written over too.
  ConsoleWriteAt(door.state.console, "10", 25, 73, 0x07);
  DoorPrint(door.state, "x");
  EXPECT_EQ(door.state.console.screen.At(25, 73).attribute,
            door.state.door.Settings[slot::StatusAttribute]);
}

TEST(StatusMinutes, ACallOpensShowingItsMinutes) {
  for (const std::string minutes : {"45", "10", "1"}) {
    DoorFixture door(DoorLine{.minutes = minutes});
    door.Open();
    EXPECT_EQ(door.Text(25, 72, 9), Padded(" " + minutes + " min. ").substr(0, 9));
  }
}

struct NoticeCase {
  int message;
  int column;
};

class StatusNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(StatusNoticeTest, CentredOnABlankRow25) {
  DoorFixture door;
  door.Open();
  const std::string row24 = door.Row(24);
  const std::string& text = door.state.door.Messages[GetParam().message];
  DoorStatusMessage(door.state, text);
  std::string expected(static_cast<std::size_t>(GetParam().column - 1), ' ');
  expected += text;
  EXPECT_EQ(door.Row(25), Padded(expected));
  EXPECT_EQ(door.LocalScreen().At(25, 1).attribute, 27);
  EXPECT_EQ(door.LocalScreen().At(25, 80).attribute, 27);
  EXPECT_EQ(door.Row(24), row24);
}

INSTANTIATE_TEST_SUITE_P(Notices, StatusNoticeTest,
                         ::testing::Values(NoticeCase{msg::MsgHangingUp, 33},
                                           NoticeCase{msg::MsgNoCarrier, 24},
                                           NoticeCase{msg::MsgReturning, 29}));

TEST(StatusRows, SwitchedOffTheyStayBlankButTheLimitHolds) {
  DoorFixture door;
  door.state.DoorSettings[slot::StatusLineOn] = 0;
  door.Open();
  EXPECT_EQ(door.Row(24), std::string(80, ' '));
  EXPECT_EQ(door.Row(25), std::string(80, ' '));
  SetRemaining(door, 0);
  EXPECT_TRUE(DoorFixture::Ends([&] { DoorStatusUpdate(door.state, StatusUpdate::TimeOnly); }));
  EXPECT_NE(door.Sent().find("Time Limit Exceeded"), std::string::npos);
}

}  // namespace
}  // namespace novra::testing
