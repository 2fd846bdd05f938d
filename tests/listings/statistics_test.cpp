/*
 * Checks the screen that ShowStatistics draws from a user base: users per birth month on the left,
 * sixty slots of users per birth year on the right. StatisticsScreen does its work in the
 * constructor, which writes the base, queues a key, runs the screen and keeps the returned next
 * screen; the tests then read finished rows through MonthRow and Year. The control byte test
 * drives OpenDoorHarness itself, because it repeats the run in three graphics modes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

// Every label is 19 characters long, so a month's count field starts at offset 19 of its row; the
// substr(19, n) checks below rely on that.
const std::vector<std::string> kLabels = {
    "Users born in Jan.:", "Users born in Feb.:", "Users born in Mar.:", "Users born in Apr.:",
    "Users born in May.:", "Users born in Jun.:", "Users born in Jul.:", "Users born in Aug.:",
    "Users born in Sep.:", "Users born in Oct.:", "Users born in Nov.:", "Users born in Dec.:"};

// The statistics of a base on an ASCII screen, whose rows keep the "|".
struct StatisticsScreen {
  explicit StatisticsScreen(const std::string& base) : h(Graphics::Ascii) {
    h.WriteUserBase(base);
    // The key is queued before the call because the screen ends by asking for one, and nobody is
    // there to press it later.
    h.fake.keyboard.Type(" ");
    next = ShowStatistics(h.state);
  }
  std::string MonthRow(int m) const { return h.LocalRow(7 + m); }
  // Year entry of slot k (1 to 60), 10 columns.
  std::string Year(int k) const {
    // Slots run down twelve rows and then move ten columns right: slot 14 is row 9, column 41, and
    // slot 60 is row 19, column 71.
    const int row = 8 + (k - 1) % 12;
    const int column = 31 + 10 * ((k - 1) / 12);
    return ScreenText(h.state.console.screen, row, column, 10);
  }
  OpenDoorHarness h;
  NextScreen next;
};

TEST(Statistics, AnEmptyBaseShowsZerosAndSixtyNA) {
  StatisticsScreen s("");
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(s.MonthRow(m), kLabels[static_cast<std::size_t>(m - 1)] +
                                 " 0       | NA - 0    NA - 0    NA - 0    NA - 0    NA - 0" +
                                 std::string(4, ' '));
  }
  // The heads follow the two blanks left of the notice.
  EXPECT_EQ(s.h.LocalRow(6), std::string(30, ' ') +
                                 "Year-#    Year-#    Year-#    Year-#    Year-#" +
                                 std::string(4, ' '));
  const std::string totals = " Total Users by month         Total Users by year";
  EXPECT_EQ(s.h.LocalRow(21).substr(0, totals.size()), totals);
  EXPECT_EQ(s.h.LocalRow(23).substr(0, 32), "  *  press a key to continue  * ");
  EXPECT_EQ(s.next, NextScreen::MonthListingToday);
}

TEST(Statistics, YearsGoHighestFirstAndYearsBelowOneReadNA) {
  StatisticsScreen s(UserBase({{"A", "05-17-45"},
                               {"B", "01-01-00"},
                               {"C", "02-02-99"},
                               {"D", "03-03-00"},
                               {"E", "1--03-67"}}));
  EXPECT_EQ(s.Year(1), "99 - 1    ");
  EXPECT_EQ(s.Year(2), "67 - 1    ");
  EXPECT_EQ(s.Year(3), "45 - 1    ");
  // B and D share the year text "00", so they share one slot, placed after the real years.
  EXPECT_EQ(s.Year(4), "NA - 2    ");
  for (int k = 5; k <= 60; ++k) EXPECT_EQ(s.Year(k).substr(0, 6), "NA - 0") << k;
  // "1-" counts as January, like "01".
  EXPECT_EQ(s.MonthRow(1).substr(19, 3), " 2 ");
  EXPECT_EQ(s.MonthRow(5).substr(19, 3), " 1 ");
}

// A month text counts by its numeric value, however often it comes: "05",
// " 5", "5." and "5 " are May; "13", "00", "-5" and letters are no month.
TEST(Statistics, MonthTextsCountByTheirValueEveryTime) {
  std::vector<TestUser> users;
  for (int round = 0; round < 3; ++round) {
    for (const char* month : {"05", " 5", "5.", "5 ", "13", "00", "ab", "-5", "12", "1 "}) {
      users.push_back({"U", std::string(month) + "-17-70"});
    }
  }
  // The explicit length keeps the text whole; without it the string would end at the leading NUL
  // and be empty.
  users.push_back({"U", std::string("\0\0-17-70", 8)});
  StatisticsScreen s(UserBase(users));
  // Four of the ten texts mean May, times three rounds. The blank after the number proves that no
  // further digit follows.
  EXPECT_EQ(s.MonthRow(5).substr(19, 4), " 12 ");
  EXPECT_EQ(s.MonthRow(12).substr(19, 3), " 3 ");
  EXPECT_EQ(s.MonthRow(1).substr(19, 3), " 3 ");
  for (int m : {2, 3, 4, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(s.MonthRow(m).substr(19, 3), " 0 ") << m;
  // The year counts even when the month is invalid: 3 * 10 users plus the one with the NUL month
  // make 31.
  EXPECT_EQ(s.Year(1), "70 - 31   ");
}

TEST(Statistics, DifferentNonNumericYearTextsKeepTheirOwnSlots) {
  StatisticsScreen s(UserBase({{"A", "05-17-  "},
                               {"B", std::string("05-17-\0\0", 8)},
                               {"C", "05-17-  "},
                               {"D", std::string("05-17-\0\0", 8)},
                               {"E", std::string("05-17-\0\0", 8)},
                               {"F", "05-17-70"}}));
  EXPECT_EQ(s.Year(1), "70 - 1    ");
  // The two blank texts and the three NUL texts both read NA, yet their counts stay apart instead
  // of merging into 5.
  EXPECT_EQ(s.Year(2), "NA - 2    ");
  EXPECT_EQ(s.Year(3), "NA - 3    ");
  EXPECT_EQ(s.Year(4), "NA - 0    ");
  EXPECT_EQ(s.MonthRow(5).substr(19, 3), " 6 ");
}

// A year text is a user record's text: its control bytes reach neither
// screen as commands, and a NUL shows as a blank.
TEST(Statistics, ControlBytesInYearTextsAreShownAsStandIns) {
  for (const Graphics mode : {Graphics::Ascii, Graphics::Ansi, Graphics::Avatar}) {
    OpenDoorHarness h(mode);
    h.WriteUserBase(
        UserBase({{"A", "05-17-9\f"}, {"B", std::string("05-17-8\0", 8)}, {"C", "05-17-7\x1b"}}));
    h.fake.keyboard.Type(" ");
    ShowStatistics(h.state);
    EXPECT_NE(h.Sent().find("9? -"), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(h.Sent().find("8  -"), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(h.Sent().find("7? -"), std::string::npos) << GraphicsName(mode);
    EXPECT_EQ(h.Sent().find('\0'), std::string::npos) << GraphicsName(mode);
    EXPECT_EQ(ScreenText(h.state.console.screen, 8, 31, 10), "9? - 1    ") << GraphicsName(mode);
  }
}

TEST(Statistics, PastSixtyDistinctYearsTheRestCountNowhere) {
  std::vector<TestUser> users;
  // The years fall from 99 to 30, so the first sixty users fill the slots down to 40 and the last
  // ten find none free.
  for (int i = 0; i < 70; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "03-03-%02d", 99 - i);
    users.push_back({"U", date});
  }
  StatisticsScreen s(UserBase(users));
  EXPECT_EQ(s.Year(1), "99 - 1    ");
  EXPECT_EQ(s.Year(60), "40 - 1    ");
  // Users without a year slot still count in their month.
  EXPECT_EQ(s.MonthRow(3).substr(19, 4), " 70 ");
}

class StatisticsWidthTest : public ::testing::TestWithParam<int> {};

// Counts up to four digits keep "|" in column 29 and every year column 10
// wide; a count of five digits still does, and stops nothing.
TEST_P(StatisticsWidthTest, ColumnsStayInPlace) {
  const int count = GetParam();
  std::vector<TestUser> users(static_cast<std::size_t>(count), TestUser{"U", "01-15-77"});
  // One user of another month and year gives a second filled slot to check beside the large count.
  users.push_back({"V", "02-15-66"});
  StatisticsScreen s(UserBase(users));
  const std::string number = std::to_string(count);
  for (int m = 1; m <= 12; ++m) {
    const std::string row = s.MonthRow(m);
    EXPECT_EQ(row.substr(28, 2), "| ") << m;
    for (int column : {31, 41, 51, 61, 71}) {
      const std::string text = row.substr(static_cast<std::size_t>(column - 1), 2);
      EXPECT_TRUE(text == "77" || text == "66" || text == "NA") << m << " " << column;
    }
  }
  EXPECT_EQ(s.MonthRow(1).substr(19, number.size() + 1), " " + number);
  // Five digits just fill the entry: "77 - 10000" is exactly ten characters.
  EXPECT_EQ(s.Year(1).substr(0, 5 + number.size()), "77 - " + number);
  EXPECT_EQ(s.Year(2), "66 - 1    ");
  EXPECT_EQ(s.next, NextScreen::MonthListingToday);
}

// The values sit on both sides of each step in the number of digits, where the padding has to
// change.
INSTANTIATE_TEST_SUITE_P(Counts, StatisticsWidthTest,
                         ::testing::Values(9, 10, 99, 100, 999, 1000, 9999, 10000));

}  // namespace
}  // namespace novra::testing
