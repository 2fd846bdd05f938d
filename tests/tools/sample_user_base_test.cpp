/*
 * Generates made-up user files in the harness's directory and checks them as raw bytes, as records
 * read back through ForEachUser, and as single users that SampleUserAt gives by index without a
 * file. Options pins today to 22 December, so that the checks on birthdays do not depend on the
 * real date.
 */
#include "tools/sample_user_base.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "listings/listings.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

SampleUserBaseOptions Options(std::int64_t count, std::uint64_t seed) {
  SampleUserBaseOptions options;
  options.count = count;
  options.seed = seed;
  options.todayMonth = 12;
  options.todayDay = 22;
  return options;
}

TEST(SampleUserBase, TheSameCountAndSeedGiveTheSameFile) {
  ListingHarness h;
  WriteSampleUserBase(h.fake.files, h.dir.Path() / "a.bbs", Options(500, 7));
  WriteSampleUserBase(h.fake.files, h.dir.Path() / "b.bbs", Options(500, 7));
  WriteSampleUserBase(h.fake.files, h.dir.Path() / "c.bbs", Options(500, 8));
  const std::string a = h.dir.Read("a.bbs");
  // The file is records and nothing else: a header or an end mark would change the size.
  EXPECT_EQ(a.size(), 500u * kUserRecordSize);
  EXPECT_EQ(a, h.dir.Read("b.bbs"));
  EXPECT_NE(a, h.dir.Read("c.bbs"));
}

// Read back through the door's own reader: valid dates, every month, and a
// user born today.
TEST(SampleUserBase, UsersHavePlausibleDatesInEveryMonthAndOneIsBornToday) {
  ListingHarness h;
  WriteSampleUserBase(h.fake.files, h.dir.Path() / "SUSERS.BBS", Options(400, 3));
  // Thirteen counters, so that months 1 to 12 serve as the index themselves; slot 0 stays unused.
  std::array<int, 13> perMonth{};
  int bornToday = 0;
  int users = 0;
  ForEachListedUser(h.state, [&](const UserRecordView& user) {
    ++users;
    EXPECT_FALSE(user.name.empty());
    EXPECT_NE(user.name.find(' '), std::string_view::npos) << user.name;
    const std::string date(user.birthDate);
    // A failed ASSERT leaves only the visitor, and the next user is still visited. The month's
    // range must be asserted before it is used as an index into perMonth.
    ASSERT_EQ(date[2], '-');
    ASSERT_EQ(date[5], '-');
    const int month = std::stoi(date.substr(0, 2));
    const int day = std::stoi(date.substr(3, 2));
    ASSERT_GE(month, 1);
    ASSERT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    ++perMonth[static_cast<std::size_t>(month)];
    // The year is left out of the comparison: "12-22-71" would count as born today.
    if (date.substr(0, 5) == "12-22") ++bornToday;
  });
  EXPECT_EQ(users, 400);
  for (int m = 1; m <= 12; ++m) EXPECT_GT(perMonth[static_cast<std::size_t>(m)], 0) << m;
  EXPECT_GE(bornToday, 1);
}

TEST(SampleUserBase, ARecordHoldsTheLengthTheNameAndTheDateAtTheirOffsets) {
  const std::string record = UserRecordBytes("Jane Doe", "07-04-76");
  ASSERT_EQ(record.size(), static_cast<std::size_t>(kUserRecordSize));
  EXPECT_EQ(record[0], 8);
  EXPECT_EQ(record.substr(1, 8), "Jane Doe");
  // The name's field is 36 bytes whatever the name's length: 8 of "Jane Doe" and 28 zeros fill
  // offsets 1 to 36, so the date stands at 37 to 44. Offset 0 holds the length as a number, not as
  // a digit.
  EXPECT_EQ(record.substr(9, 28), std::string(28, '\0'));
  EXPECT_EQ(record.substr(37, 8), "07-04-76");
  EXPECT_EQ(record.substr(45), std::string(kUserRecordSize - 45, '\0'));
}

// The listing of today's month is the first screen a sysop sees: its names
// fit their column, so that no row wraps. Names too long for it stay in the
// other months, where a listing still shows what one does.
TEST(SampleUserBase, NamesBornInTodaysMonthFitTheirColumnAndLongOnesStayElsewhere) {
  for (const int month : {1, 6, 12}) {
    for (const std::uint64_t seed : {1u, 2u, 9u}) {
      SampleUserBaseOptions options = Options(1200, seed);
      // Replaces the December that Options sets, since the rule has to follow whichever month is
      // today's.
      options.todayMonth = month;
      int thisMonth = 0;
      int longElsewhere = 0;
      for (std::int64_t i = 0; i < options.count; ++i) {
        const SampleUser user = SampleUserAt(options, i);
        const bool fits = user.name.size() <= static_cast<std::size_t>(kListedNameColumns);
        // A long name is a failure in today's month and is counted in the others.
        if (user.month == month) {
          ++thisMonth;
          EXPECT_TRUE(fits) << user.name << " in month " << month << ", seed " << seed;
        } else if (!fits) {
          ++longElsewhere;
        }
      }
      // An even spread would give 1200 / 12 = 100 users a month, so 36 leaves room for chance.
      EXPECT_GT(thisMonth, 36) << "more than one page";
      EXPECT_GT(longElsewhere, 0) << "month " << month << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace novra::testing
