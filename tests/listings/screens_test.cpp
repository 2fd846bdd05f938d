#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "errors/door_error.h"
#include "listings/host_base_files.h"
#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "listings/screen_fixture.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

// The users of the small fixtures: four born in December (today's month on
// the fake clock), one of them with a name of more than 20 characters, and
// two of other months.
std::vector<TestUser> FourDecemberUsers() {
  return {{"Mary Johnson", "12-24-71"}, {"Christopher Van Der Berg", "12-03-58"},
          {"Ruth Scott", "06-11-80"},   {"Edward King", "12-24-66"},
          {"Ann Lee", "12-01-99"},      {"Paul Baker", "01-30-45"}};
}

struct ScreenCase {
  const char* name;
  std::function<void(OpenDoorHarness&)> show;
};

const std::vector<ScreenCase>& ScreenCases() {
  static const std::vector<ScreenCase> cases = {
      {"header",
       [](OpenDoorHarness& h) {
         h.state.listings.UserCount = 0;
         ShowScreenHeader(h.state);
       }},
      {"listing4",
       [](OpenDoorHarness& h) {
         h.WriteUserBase(UserBase(FourDecemberUsers()));
         h.state.listings.UserCount = CountUsers(h.state);
         EXPECT_EQ(ShowMonthListing(h.state, true), NextScreen::MainMenu);
       }},
      {"not_found",
       [](OpenDoorHarness& h) {
         h.WriteUserBase(UserBase(FourDecemberUsers()));
         h.state.listings.UserCount = CountUsers(h.state);
         h.state.listings.SelectedMonth = "02";
         ShowMonthListing(h.state, false);
       }},
      {"listing37",
       [](OpenDoorHarness& h) {
         h.WriteUserBase(UserBase(NumberedUsers(37)));
         h.state.listings.UserCount = CountUsers(h.state);
         h.fake.keyboard.Type(" ");
         ShowMonthListing(h.state, true);
       }},
      {"listing140",
       [](OpenDoorHarness& h) {
         h.WriteUserBase(UserBase(NumberedUsers(140)));
         h.state.listings.UserCount = CountUsers(h.state);
         h.fake.keyboard.Type("   ");
         ShowMonthListing(h.state, true);
       }},
      {"statistics",
       [](OpenDoorHarness& h) {
         h.WriteUserBase(UserBase(FourDecemberUsers()));
         h.state.listings.UserCount = CountUsers(h.state);
         h.fake.keyboard.Type(" ");
         EXPECT_EQ(ShowStatistics(h.state), NextScreen::MonthListingToday);
       }},
  };
  return cases;
}

class ScreenFixtureTest : public ::testing::TestWithParam<std::tuple<std::size_t, Graphics>> {};

// The caller's bytes, compared with the stored fixture of the screen and mode.
TEST_P(ScreenFixtureTest, CallerGetsTheStoredBytes) {
  const auto& screen = ScreenCases()[std::get<0>(GetParam())];
  const Graphics mode = std::get<1>(GetParam());
  OpenDoorHarness h(mode);
  screen.show(h);
  const std::string name = std::string(screen.name) + "_" + GraphicsName(mode);
  EXPECT_EQ(EncodeFixture(h.Sent()), EncodeFixture(ExpectedFixture(name, h.Sent()))) << name;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFixtureTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 6),
                                            ::testing::Values(Graphics::Ascii, Graphics::Ansi,
                                                              Graphics::Avatar)),
                         [](const auto& info) {
                           return std::string(ScreenCases()[std::get<0>(info.param)].name) + "_" +
                                  GraphicsName(std::get<1>(info.param));
                         });

// The 25 columns of entry k (0, 1, 2) of a list row on the local screen.
std::string EntryAt(const OpenDoorHarness& h, int row, int k) {
  return ScreenText(h.state.console.screen, row, 6 + 25 * k, 25);
}

