#include "listings/user_bases/fixed_record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listings/host_base_files.h"
#include "listings/user_bases/user_base_kinds.h"
#include "support/door_harness.h"

namespace novra::testing {
namespace {

// The reader the door finds for a base of these bytes under this name.
std::unique_ptr<UserBaseReader> ReaderOf(DoorHarness& h, const std::string& name,
                                         const std::string& bytes) {
  h.dir.Write(name, bytes);
  h.fake.environment.Set("NOVRA_USER_BASE", name);
  return FindUserBaseReader(h.platform);
}

// The users come in blocks of many, in the file's order, each listed user
// once; the gone ones in no block.
TEST(FixedRecordReader, HandsOverTheListedUsersInBlocks) {
  DoorHarness h;
  std::string bytes;
  for (int i = 1; i <= 600; ++i) {
    bytes += TabRecord("User" + std::to_string(i), "", "19850315", i % 3 == 0 ? "1" : "0", i);
  }
  const auto reader = ReaderOf(h, "user.tab", bytes);
  std::vector<std::size_t> sizes;
  std::vector<std::string> names;
  EXPECT_EQ(reader->ForEachBlock([&](const UserRecordBlock& users) {
    sizes.push_back(users.size());
    for (std::size_t k = 0; k < users.size(); ++k) names.emplace_back(users[k].name);
  }),
            400);
  ASSERT_EQ(names.size(), 400u);
  EXPECT_EQ(names.front(), "User1");
  EXPECT_EQ(names[2], "User4");
  EXPECT_EQ(names.back(), "User599");
  EXPECT_GT(sizes.front(), 1u);
  EXPECT_LT(sizes.size(), 10u);
}

// A user.dat's names are made only when a record's view is asked for; asked
// in any order, out of a block and again, each is its own record's name.
TEST(FixedRecordReader, MakesEachNameFromItsOwnRecordWhenAsked) {
  DoorHarness h;
  std::string bytes;
  for (int i = 1; i <= 600; ++i) {
    bytes += DatRecord("User" + std::to_string(i), "Real" + std::to_string(i),
                       i % 2 == 0 ? "03/15/85" : "04/16/86", i % 3 == 0 ? "00000001" : "00000000");
  }
  const auto reader = ReaderOf(h, "user.dat", bytes);
  std::vector<std::string> names;
  std::vector<std::string> dates;
  EXPECT_EQ(reader->ForEachBlock([&](const UserRecordBlock& users) {
    // Backwards, and every third record asked twice.
    std::vector<std::string> block;
    for (std::size_t k = users.size(); k-- > 0;) {
      block.emplace_back(users[k].name);
      if (k % 3 == 0) {
        EXPECT_EQ(std::string(users[k].name), block.back());
      }
      dates.emplace_back(users.BirthDate(k));
      EXPECT_EQ(users[k].birthDate, users.BirthDate(k));
    }
    names.insert(names.end(), block.rbegin(), block.rend());
  }),
            400);
  ASSERT_EQ(names.size(), 400u);
  EXPECT_EQ(names.front(), "User1");
  EXPECT_EQ(names[1], "User2");
  EXPECT_EQ(names[2], "User4");
  EXPECT_EQ(names.back(), "User599");
  EXPECT_NE(std::find(dates.begin(), dates.end(), "03-15-85"), dates.end());
  EXPECT_NE(std::find(dates.begin(), dates.end(), "04-16-86"), dates.end());
}

// A block whose names are asked for only in part: the records asked later
// are not given names left over from an earlier block.
TEST(FixedRecordReader, ANameAskedForLateIsNotAnEarlierBlocksName) {
  DoorHarness h;
  std::string bytes;
  for (int i = 1; i <= 600; ++i) {
    bytes += DatRecord("User" + std::to_string(i), "", "03/15/85", "00000000");
  }
  const auto reader = ReaderOf(h, "user.dat", bytes);
  std::vector<std::string> lastNames;
  reader->ForEachBlock(
      [&](const UserRecordBlock& users) { lastNames.emplace_back(users[users.size() - 1].name); });
  ASSERT_GE(lastNames.size(), 2u);
  EXPECT_EQ(lastNames.back(), "User600");
  EXPECT_NE(lastNames.front(), lastNames.back());
}

// The count is the file's records less those the latest pass found gone:
// none before a first pass, a user who comes back counts once a pass has
// seen him, one more record counts at once.
TEST(FixedRecordReader, CountsFromTheSizeLessWhatThePassFoundGone) {
  DoorHarness h;
  const std::string live = TabRecord("Live", "", "19850315", "0", 1);
  const auto reader = ReaderOf(h, "user.tab", live + TabRecord("Gone", "", "19850315", "1", 2));
  EXPECT_EQ(reader->CountWithoutPass(), std::nullopt);
  EXPECT_EQ(reader->ForEachBlock([](const UserRecordBlock&) {}), 1);
  EXPECT_EQ(reader->CountWithoutPass(), 1);
  h.dir.Write("user.tab", live + TabRecord("Back", "", "19850315", "0", 2));
  EXPECT_EQ(reader->CountWithoutPass(), 1);
  EXPECT_EQ(reader->ForEachBlock([](const UserRecordBlock&) {}), 2);
  EXPECT_EQ(reader->CountWithoutPass(), 2);
  h.dir.Write("user.tab", live + live + live + "4\tcut short");
  EXPECT_EQ(reader->CountWithoutPass(), 3);
}

}  // namespace
}  // namespace novra::testing
