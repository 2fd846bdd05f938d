#include "listings/user_base_summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "listings/host_base_files.h"
#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "posix/sqlite_database.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

// An ASCII caller (no page breaks) in December, over files whose stamps
// count as settled.
struct SummaryDoor : OpenDoorHarness {
  SummaryDoor() : OpenDoorHarness(Graphics::Ascii) { fake.files.stampsSettled = true; }

  void Start() { state.listings.UserCount = CountUsers(state); }
  std::string ShowListing() {
    ClearSent();
    ShowMonthListing(state, true);
    return Sent();
  }
  std::string ShowStats() {
    ClearSent();
    fake.keyboard.Type(" ");
    ShowStatistics(state);
    return Sent();
  }
};

TEST(UserBaseSummary, TheScreensOfAnUnchangedBaseShareOnePass) {
  SummaryDoor door;
  door.WriteUserBase(UserBase(NumberedUsers(40, "12")) + UserBase(NumberedUsers(3, "05")));
  door.Start();
  const std::string first = door.ShowListing();
  const std::string statistics = door.ShowStats();
  const std::string again = door.ShowListing();
  // One open for the count, which takes the file's length, and one pass.
  EXPECT_EQ(door.fake.files.readOpens, 2);
  EXPECT_EQ(door.fake.multitasker.memoryReleases, 1) << "the pass's memory given back once";
  EXPECT_EQ(first, again);
  EXPECT_NE(first.find("U040"), std::string::npos);
  EXPECT_NE(statistics.find("Users born in Dec.: 40"), std::string::npos);
  EXPECT_NE(statistics.find("Users born in May.: 3"), std::string::npos);
}

TEST(UserBaseSummary, ABaseChangedBetweenTwoScreensIsReadAgain) {
  SummaryDoor door;
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")));
  door.Start();
  EXPECT_EQ(door.ShowListing().find("NEWCOMER"), std::string::npos);

  // Another user: a new size.
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")) + UserBase({{"NEWCOMER", "12-01-80"}}));
  EXPECT_NE(door.ShowListing().find("NEWCOMER"), std::string::npos);
  EXPECT_NE(door.ShowStats().find("Users born in Dec.: 4"), std::string::npos);

  // A user renamed in place: the same size, another modification time.
  const std::filesystem::path base = door.dir.Path() / "SUSERS.BBS";
  const auto before = std::filesystem::last_write_time(base);
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")) + UserBase({{"OLDTIMER", "12-01-80"}}));
  std::filesystem::last_write_time(base, before + std::chrono::seconds(5));
  const std::string renamed = door.ShowListing();
  EXPECT_NE(renamed.find("OLDTIMER"), std::string::npos);
  EXPECT_EQ(renamed.find("NEWCOMER"), std::string::npos);
  EXPECT_EQ(door.fake.files.readOpens, 1 + 3) << "the count's open and three passes";
  EXPECT_EQ(door.fake.multitasker.memoryReleases, 3) << "after each pass";
}

// A file written a moment ago may be written again within its times' tick
// and keep them: it is read for every screen until it has settled.
TEST(UserBaseSummary, ABaseJustWrittenIsReadForEveryScreen) {
  SummaryDoor door;
  door.fake.files.stampsSettled = false;
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")));
  // Its times within the tick of every look, however slow the machine.
  std::filesystem::last_write_time(
      door.dir.Path() / "SUSERS.BBS",
      std::filesystem::file_time_type::clock::now() + std::chrono::seconds(30));
  door.Start();
  door.ShowListing();
  door.ShowListing();
  EXPECT_EQ(door.fake.files.readOpens, 3);
}