std::vector<std::string> ListedNames(const std::string& sent) {
  // Every name follows AnsiWhite after a day text and " - ".
  std::vector<std::string> names;
  const std::string marker = " - \x1b[37m";
  for (std::size_t at = sent.find(marker); at != std::string::npos;
       at = sent.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    std::size_t end = start;
    while (end < sent.size() && sent[end] != ' ' && sent[end] != '\x1b' && sent[end] != '\r') {
      ++end;
    }
    names.push_back(sent.substr(start, end - start));
  }
  return names;
}

TEST(MonthListing, FourEntriesGiveTwoRowsAndTheEmptyPositionsHaveNoDayText) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(FourDecemberUsers()));
  ShowMonthListing(h.state, true);
  EXPECT_EQ(EntryAt(h, 8, 0), "01 - Ann Lee             ");
  EXPECT_EQ(EntryAt(h, 8, 1), "03 - Christopher Van Der ");
  EXPECT_EQ(EntryAt(h, 8, 2), "Berg24 - Mary Johnson    ");
  EXPECT_EQ(EntryAt(h, 9, 0), "24 - Edward King         ");
  EXPECT_EQ(EntryAt(h, 9, 1), std::string(25, ' '));
  EXPECT_EQ(EntryAt(h, 9, 2), std::string(25, ' '));
  EXPECT_NE(h.Sent().find("     \x1b[32m24\x1b[34m - \x1b[37mEdward King"
                          "         \x1b[32m\x1b[37m" +
                          std::string(20, ' ') + "\x1b[32m\x1b[37m\r\n"),
            std::string::npos);
}

// Equal days keep the file order; "05" and "5 " are both 5; a blank day is 0.
TEST(MonthListing, EntriesSortByTheValueOfTheirDayKeepingFileOrder) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase({{"SevenA", "12-07-70"},
                            {"FiveB", "12-5 -70"},
                            {"ThreeC", "12-03-70"},
                            {"SevenD", "12-07-70"},
                            {"FiveE", "12-05-70"},
                            {"BlankF", "12-  -70"},
                            {"OneG", "12-01-70"},
                            {"FiveH", "12-5 -70"},
                            {"NotDec", "11-01-70"},
                            {"NotDecEither", "1--01-70"}}));
  ShowMonthListing(h.state, true);
  EXPECT_EQ(ListedNames(h.Sent()),
            (std::vector<std::string>{"BlankF", "OneG", "ThreeC", "FiveB", "FiveE", "FiveH",
                                      "SevenA", "SevenD"}));
}

struct DayOrderCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> users;  // name, day
  std::vector<std::string> listed;
};

void PrintTo(const DayOrderCase& c, std::ostream* out) {
  *out << c.what;
}

class DayOrderTest : public ::testing::TestWithParam<DayOrderCase> {};

// Whole days up to 31 and any other day value sort alike: by value, ties in
// file order, whichever day in the list is odd.
TEST_P(DayOrderTest, EntriesSortByDayValueWithTiesInFileOrder) {
  const DayOrderCase& c = GetParam();
  std::vector<TestUser> users;
  for (const auto& [name, day] : c.users) users.push_back({name, "12-" + day + "-70"});
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(users));
  ShowMonthListing(h.state, true);
  EXPECT_EQ(ListedNames(h.Sent()), c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    MonthListing, DayOrderTest,
    ::testing::Values(
        DayOrderCase{"whole days, last to first",
                     {{"A31", "31"}, {"B00", "00"}, {"C15", "15"}, {"D31", "31"}, {"E01", "01"}},
                     {"B00", "E01", "C15", "A31", "D31"}},
        DayOrderCase{"a day past 31",
                     {{"A32", "32"}, {"B31", "31"}, {"C99", "99"}, {"D02", "02"}, {"E32", "32"}},
                     {"D02", "B31", "A32", "E32", "C99"}},
        DayOrderCase{"a negative day",
                     {{"A05", "05"}, {"Bm1", "-1"}, {"C00", "00"}, {"Dm9", "-9"}, {"Em1", "-1"}},
                     {"Dm9", "Bm1", "Em1", "C00", "A05"}},
        DayOrderCase{"a fraction and a minus zero",
                     {{"A01", "01"}, {"Bp5", ".5"}, {"Cm0", "-0"}, {"D1p", "1."}, {"E00", "00"}},
                     {"Cm0", "E00", "Bp5", "A01", "D1p"}},
        DayOrderCase{"signs and text",
                     {{"Ap3", "+3"}, {"Bx", "xx"}, {"C03", "03"}, {"D3x", "3x"}, {"Em", "- "}},
                     {"Bx", "Em", "Ap3", "C03", "D3x"}},
        // The value is the stored day's: a NUL is no leading blank.
        DayOrderCase{"a NUL before a digit",
                     {{"A03", "03"}, {"Bn5", std::string(1, '\0') + "5"}, {"C01", "01"}},
                     {"Bn5", "C01", "A03"}}));

