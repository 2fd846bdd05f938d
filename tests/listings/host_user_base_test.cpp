#include "listings/host_user_base.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "listings/host_base_files.h"
#include "listings/user_bases/user_base_kinds.h"
#include "support/fake_platform.h"

namespace novra::testing {
namespace {

// Takes the length from the array itself, so the date needs no NUL at its end.
std::string Text(const BirthDateText& date) {
  return std::string(date.data(), date.size());
}

struct DateCase {
  std::string text;
  DateOrder order;
  std::string expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside DateCase.
// Without it a failure would show the case as raw bytes.
void PrintTo(const DateCase& c, std::ostream* out) {
  *out << '"' << c.text << '"' << " order " << static_cast<int>(c.order);
}

class SynchronetDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(SynchronetDateTest, ReadsAsMonthDayYear) {
  const DateCase c = GetParam();
  EXPECT_EQ(Text(SynchronetBirthDate(c.text, c.order)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SynchronetDateTest,
    ::testing::Values(
        DateCase{"19850315", DateOrder::MonthFirst, "03-15-85"},
        DateCase{"19850315", DateOrder::DayFirst, "03-15-85"},
        DateCase{"20000229", DateOrder::MonthFirst, "02-29-00"},
        DateCase{"19000229", DateOrder::MonthFirst, "02-29-00"},  // kept, as SUSERS.BBS would
        DateCase{"03/04/85", DateOrder::MonthFirst, "03-04-85"},
        DateCase{"03/04/85", DateOrder::DayFirst, "04-03-85"},
        DateCase{"03-04-85", DateOrder::DayFirst, "04-03-85"},
        DateCase{"15/03/85", DateOrder::MonthFirst, "03-15-85"},  // 15 cannot be a month
        DateCase{"03/15/85", DateOrder::DayFirst, "03-15-85"},
        DateCase{"85/03/15", DateOrder::MonthFirst, "03-15-85"},  // 85 cannot be a day
        DateCase{"02/30/85", DateOrder::MonthFirst, "        "},
        DateCase{"13/13/85", DateOrder::MonthFirst, "        "},
        DateCase{"00000000", DateOrder::MonthFirst, "        "},
        DateCase{"20231231", DateOrder::MonthFirst, "12-31-23"},
        DateCase{"19850015", DateOrder::MonthFirst, "        "},
        DateCase{"19851315", DateOrder::MonthFirst, "        "},
        DateCase{"19850300", DateOrder::MonthFirst, "        "},
        DateCase{"19850431", DateOrder::MonthFirst, "        "},
        DateCase{"19850132", DateOrder::MonthFirst, "        "},
        DateCase{"", DateOrder::MonthFirst, "        "},
        DateCase{"        ", DateOrder::MonthFirst, "        "},
        DateCase{"1985031", DateOrder::MonthFirst, "        "},
        // No day: the first of the month, as Synchronet's own birthday list
        // and logon greeting take it; the year first only where it must be.
        DateCase{"01/85", DateOrder::MonthFirst, "01-01-85"},
        DateCase{"01/85", DateOrder::DayFirst, "01-01-85"},
        DateCase{"03/04", DateOrder::MonthFirst, "03-01-04"},
        DateCase{"03/04", DateOrder::YearFirst, "04-01-03"},
        DateCase{"85/01", DateOrder::MonthFirst, "01-01-85"},
        DateCase{"12/1985", DateOrder::MonthFirst, "12-01-85"},
        DateCase{"00/85", DateOrder::MonthFirst, "        "},
        DateCase{"13/13", DateOrder::MonthFirst, "        "},
        DateCase{"01/", DateOrder::MonthFirst, "        "},
        DateCase{"01/85/", DateOrder::MonthFirst, "        "},
        DateCase{"03/04/85x", DateOrder::MonthFirst, "        "},
        DateCase{"ab/cd/ef", DateOrder::MonthFirst, "        "}));

struct IsoCase {
  std::string text;
  // The zone of the host's clock, east positive: -360 is six hours west of UTC.
  int utcOffsetMinutes;
  std::string expected;
};

// Divides by 60.0 so that part of an hour is kept: -330 prints as UTC-5.5.
void PrintTo(const IsoCase& c, std::ostream* out) {
  *out << '"' << c.text << "\" in UTC" << c.utcOffsetMinutes / 60.0;
}

class EnigmaDateTest : public ::testing::TestWithParam<IsoCase> {};

// The date the host shows: the moment in the host's own zone.
TEST_P(EnigmaDateTest, ReadsAsTheLocalDate) {
  const IsoCase c = GetParam();
  FakeClock clock;
  clock.utcOffsetMinutes = c.utcOffsetMinutes;
  EXPECT_EQ(Text(EnigmaBirthDate(c.text, clock)), c.expected);
}

// The moment is taken to UTC and then to the host's zone. Midnight at -06:00 is 06:00 UTC, which
// at -420 minutes is 23:00 on the 14th; 23:30 UTC on December 31 at +60 is already January 1,
// 1986. A text without a zone keeps its date as written, or 1985-03-15 at -360 would turn into the
// 14th. An hour of 25 or an offset of one digit makes the whole text no date.
INSTANTIATE_TEST_SUITE_P(
    Forms, EnigmaDateTest,
    ::testing::Values(IsoCase{"1985-03-15T00:00:00.000-06:00", -360, "03-15-85"},
                      IsoCase{"1985-03-15T00:00:00.000-06:00", 0, "03-15-85"},
                      IsoCase{"1985-03-15T00:00:00.000-06:00", -420, "03-14-85"},
                      IsoCase{"1985-03-15T00:00:00.000Z", -300, "03-14-85"},
                      IsoCase{"1985-03-15T00:00:00.000Z", 60, "03-15-85"},
                      IsoCase{"1985-12-31T23:30:00Z", 60, "01-01-86"},
                      IsoCase{"1999-01-01T00:00:00+0100", 0, "12-31-98"},
                      IsoCase{"1985-03-15", -360, "03-15-85"},
                      IsoCase{"1985-03-15T00:00:00", -360, "03-15-85"},
                      IsoCase{"1965-07-04T00:00:00.000+02:00", 120, "07-04-65"},
                      IsoCase{"1985-02-30T00:00:00Z", 0, "        "},
                      IsoCase{"1985-03-15T25:00:00Z", 0, "        "},
                      IsoCase{"1985-03-15T00:00:00+5", 0, "        "},
                      IsoCase{"March 15, 1985", 0, "        "}, IsoCase{"", 0, "        "}));

// Every day from before year 1 to past 9999, the ends of the range the
// quick rule takes and the days beyond them on either side, the days
// furthest from today, against the count of days from a date: each day is
// the date that counts to it, and a real date.
TEST(CivilDates, EachDayIsTheDateThatCountsToIt) {
  const auto check = [](std::int64_t days) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_GE(date.month, 1) << days;
    ASSERT_LE(date.month, 12) << days;
    ASSERT_GE(date.day, 1) << days;
    const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
    ASSERT_LE(date.day, date.month == 2 && !leap ? 28 : DaysInMonth(date.month)) << days;
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days) << days;
  };
  for (std::int64_t days = DaysFromCivil(-1, 1, 1); days <= DaysFromCivil(10001, 1, 1); ++days) {
    check(days);
  }
  const std::int64_t quickFirst = -(719468 + 146097 * 82);
  const std::int64_t quickEnd = (std::int64_t{1} << 30) + quickFirst;
  for (const std::int64_t edge : {quickFirst, quickEnd}) {
    for (std::int64_t days = edge - 800; days < edge + 800; ++days) check(days);
  }
  for (const std::int64_t far : {std::int64_t{-3'000'000'000}, std::int64_t{3'000'000'000}}) {
    check(far);
  }
}

// The flags are hexadecimal, with or without 0x. Read as decimal, 40 would be 0x28, which lacks
// the inactive bit 0x40, and the user would be listed. 41 has both bits, while 8a0 has neither.
TEST(SynchronetTab, DeletedAndInactiveUsersAreLeftOut) {
  const HostUserOptions options;
  HostUser user;
  EXPECT_TRUE(
      ParseSynchronetTabRecord(TabRecord("Zed", "Zed Real", "19850315", "0"), options, user));
  EXPECT_TRUE(
      ParseSynchronetTabRecord(TabRecord("Zed", "Zed Real", "19850315", "8a0"), options, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("Zed", "", "19850315", "1"), options, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("Zed", "", "19850315", "41"), options, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("Zed", "", "19850315", "40"), options, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("Zed", "", "19850315", "0x40"), options, user));
}

// A line of the fields given, the others filled with `filler`, cut after
// `fieldCount` fields and padded with tabs, as the host pads, to `padTo`.
std::string TabLine(std::size_t fieldCount, std::string_view alias, std::string_view filler,
                    std::string_view restrictions, std::size_t padTo) {
  std::string line;
  for (std::size_t field = 0; field < fieldCount; ++field) {
    if (field > 0) line += '\t';
    if (field == kTabAliasField) {
      line += alias;
    } else if (field == kTabRealNameField) {
      line += "Real Name";
    } else if (field == kTabBirthField) {
      line += "19850315";
    } else if (field == kTabMiscField) {
      line += "0";
    } else if (field == kTabRestrictionsField) {
      line += restrictions;
    } else {
      line += filler;
    }
  }
  if (line.size() < padTo) line.resize(padTo, '\t');
  return line + "\n";
}

// The fields are found wherever the line's bytes fall, whatever the fields
// around them hold, in a line cut short or one padded with tabs.
TEST(SynchronetTab, FindsEachFieldAtAnyPlaceInTheLine) {
  const HostUserOptions options;
  for (std::size_t aliasLength = 0; aliasLength < 9; ++aliasLength) {
    for (std::size_t fillerLength = 0; fillerLength < 9; ++fillerLength) {
      const std::string alias = std::string(aliasLength, 'A');
      const std::string filler = std::string(fillerLength, 'x');
      const std::string where =
          "alias " + std::to_string(aliasLength) + ", filler " + std::to_string(fillerLength);
      for (const std::size_t padTo : {std::size_t{0}, kSynchronetTabRecordSize - 1}) {
        HostUser user;
        ASSERT_TRUE(ParseSynchronetTabRecord(TabLine(60, alias, filler, "AB", padTo), options,
                                             user))
            << where;
        EXPECT_EQ(user.name, alias) << where;
        EXPECT_EQ(Text(user.birthDate), "03-15-85") << where;
        ASSERT_TRUE(ParseSynchronetTabRecord(TabLine(60, alias, filler, "", padTo),
                                             {UserNameChoice::RealName, DateOrder::MonthFirst},
                                             user))
            << where;
        EXPECT_EQ(user.name, "Real Name") << where;
        // A guest or a network node, in the last field the door reads, then
        // in the line's last field, without a tab after it.
        EXPECT_FALSE(
            ParseSynchronetTabRecord(TabLine(60, alias, filler, "G", padTo), options, user))
            << where;
        EXPECT_FALSE(
            ParseSynchronetTabRecord(TabLine(56, alias, filler, "ZQ", padTo), options, user))
            << where;
        // A line that ends before its restrictions has none.
        ASSERT_TRUE(
            ParseSynchronetTabRecord(TabLine(20, alias, filler, "G", padTo), options, user))
            << where;
        EXPECT_EQ(Text(user.birthDate), "03-15-85") << where;
      }
    }
  }
  // A line that ends before the birth date: no date, still listed.
  HostUser user;
  ASSERT_TRUE(ParseSynchronetTabRecord(TabLine(5, "Zed", "x", "", 0), options, user));
  EXPECT_EQ(user.name, "Zed");
  EXPECT_EQ(Text(user.birthDate), "        ");
}

// A line may end in CR LF: the carriage return is no part of the line's
// last field, wherever the line's end falls among the words looked at.
TEST(SynchronetTab, ACarriageReturnBeforeTheLineFeedIsNoPartOfTheLastField) {
  const struct {
    std::size_t fieldCount;
    std::string_view restrictions;
    UserNameChoice choice;
    bool listed;
  } cases[] = {
      {2, "", UserNameChoice::Alias, true},     // the alias last
      {3, "", UserNameChoice::RealName, true},  // the real name last
      {56, "G", UserNameChoice::Alias, false},  // a guest's restrictions last
      {56, "Q", UserNameChoice::Alias, false},  // a network node's
      {56, "AB", UserNameChoice::Alias, true},
  };
  for (const auto& c : cases) {
    for (std::size_t aliasLength = 1; aliasLength < 18; ++aliasLength) {
      const std::string alias(aliasLength, 'A');
      std::string line = TabLine(c.fieldCount, alias, "x", c.restrictions, 0);
      line.insert(line.size() - 1, "\r");
      const std::string where =
          std::to_string(c.fieldCount) + " fields, alias " + std::to_string(aliasLength);
      HostUser user;
      ASSERT_EQ(ParseSynchronetTabRecord(line, {c.choice, DateOrder::MonthFirst}, user), c.listed)
          << where;
      if (!c.listed) continue;
      EXPECT_EQ(user.name, c.choice == UserNameChoice::RealName ? "Real Name" : alias) << where;
    }
  }
}

TEST(SynchronetTab, ShowsTheAliasOrTheRealNameCutTo36Characters) {
  HostUser user;
  // Four characters over the limit, so that the cut shows.
  const std::string longName(40, 'N');
  ASSERT_TRUE(
      ParseSynchronetTabRecord(TabRecord("Digital Man", longName, "19850315", "0"), {}, user));
  EXPECT_EQ(user.name, "Digital Man");
  EXPECT_EQ(Text(user.birthDate), "03-15-85");
  ASSERT_TRUE(ParseSynchronetTabRecord(TabRecord("Digital Man", longName, "19850315", "0"),
                                       {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, std::string(36, 'N'));
  // No real name kept: the alias is the name there is.
  ASSERT_TRUE(ParseSynchronetTabRecord(TabRecord("Digital Man", "", "19850315", "0"),
                                       {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, "Digital Man");
}

TEST(SynchronetTab, OlderDatesFollowTheSystemsOrder) {
  HostUser user;
  // Day first, 04/03/85 is the fourth of March.
  ASSERT_TRUE(ParseSynchronetTabRecord(TabRecord("A", "", "04/03/85", "0"),
                                       {UserNameChoice::Alias, DateOrder::DayFirst}, user));
  EXPECT_EQ(Text(user.birthDate), "03-04-85");
}

TEST(SynchronetTab, AShortOrEmptyLineIsAUserWithoutADate) {
  HostUser user;
  // This line ends after its second field. The fields that are not there read as empty, which
  // means no flags and no date.
  ASSERT_TRUE(ParseSynchronetTabRecord("7\tShort\n", {}, user));
  EXPECT_EQ(user.name, "Short");
  EXPECT_EQ(Text(user.birthDate), "        ");
  // The name must be overwritten even by an empty one, or Short would remain from the record
  // before.
  ASSERT_TRUE(ParseSynchronetTabRecord("", {}, user));
  EXPECT_EQ(user.name, "");
}

TEST(SynchronetDat, ReadsTheFieldsUpToTheirPadding) {
  HostUser user;
  ASSERT_TRUE(ParseSynchronetDatRecord(DatRecord("Sysop", "Rob Swindell", "03/15/85", "00000000"),
                                       {}, user));
  EXPECT_EQ(user.name, "Sysop");
  EXPECT_EQ(Text(user.birthDate), "03-15-85");
  // Eight digits fit the same field as 03/15/85, and the day-first order must not touch them.
  ASSERT_TRUE(ParseSynchronetDatRecord(DatRecord("Sysop", "Rob Swindell", "19850315", "00000000"),
                                       {UserNameChoice::RealName, DateOrder::DayFirst}, user));
  EXPECT_EQ(user.name, "Rob Swindell");
  EXPECT_EQ(Text(user.birthDate), "03-15-85");
  EXPECT_FALSE(ParseSynchronetDatRecord(DatRecord("Gone", "", "03/15/85", "00000001"), {}, user));
  EXPECT_FALSE(ParseSynchronetDatRecord(DatRecord("Idle", "", "03/15/85", "00000040"), {}, user));
  // A record cut short reads what it holds.
  ASSERT_TRUE(
      ParseSynchronetDatRecord(DatRecord("Cut", "", "03/15/85", "0").substr(0, 100), {}, user));
  // The first 100 bytes hold the alias but not the whole birth date. Flags that are missing hide
  // nobody.
  EXPECT_EQ(user.name, "Cut");
  EXPECT_EQ(Text(user.birthDate), "        ");
}

// The flag fields in every form the host may leave: eight digits, fewer
// ended by padding, blanks around, a 0x prefix, upper and lower case.
TEST(SynchronetDat, ReadsTheFlagsInEveryForm) {
  HostUser user;
  // The same digits mean different things in the two fields: 40 is inactive among the misc flags
  // and G among the restrictions.
  const auto listed = [&](const std::string& misc, const std::string& restrictions) {
    return ParseSynchronetDatRecord(DatRecord("Zed", "", "03/15/85", misc, restrictions), {}, user);
  };
  EXPECT_TRUE(listed("00000000", "00000000"));
  // Other flags must not hide a user. The first value sets the highest of 32 bits, and A in the
  // second is the bits 8 and 2, neither of them G or Q.
  EXPECT_TRUE(listed("80000000", "0000000A"));
  // Empty fields count as zero.
  EXPECT_TRUE(listed("", ""));
  EXPECT_FALSE(listed("00000041", ""));
  EXPECT_FALSE(listed("40", ""));
  EXPECT_FALSE(listed(" 40", ""));
  EXPECT_FALSE(listed("0x40", ""));
  // A lower-case digit counts: 4a contains 40, so the user is inactive. If reading stopped at the
  // a, 4 would be left and the user would be listed.
  EXPECT_FALSE(listed("0000004a", ""));
  EXPECT_TRUE(listed("0000004g", ""));  // the digits up to the g: 4
  EXPECT_FALSE(listed("", "00010000"));
  EXPECT_FALSE(listed("", "0x40"));
  EXPECT_FALSE(listed("", "40 00000"));  // the digits up to the blank: 0x40, G
}

// The two steps a pass makes give what the whole record's reading gives.
TEST(SynchronetDat, TheListingAndTheNameApartAsTogether) {
  // 26 cannot be a month, so the date falls back to day first and gives 12-26-58. Both ways of
  // reading must do so alike.
  const std::string record = DatRecord("Sysop", "Rob Swindell", "26/12/58", "00000000");
  const HostUserOptions options{UserNameChoice::RealName, DateOrder::MonthFirst};
  HostUser whole;
  ASSERT_TRUE(ParseSynchronetDatRecord(record, options, whole));
  HostUser apart;
  // A mark that shows whether the listing step touches the name.
  apart.name = "left alone";
  // This step judges the flags and sets the date, and the next one fills in the name. A pass can
  // thus leave the name until it knows that it needs it.
  ASSERT_TRUE(ParseSynchronetDatListing(record, options, apart));
  EXPECT_EQ(apart.name, "left alone");
  EXPECT_EQ(Text(apart.birthDate), Text(whole.birthDate));
  StoreSynchronetDatName(record, options, apart);
  EXPECT_EQ(apart.name, "Rob Swindell");
  // The flags are judged here and not in the name step, so a pass has to make this step first to
  // leave a deleted user out.
  EXPECT_FALSE(
      ParseSynchronetDatListing(DatRecord("Gone", "", "03/15/85", "00000001"), options, apart));
}

// Dates of two digits a part with any separator, in each order.
TEST(Synchronet, ShortNumericDatesInEachOrder) {
  EXPECT_EQ(Text(SynchronetBirthDate("12/26/58", DateOrder::MonthFirst)), "12-26-58");
  EXPECT_EQ(Text(SynchronetBirthDate("12-26-58", DateOrder::DayFirst)), "12-26-58");
  EXPECT_EQ(Text(SynchronetBirthDate("04.03.85", DateOrder::DayFirst)), "03-04-85");
  EXPECT_EQ(Text(SynchronetBirthDate("85/03/04", DateOrder::YearFirst)), "03-04-85");
  EXPECT_EQ(Text(SynchronetBirthDate("26/12/58", DateOrder::MonthFirst)), "12-26-58");
  // Blanks separate as well. 58 is neither a month nor a day, so the year must come first despite
  // the order given.
  EXPECT_EQ(Text(SynchronetBirthDate("58 12 26", DateOrder::MonthFirst)), "12-26-58");
  EXPECT_EQ(Text(SynchronetBirthDate("02/30/85", DateOrder::MonthFirst)), "        ");
  EXPECT_EQ(Text(SynchronetBirthDate("12/26/5x", DateOrder::MonthFirst)), "        ");
  // Blanks around the date are dropped before it is read.
  EXPECT_EQ(Text(SynchronetBirthDate(" 12/26/58 ", DateOrder::MonthFirst)), "12-26-58");
  // A part may also have one digit or four: 1 and 2 are padded with a zero, and 1985 is cut to 85.
  EXPECT_EQ(Text(SynchronetBirthDate("1/2/1985", DateOrder::MonthFirst)), "01-02-85");
}

// Synchronet's own birthday list leaves out guests (G) and QWK network
// nodes (Q): they are not people.
TEST(Synchronet, GuestsAndNetworkNodesAreLeftOut) {
  HostUser user;
  // Other restrictions leave a user listed; G or Q hides one wherever it stands among the letters,
  // as in CGQ below.
  EXPECT_TRUE(ParseSynchronetTabRecord(TabRecord("Zed", "", "19850315", "0", 1, "AT"), {}, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("Guest", "", "19850315", "0", 1, "G"), {}, user));
  EXPECT_FALSE(ParseSynchronetTabRecord(TabRecord("VERT", "", "19850315", "0", 1, "Q"), {}, user));
  EXPECT_FALSE(
      ParseSynchronetTabRecord(TabRecord("Both", "", "19850315", "0", 1, "CGQ"), {}, user));
  // In user.dat a letter is a bit, counted from A at bit 0. 80001 is A and T (bit 19), G is bit 6
  // or 40, and Q is bit 16 or 10000.
  EXPECT_TRUE(
      ParseSynchronetDatRecord(DatRecord("Zed", "", "03/15/85", "0", "00080001"), {}, user));
  EXPECT_FALSE(
      ParseSynchronetDatRecord(DatRecord("Guest", "", "03/15/85", "0", "00000040"), {}, user));
  EXPECT_FALSE(
      ParseSynchronetDatRecord(DatRecord("VERT", "", "03/15/85", "0", "00010000"), {}, user));
}

// One of the bits 1 and 2 is enough to hide a user, but 4 is not. The status must be tested bit by
// bit, not for being zero.
TEST(Wwiv, DeletedAndInactiveUsersAreLeftOut) {
  HostUser user;
  EXPECT_TRUE(ParseWwivRecord(WwivRecordBytes("ZED", "", 1985, 3, 15, 0), {}, user));
  EXPECT_FALSE(ParseWwivRecord(WwivRecordBytes("ZED", "", 1985, 3, 15, 0x01), {}, user));
  EXPECT_FALSE(ParseWwivRecord(WwivRecordBytes("ZED", "", 1985, 3, 15, 0x02), {}, user));
  EXPECT_FALSE(ParseWwivRecord(WwivRecordBytes("ZED", "", 1985, 3, 15, 0x03), {}, user));
  EXPECT_TRUE(ParseWwivRecord(WwivRecordBytes("ZED", "", 1985, 3, 15, 0x04), {}, user));
}

TEST(Wwiv, ReadsTheHandleOrTheRealNameAndTheBirthBytes) {
  HostUser user;
  ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("SYSOP", "Wayne Bell", 1966, 7, 4, 0), {}, user));
  EXPECT_EQ(user.name, "SYSOP");
  EXPECT_EQ(Text(user.birthDate), "07-04-66");
  // The year is one byte counted from 1900, so 2001 is stored as 101 and shown as 01.
  ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("SYSOP", "Wayne Bell", 2001, 12, 31, 0),
                              {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, "Wayne Bell");
  EXPECT_EQ(Text(user.birthDate), "12-31-01");
  // No real name: the handle.
  ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("SYSOP", "", 1966, 7, 4, 0),
                              {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, "SYSOP");
}

// Bad bytes cut a field to its size or make the date none; nothing stops.
TEST(Wwiv, FieldsWithoutTheirNulAndDatesOutOfRange) {
  HostUser user;
  std::string record = WwivRecordBytes("", "", 1985, 3, 15, 0);
  // The handle has 31 bytes and the real name the next 21, 52 together, and no NUL is left in
  // either. A handle read up to a NUL would run on into the real name, so the field's size has to
  // end it.
  record.replace(0, 52, std::string(52, 'X'));  // both names fill their fields
  ASSERT_TRUE(ParseWwivRecord(record, {}, user));
  EXPECT_EQ(user.name, std::string(31, 'X'));
  ASSERT_TRUE(ParseWwivRecord(record, {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, std::string(21, 'X'));
  // No such month, no such day or a zero part: the user stays in the list with a blank date.
  for (const auto& [month, day] : {std::pair{0, 0}, {13, 1}, {2, 30}, {4, 31}, {0, 15}, {3, 0}}) {
    ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("A", "", 1985, month, day, 0), {}, user));
    EXPECT_EQ(Text(user.birthDate), "        ") << month << "/" << day;
  }
  ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("A", "", 0, 0, 0, 0), {}, user));
  EXPECT_EQ(Text(user.birthDate), "        ");
  // The year byte runs to 2155.
  ASSERT_TRUE(ParseWwivRecord(WwivRecordBytes("A", "", 2155, 1, 2, 0), {}, user));
  // 1900 + 255 is 2155, the last year the byte can hold. Two digits are shown, so it looks like
  // 1955.
  EXPECT_EQ(Text(user.birthDate), "01-02-55");
}

TEST(Mystic, DeletedUsersAreLeftOutLockedOutOnesListed) {
  HostUser user;
  const std::int64_t day = JulianDayNumber(1985, 3, 15);
  EXPECT_TRUE(ParseMysticRecord(MysticRecordBytes("Zed", "", day, 0), {}, user));
  EXPECT_TRUE(ParseMysticRecord(MysticRecordBytes("Zed", "", day, 0x01), {}, user));
  // 48 is the bits 40 and 8. Only the bit 4 hides a user, and it does so together with the
  // locked-out bit too, as 05 below shows.
  EXPECT_TRUE(ParseMysticRecord(MysticRecordBytes("Zed", "", day, 0x48), {}, user));
  EXPECT_FALSE(ParseMysticRecord(MysticRecordBytes("Zed", "", day, 0x04), {}, user));
  EXPECT_FALSE(ParseMysticRecord(MysticRecordBytes("Zed", "", day, 0x05), {}, user));
}

TEST(Mystic, ReadsTheNamesAndTheJulianBirthday) {
  HostUser user;
  // Ties JulianDayNumber to a known day first. The other Mystic records are dated with it, and an
  // error made alike in it and in the parser would cancel out there.
  EXPECT_EQ(JulianDayNumber(1980, 12, 25), 2444599);
  ASSERT_TRUE(ParseMysticRecord(MysticRecordBytes("g00r00", "James Coyle", 2444599, 0), {}, user));
  EXPECT_EQ(user.name, "g00r00");
  EXPECT_EQ(Text(user.birthDate), "12-25-80");
  ASSERT_TRUE(ParseMysticRecord(MysticRecordBytes("g00r00", "James Coyle", 2444599, 0),
                                {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, "James Coyle");
  // An empty real name falls back to the handle, as with the other kinds.
  ASSERT_TRUE(ParseMysticRecord(MysticRecordBytes("g00r00", "", 2444599, 0),
                                {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, "g00r00");
}

// Byte 255 would reach the caller as a telnet command behind Mystic, which
// does not double it; it is code page 437's other blank.
TEST(Mystic, ByteTwoFiftyFiveInANameIsABlank) {
  HostUser user;
  // The text is split because a hexadecimal escape takes in all the hex digits after it: B is one,
  // and would become part of the last FF.
  ASSERT_TRUE(ParseMysticRecord(MysticRecordBytes("Al\xFF\xFF"
                                                  "Bo",
                                                  "", 0, 0),
                                {}, user));
  EXPECT_EQ(user.name, "Al  Bo");
}

TEST(Mystic, LengthBytesOver30AndBirthdaysThatAreNoDate) {
  HostUser user;
  std::string record = MysticRecordBytes("", "", 0, 0);
  // The handle's length byte is at 8 and its text at 9 to 38; the real name's length byte is at 39
  // and its text from 40. A length of 200 has to be held to 30, or the handle would take in the
  // fields behind it.
  record[8] = static_cast<char>(200);
  record.replace(9, 30, std::string(30, 'H'));
  // One over the limit, the nearest length that must be cut.
  record[39] = static_cast<char>(31);
  record.replace(40, 30, std::string(30, 'R'));
  ASSERT_TRUE(ParseMysticRecord(record, {}, user));
  EXPECT_EQ(user.name, std::string(30, 'H'));
  EXPECT_EQ(Text(user.birthDate), "        ");
  ASSERT_TRUE(ParseMysticRecord(record, {UserNameChoice::RealName, DateOrder::MonthFirst}, user));
  EXPECT_EQ(user.name, std::string(30, 'R'));
  // Day numbers far from any birthday: day 1 lies in 4713 BC, and the large ones millions of years
  // ahead. They must give blanks and not a few digits of some year.
  for (const std::int64_t day :
       {std::int64_t{-5}, std::int64_t{1}, std::int64_t{0x7FFFFFFF}, std::int64_t{0xFFFFFFFF}}) {
    ASSERT_TRUE(ParseMysticRecord(MysticRecordBytes("A", "", day, 0), {}, user));
    EXPECT_EQ(Text(user.birthDate), "        ") << day;
  }
  // A leap day is a date like the others: 2000 is divisible by 400 and has one.
  ASSERT_TRUE(
      ParseMysticRecord(MysticRecordBytes("A", "", JulianDayNumber(2000, 2, 29), 0), {}, user));
  EXPECT_EQ(Text(user.birthDate), "02-29-00");
}

TEST(Enigma, OnlyActiveAccountsAreListed) {
  FakeClock clock;
  HostUser user;
  const std::string date = "1985-03-15T00:00:00.000Z";
  EXPECT_TRUE(ParseEnigmaUser("alias", "", date, "2", {}, clock, user));
  // The status is compared as a number, so 2.0 is active. 22 and 2.5 begin with a 2 and are not,
  // and an empty status counts as not active.
  EXPECT_TRUE(ParseEnigmaUser("alias", "", date, "2.0", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "0", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "1", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "3", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "22", {}, clock, user));
  EXPECT_FALSE(ParseEnigmaUser("alias", "", date, "2.5", {}, clock, user));
}

TEST(Enigma, NamesAreShownInCodePage437) {
  FakeClock clock;
  HostUser user;
  // The real name is UTF-8. The two-byte letters become the single bytes 81 and 94 of code page
  // 437, and the three-byte sign, which it lacks, becomes one question mark and not three.
  ASSERT_TRUE(ParseEnigmaUser("NuSkooler", "J\xC3\xBCrgen \xE2\x98\x83 M\xC3\xB6ller", "", "2",
                              {UserNameChoice::RealName, DateOrder::MonthFirst}, clock, user));
  EXPECT_EQ(user.name, "J\x81rgen ? M\x94ller");
  EXPECT_EQ(Text(user.birthDate), "        ");
  ASSERT_TRUE(ParseEnigmaUser("NuSkooler", "Bryan", "", "2", {}, clock, user));
  EXPECT_EQ(user.name, "NuSkooler");
}

TEST(Utf8ToCp437, BytesThatAreNotUtf8PassUnchanged) {
  EXPECT_EQ(Utf8ToCp437("plain"), "plain");
  // A continuation byte without a lead, then a lead with nothing after it. Such text is taken to
  // be in code page 437 already.
  EXPECT_EQ(Utf8ToCp437("\x81\xC3"), "\x81\xC3");
  EXPECT_EQ(Utf8ToCp437("\xE2\x94\x80"), "\xC4");  // box drawing light horizontal
  EXPECT_EQ(Utf8ToCp437("\xF0\x9F\x98\x80!"), "?!");
  // A C1 control, and an overlong ESC, are no letters of code page 437.
  EXPECT_EQ(Utf8ToCp437("\xC2\x9B"
                        "\xC0\x9B"),
            "??");
}

// What the recogniser is told about a file: its name, its first bytes and its whole length. No
// file has to exist.
struct KindCase {
  std::string name;
  std::string head;
  // The length of the file, not of head. It may stand for many records though head shows the first
  // alone, and it tells whether there is a whole record.
  std::int64_t length;
  std::string kind;  // the kind's name; empty for none
};

void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name << ", " << c.length << " bytes";
}

class RecognizeTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(RecognizeTest, KindFromContentThenName) {
  const KindCase c = GetParam();
  const UserBaseKind* kind = RecognizeUserBase(c.name, c.head, c.length);
  // A null pointer means that no kind fits, and it must not be followed to a name; it is turned
  // into the empty string that the cases use for none.
  EXPECT_EQ(kind == nullptr ? std::string() : std::string(kind->name), c.kind);
}

// The least a record needs to look like one of SUSERS.BBS: the length byte 4, the name from byte 1
// and the date at byte 37, behind the 36 bytes kept for a name.
std::string SusersHead() {
  std::string record(kUserRecordSize, '\0');
  record[0] = 4;
  record.replace(1, 4, "Jane");
  record.replace(37, 8, "03-15-85");
  return record;
}

// Two SUSERS.BBS records whose binary fields happen to hold a tab and, at
// byte 999, a line feed: a user.tab's marks.
std::string SusersHeadWithTextMarks() {
  // Two records are joined so that byte 999 lies inside the text and can be given the line feed.
  std::string head = SusersHead() + SusersHead();
  head[100] = '\t';
  head[kSynchronetTabRecordSize - 1] = '\n';
  head.resize(kUserBaseHeadSize);
  return head;
}

// A Mystic record whose real name holds a line end where every user.dat
// record has one.
std::string MysticMarkedLikeUserDat() {
  // The real name's text starts at byte 40, so the 2 letters and 16 blanks put the line end at
  // bytes 58 and 59. The check below holds the helper to the offset that the recogniser uses.
  std::string record = MysticRecordBytes("Sysop", "Jo" + std::string(16, ' ') + "\r\n", 0, 0);
  EXPECT_EQ(record.substr(kDatLineEndOffset, 2), "\r\n");
  return record.substr(0, kUserBaseHeadSize);
}

// The SQLite magic goes before the name, so a database called user.tab is still a database. The
// name SUSERS.BBS settles its kind even for seven bytes of garbage, and a name also decides for an
// empty file, with SUSERS.BBS for an unknown one. WWIV and Mystic need both the name and a fitting
// first record. The length 1536 * 834 is whole records of Mystic and of user.dat alike, so it
// cannot part them: users.dat goes to Mystic, while mystic.dat goes by its line end to user.dat.
INSTANTIATE_TEST_SUITE_P(
    Files, RecognizeTest,
    ::testing::Values(
        KindCase{"user.sqlite3", std::string(kSqliteMagic) + "rest", 4096, "ENiGMA user.sqlite3"},
        KindCase{"user.tab", std::string(kSqliteMagic), 4096, "ENiGMA user.sqlite3"},
        KindCase{"user.tab", TabRecord("a", "b", "19850315", "0"), 2000, "Synchronet user.tab"},
        KindCase{"users", TabRecord("a", "b", "19850315", "0"), 1000, "Synchronet user.tab"},
        KindCase{"user.dat", DatRecord("a", "b", "03/15/85", "0"), 834 * 3, "Synchronet user.dat"},
        KindCase{"old.dat", DatRecord("a", "b", "03/15/85", "0"), 834, "Synchronet user.dat"},
        KindCase{"SUSERS.BBS", SusersHead(), 684, "SUSERS.BBS"},
        KindCase{"susers.bbs", "garbage", 7, "SUSERS.BBS"},
        KindCase{"members.bbs", SusersHead(), 684 * 2, "SUSERS.BBS"},
        KindCase{"user.tab", "", 0, "Synchronet user.tab"},
        KindCase{"USER.DAT", "", 0, "Synchronet user.dat"},
        KindCase{"anything", "", 0, "SUSERS.BBS"},
        KindCase{"user.lst", std::string(1024, '\0') + WwivRecordBytes("A", "", 0, 0, 0, 0), 2048,
                 "WWIV user.lst"},
        KindCase{"USER.LST", "", 0, "WWIV user.lst"},
        // Cut short: the whole records count, as the host reads them.
        KindCase{"user.lst", std::string(1024, '\0'), 1500, "WWIV user.lst"},
        KindCase{"user.lst", WwivRecordBytes("A", "", 0, 0, 0, 0), 2048, ""},
        // Without its name no WWIV or Mystic base: their bytes have no mark.
        KindCase{"users.lst", std::string(1024, '\0'), 2048, ""},
        KindCase{"anything.dat", MysticRecordBytes("Sysop", "", 0, 0), 1536, ""},
        KindCase{"users.dat", MysticRecordBytes("Sysop", "", 0, 0x41), 1536 * 2,
                 "Mystic users.dat"},
        KindCase{"users.dat", "", 0, "Mystic users.dat"},
        KindCase{"USERS.DAT", MysticRecordBytes("Sysop", "", 0, 0), 1536 * 2 + 7,
                 "Mystic users.dat"},
        // An older 1.10 alpha's one-byte flags: the handle's length and
        // letters where the flags' upper bytes are.
        KindCase{"users.dat",
                 MysticRecordBytes("", "", 0, 0)
                     .replace(5, 4,
                              "\x03"
                              "Bob"),
                 1533 * 2, ""},
        // A users.dat is not a user.dat: a real name with a line end where
        // user.dat has one, in whole records of both sizes.
        KindCase{"users.dat", MysticMarkedLikeUserDat(), 1536 * 834, "Mystic users.dat"},
        KindCase{"mystic.dat", MysticMarkedLikeUserDat(), 1536 * 834, "Synchronet user.dat"},
        KindCase{"user.tab", "1\tpartial", 9, ""}, KindCase{"notes.txt", "Hello, world\n", 13, ""},
        KindCase{"members.bbs", SusersHead().substr(0, 600), 600, ""},
        // A file named SUSERS.BBS is one, whatever its binary fields hold.
        KindCase{"SUSERS.BBS", SusersHeadWithTextMarks(), 684 * 2, "SUSERS.BBS"},
        // The host reads the whole records of a user.dat and leaves a last
        // one cut short alone; so does the door.
        KindCase{"user.dat", DatRecord("a", "b", "03/15/85", "0"), 834 * 2 + 100,
                 "Synchronet user.dat"}));

TEST(SynchronetConfiguration, DateOrderFromMainIni) {
  EXPECT_EQ(SynchronetDateOrder("name = My BBS\ndate_fmt = 1\n"), DateOrder::DayFirst);
  // The key is found in any case, and the carriage return at the end of the line is no part of the
  // value.
  EXPECT_EQ(SynchronetDateOrder("Date_Fmt=2\r\n"), DateOrder::YearFirst);
  // date_fmt wins even when it is 0. The settings bit, which alone means day first, counts where
  // date_fmt is absent.
  EXPECT_EQ(SynchronetDateOrder("date_fmt = 0\nsettings = 0x20000\n"), DateOrder::MonthFirst);
  EXPECT_EQ(SynchronetDateOrder("settings = 0x20000\n"), DateOrder::DayFirst);
  // The same bit in decimal: 131072 is 0x20000.
  EXPECT_EQ(SynchronetDateOrder("settings = 131072\n"), DateOrder::DayFirst);
  EXPECT_EQ(SynchronetDateOrder("settings = 0x1000\n"), DateOrder::MonthFirst);
  EXPECT_EQ(SynchronetDateOrder("settings = 0X2000A\n"), DateOrder::DayFirst);
  // A leading 0 is octal, and its digits end at the first that is not one.
  EXPECT_EQ(SynchronetDateOrder("settings = 0400000\n"), DateOrder::DayFirst);
  // 0140000 in octal is 0xC000 and lacks the bit. Read as decimal it would be 0x222E0, which has
  // it, so this case tells the two readings apart.
  EXPECT_EQ(SynchronetDateOrder("settings = 0140000\n"), DateOrder::MonthFirst);
  // Reading stops at the 8 and leaves 040000, which is 0x4000 and lacks the bit.
  EXPECT_EQ(SynchronetDateOrder("settings = 0400008\n"), DateOrder::MonthFirst);
  // Only the root section counts.
  EXPECT_EQ(SynchronetDateOrder("[module]\ndate_fmt = 1\n"), std::nullopt);
  // No value is not the same as month first: it says that the configuration does not settle the
  // order.
  EXPECT_EQ(SynchronetDateOrder(""), std::nullopt);
}

// The values are matched in any case. An unknown one gives no value instead of a default, so that
// the caller can tell a mistyped setting from a valid one.
TEST(Settings, UserNameAndDateOrderValues) {
  EXPECT_EQ(UserNameChoiceFrom("real"), UserNameChoice::RealName);
  EXPECT_EQ(UserNameChoiceFrom("REAL"), UserNameChoice::RealName);
  EXPECT_EQ(UserNameChoiceFrom("alias"), UserNameChoice::Alias);
  EXPECT_EQ(UserNameChoiceFrom("full"), std::nullopt);
  EXPECT_EQ(DateOrderFrom("dmy"), DateOrder::DayFirst);
  EXPECT_EQ(DateOrderFrom("MDY"), DateOrder::MonthFirst);
  EXPECT_EQ(DateOrderFrom("YMD"), DateOrder::YearFirst);
  EXPECT_EQ(DateOrderFrom("european"), std::nullopt);
}

}  // namespace
}  // namespace novra::testing