// A host's write a moment before the call: the first screen's pass begins
// past the file system's tick, and every later screen shares it.
TEST(UserBaseSummary, ABaseWrittenJustBeforeTheCallIsReadOnce) {
  SummaryDoor door;
  door.fake.files.stampsSettled = false;
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")));
  const std::filesystem::path base = door.dir.Path() / "SUSERS.BBS";
  if (std::filesystem::last_write_time(base).time_since_epoch() % std::chrono::seconds(1) ==
      std::chrono::seconds(0)) {
    GTEST_SKIP() << "times in whole seconds here";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  door.Start();
  const std::string first = door.ShowListing();
  door.ShowStats();
  EXPECT_EQ(door.ShowListing(), first);
  EXPECT_EQ(door.fake.files.readOpens, 2) << "the count's open and one pass";
  // Written again during the call: the next screen reads it.
  door.WriteUserBase(UserBase(NumberedUsers(3, "12")) + UserBase({{"NEWCOMER", "12-01-80"}}));
  EXPECT_NE(door.ShowListing().find("NEWCOMER"), std::string::npos);
}

TEST(UserBaseSummary, AHostsBaseIsCountedByTheFirstScreensPass) {
  SummaryDoor door;
  std::string tab;
  for (int k = 1; k <= 3; ++k) {
    tab += TabRecord("Alias " + std::to_string(k), "Real", "19701205", "0", k);
  }
  door.dir.Write("sbbs/data/user/user.tab", tab);
  door.fake.environment.Set("NOVRA_USER_BASE",
                            (door.dir.Path() / "sbbs/data/user/user.tab").string());
  // Finding the base looks at its head and the host's configuration.
  OpenUserBase(door.state);
  const int opensToFind = door.fake.files.readOpens;
  door.Start();
  EXPECT_TRUE(door.state.listings.UserCountPending) << "no pass at start-up";
  EXPECT_EQ(door.fake.files.readOpens, opensToFind);
  const std::string listing = door.ShowListing();
  EXPECT_NE(listing.find("Alias 3"), std::string::npos);
  EXPECT_NE(listing.find("Total Users found: 3"), std::string::npos);
  EXPECT_EQ(door.state.listings.UserCount, 3);
  EXPECT_EQ(door.fake.files.readOpens - opensToFind, 1);
}

// SQLite keeps a database's log beside the file a link points to: a commit
// there, with the database file itself untouched, is a change.
TEST(UserBaseSummary, ACommitInTheLogOfALinkedDatabaseIsAChange) {
  SummaryDoor door;
  const std::filesystem::path real = door.dir.Path() / "enigma/db/user.sqlite3";
  std::filesystem::create_directories(real.parent_path());
  WriteEnigmaBase(real, {{"Alias 1", "", "1980-12-01", "2"}, {"Alias 2", "", "1980-12-02", "2"}});
  SqliteWriter host(real);
  host.Execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  const std::filesystem::path link = door.dir.Path() / "user.sqlite3";
  std::filesystem::create_symlink(real, link);
  door.fake.environment.Set("NOVRA_USER_BASE", link.string());
  door.Start();
  EXPECT_EQ(door.ShowListing().find("NEWCOMER"), std::string::npos);

  const std::vector<std::string_view> user = {"3", "NEWCOMER"};
  host.Execute(kEnigmaInsertUser, user);
  for (const auto& [name, value] :
       {std::pair{"birthdate", "1980-12-03"}, {"account_status", "2"}}) {
    const std::vector<std::string_view> property = {"3", name, value};
    host.Execute(kEnigmaInsertProperty, property);
  }
  ASSERT_TRUE(std::filesystem::exists(real.string() + "-wal"));
  EXPECT_NE(door.ShowListing().find("NEWCOMER"), std::string::npos);
}

TEST(UserBaseSummary, ListedMonthsAreTheTwelveTwoDigitTexts) {
  EXPECT_EQ(ListedMonth("01"), 1);
  EXPECT_EQ(ListedMonth("09"), 9);
  EXPECT_EQ(ListedMonth("10"), 10);
  EXPECT_EQ(ListedMonth("12"), 12);
  for (const char* other : {"00", "13", "1-", " 1", "1", "", "012", "19"}) {
    EXPECT_EQ(ListedMonth(other), 0) << other;
  }
}

// A kept month gives back each match's bytes as they were, in order; only a
// name past what a listing shows is cut.
TEST(UserBaseSummary, KeptMonthMatchesGiveBackTheirNamesAndDays) {
  const std::string longest(kUserNameSize, 'L');
  struct KeptCase {
    std::string name;
    std::string day;
    std::string keptName;
    std::string keptDay;
  };
  const std::vector<KeptCase> cases = {
      {"ANN LEE", "05", "ANN LEE", "05"},
      {"", "31", "", "31"},
      {"NO DAY", "", "NO DAY", ""},
      {"ONE", "7", "ONE", "7"},
      {std::string("NUL\0AND\xE9", 8), std::string("1\0", 2), std::string("NUL\0AND\xE9", 8),
       std::string("1\0", 2)},
      {"A NAME WITH SIXTEEN", "12", "A NAME WITH SIXTEEN", "12"},
      {longest, "09", longest, "09"},
      {longest + "PAST", "10", longest, "10"},
  };
  KeptMonthMatches kept;
  for (const KeptCase& c : cases) KeepMonthMatch(kept, c.name, c.day);
  kept.last = MonthMatch{"LATEST", "28"};
  const MonthMatches matches = UnpackedMonthMatches(kept);
  ASSERT_EQ(matches.first.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(matches.first[k].name, cases[k].keptName) << k;
    EXPECT_EQ(matches.first[k].day, cases[k].keptDay) << k;
  }
  ASSERT_TRUE(matches.last.has_value());
  EXPECT_EQ(matches.last->name, "LATEST");
  EXPECT_EQ(matches.last->day, "28");
  EXPECT_TRUE(UnpackedMonthMatches(KeptMonthMatches{}).first.empty());
}

}  // namespace
}  // namespace novra::testing