TEST(MonthListing, ANameOfTwentyOrMoreCharactersRunsIntoTheNextDay) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase({{"Abcdefghijklmnopqrst", "12-01-70"},
                            {"Abcdefghijklmnopqrstuvw", "12-02-70"},
                            {"Last", "12-03-70"}}));
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("Abcdefghijklmnopqrst\x1b[32m02"), std::string::npos);
  EXPECT_NE(h.Sent().find("Abcdefghijklmnopqrstuvw\x1b[32m03"), std::string::npos);
  EXPECT_EQ(ScreenText(h.state.console.screen, 8, 6, 58),
            "01 - Abcdefghijklmnopqrst02 - Abcdefghijklmnopqrstuvw03 - ");
}

struct BreakCase {
  int users;
  std::vector<int> breaksBefore;  // entry numbers that start a new page
};

void PrintTo(const BreakCase& c, std::ostream* out) {
  *out << c.users << " entries";
}

class PageBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(PageBreakTest, GraphicsScreensBreakBeforeEntries37And73And109) {
  const BreakCase c = GetParam();
  for (const Graphics mode : {Graphics::Ansi, Graphics::Avatar, Graphics::Ascii}) {
    OpenDoorHarness h(mode);
    h.WriteUserBase(UserBase(NumberedUsers(c.users)));
    h.fake.keyboard.Type("    ");
    ShowMonthListing(h.state, true);
    const std::string& sent = h.Sent();
    const std::size_t shown = std::min(c.users, 130);
    const std::vector<int> breaks = mode == Graphics::Ascii ? std::vector<int>{} : c.breaksBefore;
    EXPECT_EQ(CountOf(sent, "Press a key to continue"), breaks.size()) << GraphicsName(mode);
    const std::vector<std::string> prompts = {" Press a key to continue /*\\ Page # 1",
                                              " Press a key to continue /*\\ Page #2",
                                              " Press a key to continue /*\\ Page #3"};
    for (std::size_t b = 0; b < breaks.size(); ++b) {
      const std::size_t prompt = sent.find(prompts[b]);
      ASSERT_NE(prompt, std::string::npos) << prompts[b];
      char before[16];
      char after[16];
      std::snprintf(before, sizeof before, "U%03d", breaks[b] - 1);
      std::snprintf(after, sizeof after, "U%03d", breaks[b]);
      EXPECT_LT(sent.find(before), prompt) << before;
      EXPECT_GT(sent.find(after), prompt) << after;
    }
    for (std::size_t i = 1; i <= shown; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "U%03zu", i);
      EXPECT_EQ(CountOf(sent, name), 1u) << name;
    }
    // Three entries a row: the line ends between the heading and the footer
    // are the empty line, the rows, one per page break and the footer's line.
    const std::size_t heading = sent.find("December\r\n");
    const std::size_t footer = sent.find("H A P P Y");
    ASSERT_LT(heading, footer);
    EXPECT_EQ(CountOf(sent.substr(heading, footer - heading), "\r\n"),
              1 + 1 + (shown + 2) / 3 + breaks.size() + 1)
        << GraphicsName(mode);
    EXPECT_EQ(CountOf(sent, "H A P P Y"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PageBreakTest,
                         ::testing::Values(BreakCase{36, {}}, BreakCase{37, {37}},
                                           BreakCase{72, {37}}, BreakCase{73, {37, 73}},
                                           BreakCase{130, {37, 73, 109}}));

// Past 130 matches the last entry holds the file's last match.
TEST(MonthListing, MoreThan130MatchesKeep129AndTheLastOfTheFile) {
  OpenDoorHarness h(Graphics::Ascii);
  std::vector<TestUser> users;
  for (int i = 1; i <= 140; ++i) users.push_back({"U" + std::to_string(1000 + i), "12-10-70"});
  h.WriteUserBase(UserBase(users));
  ShowMonthListing(h.state, true);
  const std::string& sent = h.Sent();
  EXPECT_NE(sent.find("U1129"), std::string::npos);
  EXPECT_NE(sent.find("10 - U1140"), std::string::npos);
  for (int i = 1130; i <= 1139; ++i)
    EXPECT_EQ(sent.find("U" + std::to_string(i)), std::string::npos);
  EXPECT_LT(sent.find("U1129"), sent.find("U1140"));
}

TEST(MonthListing, TheGatheringKeepsTheFirst130MatchesAndTheLastOfTheFile) {
  OpenDoorHarness h(Graphics::Ascii);
  std::vector<TestUser> users;
  for (int i = 1; i <= 140; ++i) {
    users.push_back({"U" + std::to_string(1000 + i), "12-10-70"});
    users.push_back({"N" + std::to_string(1000 + i), "11-10-70"});
  }
  h.WriteUserBase(UserBase(users));
  const MonthMatches matches = GatherMonthMatches(h.state, "12");
  ASSERT_EQ(matches.first.size(), 130U);
  EXPECT_EQ(matches.first.front().name, "U1001");
  EXPECT_EQ(matches.first.back().name, "U1130");
  EXPECT_EQ(matches.first.back().day, "10");
  ASSERT_TRUE(matches.last.has_value());
  EXPECT_EQ(matches.last->name, "U1140");

  const MonthMatches few = GatherMonthMatches(h.state, "11");
  EXPECT_EQ(few.first.size(), 130U);
  EXPECT_EQ(GatherMonthMatches(h.state, "1").first.size(), 0U);
  EXPECT_EQ(GatherMonthMatches(h.state, "121").first.size(), 0U);
}

// A day's number is read as the door reads numbers: a sign and a fraction
// count, and a day of letters is 0.
TEST(MonthListing, DayNumbersTakeSignsAndFractions) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase({{"Fifteen", "12-15-70"},
                            {"Half", "12-.5-70"},
                            {"Letters", "12-xy-70"},
                            {"Minus", "12--3-70"},
                            {"Zero", "12-00-70"}}));
  ShowMonthListing(h.state, true);
  EXPECT_EQ(ListedNames(h.Sent()),
            (std::vector<std::string>{"Minus", "Letters", "Zero", "Half", "Fifteen"}));
}

