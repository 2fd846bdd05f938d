#include "listings/user_bases/fixed_record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings/host_base_files.h"
#include "listings/user_bases/user_base_kinds.h"
#include "support/door_harness.h"

namespace novra::testing {
namespace {

std::unique_ptr<UserBaseReader> TabReader(DoorHarness& h, const std::string& bytes) {
  h.dir.Write("user.tab", bytes);
  h.fake.environment.Set("NOVRA_USER_BASE", "user.tab");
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
  const auto reader = TabReader(h, bytes);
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

// The count is the file's records less those the latest pass found gone: a
// user who comes back counts once a pass has seen him, one more record
// counts at once.
TEST(FixedRecordReader, CountsFromTheSizeLessWhatThePassFoundGone) {
  DoorHarness h;
  const std::string live = TabRecord("Live", "", "19850315", "0", 1);
  const auto reader = TabReader(h, live + TabRecord("Gone", "", "19850315", "1", 2));
  EXPECT_EQ(reader->Count(), 1);
  h.dir.Write("user.tab", live + TabRecord("Back", "", "19850315", "0", 2));
  EXPECT_EQ(reader->Count(), 1);
  EXPECT_EQ(reader->ForEachBlock([](const UserRecordBlock&) {}), 2);
  EXPECT_EQ(reader->Count(), 2);
  h.dir.Write("user.tab", live + live + live + "4\tcut short");
  EXPECT_EQ(reader->Count(), 3);
}

}  // namespace
}  // namespace novra::testing