TEST(MonthListing, EveryListingShowsOnlyItsOwnEntries) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(6)));
  ShowMonthListing(h.state, true);
  h.WriteUserBase(UserBase(NumberedUsers(4)));
  h.ClearSent();
  ShowMonthListing(h.state, true);
  EXPECT_EQ(h.Sent().find("U005"), std::string::npos);
  EXPECT_EQ(EntryAt(h, 9, 1), std::string(25, ' '));
}

TEST(MonthListing, NobodyBornInTheMonthGivesTheNotFoundText) {
  OpenDoorHarness h(Graphics::Ascii);
  h.WriteUserBase(UserBase(FourDecemberUsers()));
  h.state.listings.SelectedMonth = "02";
  ShowMonthListing(h.state, false);
  EXPECT_NE(h.Sent().find("\r\nI can't find any users, in the data base, who were born in "
                          "February.\r\n"),
            std::string::npos);
  EXPECT_EQ(h.Sent().find("H A P P Y"), std::string::npos);
}

TEST(MonthListing, TheGreetingNamesAnEmptyBbsInLocalMode) {
  OpenDoorHarness h(Graphics::Avatar, true);
  h.WriteUserBase(UserBase(FourDecemberUsers()));
  ShowMonthListing(h.state, true);
  EXPECT_EQ(h.Sent(), "");  // local mode: nothing goes out
  bool found = false;
  for (int row = 1; row <= 23; ++row) {
    if (h.LocalRow(row).find("H A P P Y") != std::string::npos) {
      const std::string greeting = "  H A P P Y   B I R T H D A Y   to  You  from";
      EXPECT_EQ(h.LocalRow(row), greeting + std::string(80 - greeting.size(), ' '));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(MonthListing, TheGreetingEndsWithTwoBlanksAndTheColourWhenTheBbsHasNoName) {
  OpenDoorHarness h(Graphics::Ansi);
  h.state.BbsName = "";
  h.WriteUserBase(UserBase(FourDecemberUsers()));
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("You  from  \x1b[36m\r\n"), std::string::npos);
}

// Names and the BBS name are text: their control bytes are shown as "?" to
// both sides, so a name can neither send sequences to every caller's
// terminal nor make the local interpreter work for minutes.
// The caller's 25-row terminal, modelled by the door's own interpreter.
Screen CallersScreen(const std::string& sent) {
  LocalConsole caller;
  ConsoleSetWindow(caller, 1, 1, 80, 25);
  ConsoleWrite(caller, sent);
  return caller.screen;
}

// A last page of 12 rows ends its footer on row 23, the local window's last
// row: the sysop's screen must not scroll there, so that it shows what the
// caller sees.
TEST(MonthListing, TheSysopSeesTheListingAsTheCallerDoes) {
  for (const int users : {33, 34, 35, 36, 70, 72, 106, 108}) {
    for (const Graphics mode : {Graphics::Ansi, Graphics::Avatar}) {
      OpenDoorHarness h(mode);
      h.WriteUserBase(UserBase(NumberedUsers(users)));
      h.fake.keyboard.Type("   ");
      ShowMonthListing(h.state, true);
      const Screen caller = CallersScreen(h.Sent());
      for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(h.LocalRow(row), ScreenRow(caller, row))
            << users << " users, " << GraphicsName(mode) << ", row " << row;
      }
      EXPECT_EQ(h.LocalRow(1).substr(0, 2), "\xC9\xCD") << users << " users";
      EXPECT_EQ(h.state.console.row, 23);
    }
  }
}

TEST(MonthListing, ControlBytesInNamesAreShownAsQuestionMarks) {
  const std::string avatarBomb =
      "\x16\x19\x20\x16\x19\x1c\x19\x78\xff\x19\x78\xff\x19\x78\xff\x19\x78\xff\x19\x78\xff"
      "\x19\x78\xff\x19\x78\xff\x19\x78\xff\x19\x78\xff\x79\xff\xff";
  for (const Graphics mode : {Graphics::Ascii, Graphics::Ansi, Graphics::Avatar}) {
    OpenDoorHarness h(mode);
    h.state.BbsName = "MY\x1b[5mBBS\x7f";
    h.WriteUserBase(UserBase({{"\x1b[2J\x1b]0;x\x07"
                               "Al",
                               "12-01-70"},
                              {avatarBomb, "12-02-70"},
                              {"Jos\x82 M\x81ller\x01", "12-03-70"}}));
    ShowMonthListing(h.state, true);
    const std::string& sent = h.Sent();
    EXPECT_NE(sent.find("?[2J?]0;x?Al"), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(sent.find("?? ????x\xff?x\xff"), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(sent.find("Jos\x82 M\x81ller?"), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(sent.find("MY?[5mBBS?\r\n"), std::string::npos) << GraphicsName(mode);
    if (mode != Graphics::Avatar) {  // AVATAR's own commands carry such bytes
      EXPECT_EQ(sent.find_first_of("\x01\x07\x16\x19\x7f"), std::string::npos);
    }
    EXPECT_EQ(ScreenText(h.state.console.screen, 8, 1, 66),
              "     01 - ?[2J?]0;x?Al        02 - ?? ????x\xff?x\xff?x\xff?x\xff?x\xff?x\xff?x\xff"
              "?x\xff?");
  }
}

// A name whose length byte counts past its text is padded with NULs, which
// a DOS screen shows as blanks.
TEST(MonthListing, NulBytesInANameAreShownAsBlanks) {
  for (const Graphics mode : {Graphics::Ascii, Graphics::Ansi, Graphics::Avatar}) {
    OpenDoorHarness h(mode);
    h.WriteUserBase(UserRecordBytes("Bob", "12-01-70", 36) +
                    UserRecordBytes(std::string("A\0\x01Z", 4), "12-02-70"));
    ShowMonthListing(h.state, true);
    EXPECT_NE(h.Sent().find("Bob" + std::string(33, ' ')), std::string::npos) << GraphicsName(mode);
    EXPECT_NE(h.Sent().find("A ?Z"), std::string::npos) << GraphicsName(mode);
    EXPECT_EQ(h.Sent().find('\0'), std::string::npos) << GraphicsName(mode);
    EXPECT_EQ(ScreenText(h.state.console.screen, 8, 11, 36), "Bob" + std::string(33, ' '));
  }
}

// The day text is a user record's text too: a form feed in it must not
// clear either screen in the middle of the listing. The entries still sort
// by the value of the stored bytes.
TEST(MonthListing, ControlBytesInDayTextsAreShownAsStandIns) {
  for (const Graphics mode : {Graphics::Ascii, Graphics::Ansi, Graphics::Avatar}) {
    OpenDoorHarness h(mode);
    h.WriteUserBase(
        UserBase({{"Al", "12-2\f-70"}, {"Bo", "12-\f\f-70"}, {"Cy", std::string("12-1\0-70", 8)}}));
    ShowMonthListing(h.state, true);
    const std::string& sent = h.Sent();
    const std::size_t clears = mode == Graphics::Ansi ? 0 : 1;  // the header's own
    EXPECT_EQ(CountOf(sent, "\f"), clears) << GraphicsName(mode);
    EXPECT_EQ(sent.find('\0'), std::string::npos) << GraphicsName(mode);
    EXPECT_EQ(ScreenText(h.state.console.screen, 8, 1, 62),
              "     ?? - Bo                  1  - Cy                  2? - Al")
        << GraphicsName(mode);
  }
}

// A pass over a large base takes seconds: what the screen says before it
// ("Sorting") must be on both screens while it runs, and the screen after
// it follows in a write of its own.
TEST(ScreenHeader, WhatIsSaidBeforeAPassIsSentBeforeIt) {
  const std::vector<ScreenCase> passes = {
      {"listing", [](OpenDoorHarness& h) { ShowMonthListing(h.state, true); }},
      {"statistics", [](OpenDoorHarness& h) { ShowStatistics(h.state); }},
  };
  for (const ScreenCase& pass : passes) {
    for (const Graphics mode : {Graphics::Ascii, Graphics::Ansi, Graphics::Avatar}) {
      OpenDoorHarness h(mode);
      h.WriteUserBase(UserBase(FourDecemberUsers()));
      h.fake.keyboard.Type(" ");
      struct Write {
        std::string bytes;
        std::string sysopsRow6;  // as the sysop's screen showed it before this write
      };
      std::vector<Write> writes;
      h.Caller().gathers = true;
      h.Caller().whileFlushing = [&] {
        writes.push_back({h.Caller().gathered, ScreenRow(h.fake.display.last, 6)});
      };
      pass.show(h);
      DoorFlushOutput(h.state);
      const std::string name = std::string(pass.name) + " " + GraphicsName(mode);
      ASSERT_GE(writes.size(), 2u) << name;
      const std::string sorting = "  Sorting" + h.state.AnsiReset;
      EXPECT_EQ(writes[0].bytes.substr(writes[0].bytes.size() - sorting.size()), sorting) << name;
      EXPECT_EQ(writes[1].bytes.substr(0, 3), "\b \b") << name;
      EXPECT_EQ(writes[1].sysopsRow6.substr(0, 9), "  Sorting") << name;
    }
  }
}

// Counting may be a pass too: what waits goes out first.
// SUSERS.BBS is counted by its length: the header with its count and the
// blinking notice reach the caller before the pass reads a record, and a
// read error there goes to the trap with the notice on the screen.
TEST(ScreenHeader, TheNoticeReachesTheCallerBeforeThePass) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(3)));
  h.fake.files.Fail(FileOperation::Read, "SUSERS.BBS", ErrorCode::DeviceIoError);
  h.state.listings.UserCount = CountUsers(h.state);
  EXPECT_EQ(h.state.listings.UserCount, 3) << "no record read to count";
  h.Caller().gathers = true;
  EXPECT_EQ(DoorErrorCode([&] { ShowMonthListing(h.state, true); }), 57);
  const std::string& reached = h.Caller().fromDoor;
  EXPECT_NE(reached.find("Total Users found:\x1b[32m 3"), std::string::npos);
  const std::string notice = "\x1b[1m\x1b[5m\x1b[31m  Sorting\x1b[0m";
  ASSERT_GE(reached.size(), notice.size());
  EXPECT_EQ(reached.substr(reached.size() - notice.size()), notice) << "the last before the pass";
}

// A host's base is counted by the first header's pass: the clear screen and
// the title reach the caller first.
TEST(ScreenHeader, AHostsBaseIsCountedAfterTheTitle) {
  OpenDoorHarness h(Graphics::Ansi);
  h.dir.Write("user.tab", TabRecord("One", "", "19701205", "0"));
  h.fake.environment.Set("NOVRA_USER_BASE", "user.tab");
  h.state.listings.UserCount = CountUsers(h.state);
  h.fake.files.Fail(FileOperation::Read, "user.tab", ErrorCode::DeviceIoError);
  h.Caller().gathers = true;
  EXPECT_EQ(DoorErrorCode([&] { ShowMonthListing(h.state, true); }), 57);
  const std::string& reached = h.Caller().fromDoor;
  EXPECT_LT(reached.find("\x1b[2J"), reached.find("  NOVRA "));
  EXPECT_NE(reached.find("  NOVRA "), std::string::npos);
  EXPECT_EQ(reached.find("Total Users found"), std::string::npos);
}

TEST(ScreenHeader, TheUserCountIsTheStartUpCountWithItsLeadingBlank) {
  OpenDoorHarness h(Graphics::Ansi);
  h.WriteUserBase(UserBase(NumberedUsers(3)));
  h.state.listings.UserCount = CountUsers(h.state);
  h.WriteUserBase(UserBase(NumberedUsers(9)));  // grows during the call
  ShowMonthListing(h.state, true);
  EXPECT_EQ(h.LocalRow(4).substr(0, 23), "\xBA Total Users found: 3 ");
  EXPECT_NE(h.Sent().find("U009"), std::string::npos);
}

TEST(ScreenFurniture, DrawFramesWithNoRequestOnlyMovesToRow23) {
  OpenDoorHarness h(Graphics::Ansi);
  DrawFrames(h.state, {});
  EXPECT_EQ(h.Sent(), "\x1b[23;1H\x1b[0m");
}

TEST(ScreenFurniture, ClearListAreaBlanksRows8To20Only) {
  OpenDoorHarness h(Graphics::Avatar);
  for (int row = 1; row <= 23; ++row) {
    DoorGotoXY(h.state, row, 1);
    DoorPrint(h.state, std::string(79, 'x'));
  }
  h.ClearSent();
  ClearListArea(h.state);
  std::string expected = "\x1b[20;1H";
  for (int i = 0; i < 13; ++i) expected += i < 12 ? "\x1b[K\x1b[1A" : "\x1b[K";
  EXPECT_EQ(h.Sent(), expected);
  for (int row = 1; row <= 23; ++row) {
    const bool cleared = row >= 8 && row <= 20;
    EXPECT_EQ(h.LocalRow(row), cleared ? std::string(80, ' ') : std::string(79, 'x') + " ") << row;
  }
  EXPECT_EQ(h.state.console.row, 8);
  EXPECT_EQ(h.state.console.column, 1);
}

}  // namespace
}  // namespace novra::testing
