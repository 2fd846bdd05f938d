#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listings/host_user_base.h"
#include "listings/user_bases/user_base_kinds.h"
#include "posix/sqlite_database.h"
#include "support/door_run.h"
#include "support/fake_platform.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

// What a pass gives: each listed user's name and birth date, in order.
std::vector<std::string> UsersOfBlocks(
    const std::function<void(const UserBlockVisitor&)>& pass) {
  std::vector<std::string> users;
  pass([&](const UserRecordBlock& block) {
    for (std::size_t k = 0; k < block.size(); ++k) {
      const UserRecordView user = block[k];
      users.push_back(std::string(user.name) + "|" + std::string(user.birthDate));
    }
  });
  return users;
}

std::vector<std::string> PassOf(FakePlatform& fake, const std::filesystem::path& path) {
  const std::unique_ptr<UserBaseReader> reader =
      RecognizedUserBase(fake.files, path).open(fake.platform, path, {});
  return UsersOfBlocks([&](const UserBlockVisitor& visitor) { reader->ForEachBlock(visitor); });
}

// A pass that gathers, when it does, `windowIds` ids at a time.
std::vector<std::string> PassOf(FakePlatform& fake, const std::filesystem::path& path,
                                const HostUserOptions& options, std::size_t windowIds) {
  const std::unique_ptr<SqlDatabase> db =
      SqliteDatabases().OpenReadOnly(path, std::chrono::milliseconds(0));
  return UsersOfBlocks([&](const UserBlockVisitor& visitor) {
    ForEachEnigmaBlock(*db, options, fake.clock, windowIds, visitor);
  });
}

// The same users as the host's own lookup of each user's properties finds
// them, one query per user and property, whatever order the rows are in.
std::vector<std::string> LookedUpOneByOne(FakePlatform& fake, const std::filesystem::path& path,
                                          const HostUserOptions& options = {}) {
  constexpr std::string_view kEachUser =
      "SELECT u.user_name,"
      " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?1),"
      " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?2),"
      " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?3)"
      " FROM user u ORDER BY u.id";
  const std::array<std::string_view, 3> names = {"real_name", "birthdate", "account_status"};
  std::vector<std::string> users;
  SqliteDatabases().OpenReadOnly(path, std::chrono::milliseconds(0))
      ->ForEachRow(kEachUser, names, [&](std::span<const std::string_view> columns) {
        HostUser user;
        if (ParseEnigmaUser(columns[0], columns[1], columns[2], columns[3], options, fake.clock,
                            user)) {
          users.push_back(user.name + "|" + std::string(user.birthDate.data(), 8));
        }
      });
  return users;
}

struct PropertyRow {
  std::string userId;
  std::string name;
  std::string value;
};

// WrittenThenShuffled: a third as written, the rest shuffled, as a base
// whose later users' rows were rewritten.
enum class Order { AsWritten, Shuffled, Reversed, ScatteredRowNumbers, WrittenThenShuffled };

// Users 1, 4, 7, ... with their properties and others', each user's
// properties missing now and then, stored in the order asked.
void WriteBase(const std::filesystem::path& path, int users, Order order) {
  SqliteWriter db(path);
  db.Execute(kEnigmaUserSchema);
  db.Execute("BEGIN");
  std::vector<PropertyRow> properties;
  for (int i = 0; i < users; ++i) {
    const std::string id = std::to_string(3 * i + 1);
    const std::string alias = "User " + std::to_string(i);
    const std::vector<std::string_view> user = {id, alias};
    db.Execute(kEnigmaInsertUser, user);
    if (i % 7 != 3) properties.push_back({id, "real_name", "Real " + std::to_string(i)});
    if (i % 11 != 5) {
      properties.push_back({id, "birthdate", "19" + std::to_string(50 + i % 50) + "-" +
                                                 (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) +
                                                 "-15T00:00:00.000Z"});
    }
    if (i % 13 != 6) properties.push_back({id, "account_status", i % 5 == 2 ? "1" : "2"});
    properties.push_back({id, "last_login_timestamp", "2026-12-01T10:00:00.000Z"});
    // A property of no user: between two ids, and past the last.
    if (i % 17 == 0) properties.push_back({std::to_string(3 * i + 2), "account_status", "2"});
  }
  properties.push_back({std::to_string(3 * users + 5), "birthdate", "1970-01-01"});
  properties.push_back({"x", "account_status", "2"});
  std::mt19937 random(7);
  if (order == Order::Shuffled) std::shuffle(properties.begin(), properties.end(), random);
  if (order == Order::WrittenThenShuffled) {
    std::shuffle(properties.begin() + static_cast<std::ptrdiff_t>(properties.size() / 3),
                 properties.end(), random);
  }
  if (order == Order::Reversed) std::reverse(properties.begin(), properties.end());
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const PropertyRow& row = properties[k];
    if (order == Order::ScatteredRowNumbers) {
      // Row numbers far apart, below zero and above, out of order.
      const std::string rowid = std::to_string(
          (static_cast<std::int64_t>(random() % 2000000) - 1000000) * 1000000 +
          static_cast<std::int64_t>(k));
      const std::vector<std::string_view> values = {rowid, row.userId, row.name, row.value};
      db.Execute(
          "INSERT INTO user_property (rowid, user_id, prop_name, prop_value)"
          " VALUES (?1, ?2, ?3, ?4);",
          values);
    } else {
      const std::vector<std::string_view> values = {row.userId, row.name, row.value};
      db.Execute(kEnigmaInsertProperty, values);
    }
  }
  db.Execute("COMMIT");
}

class EnigmaPass : public ::testing::TestWithParam<Order> {};

// Blocks of users and chunks of stored rows meet anywhere: enough users for
// several of each.
TEST_P(EnigmaPass, GivesEachUserTheSamePropertiesAsALookupOfEach) {
  TempDir dir;
  const auto path = dir.Path() / "user.sqlite3";
  WriteBase(path, 3000, GetParam());
  FakePlatform fake(dir.Path());
  const std::vector<std::string> expected = LookedUpOneByOne(fake, path);
  ASSERT_GT(expected.size(), 2000u);
  const std::vector<std::string> passed = PassOf(fake, path);
  ASSERT_EQ(passed.size(), expected.size());
  for (std::size_t k = 0; k < passed.size(); ++k) ASSERT_EQ(passed[k], expected[k]) << "user " << k;
}

// A pass that gathers users into a window of ids, smaller than the base's
// and larger, with either name: the same users as the lookup of each.
TEST_P(EnigmaPass, GivesTheSameWithAWindowOfAnySize) {
  TempDir dir;
  const auto path = dir.Path() / "user.sqlite3";
  WriteBase(path, 3000, GetParam());
  FakePlatform fake(dir.Path());
  for (const UserNameChoice name : {UserNameChoice::Alias, UserNameChoice::RealName}) {
    const HostUserOptions options{name, DateOrder::MonthFirst};
    const std::vector<std::string> expected = LookedUpOneByOne(fake, path, options);
    // The smallest windows leave the users after the first to be looked
    // up; 1,000 ids take three windows, the largest one.
    for (const std::size_t window : {std::size_t{1}, std::size_t{100}, std::size_t{1000},
                                     std::size_t{2500}, std::size_t{3001}, std::size_t{1} << 20}) {
      const std::vector<std::string> passed = PassOf(fake, path, options, window);
      ASSERT_EQ(passed.size(), expected.size()) << "window " << window;
      for (std::size_t k = 0; k < passed.size(); ++k) {
        ASSERT_EQ(passed[k], expected[k]) << "window " << window << ", user " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StoredOrders, EnigmaPass,
                         ::testing::Values(Order::AsWritten, Order::Shuffled, Order::Reversed,
                                           Order::ScatteredRowNumbers,
                                           Order::WrittenThenShuffled));

// Ids far apart, the least and the greatest there are among them, each
// user with a birth date and an active account, the rows as written and
// reversed: a pass that reads users a chunk at a time, or gathers a window
// of ids, still finds every one.
TEST(EnigmaPass, FindsUsersWhoseIdsLieFarApart) {
  const std::vector<std::string> ids = {"-9223372036854775808", "-4611686018427387904", "-1", "0",
                                        "4294967295", "4294967296", "1099511627776",
                                        "9223372036854775806", "9223372036854775807"};
  for (const bool reversed : {false, true}) {
    TempDir dir;
    const auto path = dir.Path() / "user.sqlite3";
    {
      SqliteWriter db(path);
      db.Execute(kEnigmaUserSchema);
      std::vector<PropertyRow> properties;
      for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::string alias = "User " + std::to_string(k);
        const std::vector<std::string_view> user = {ids[k], alias};
        db.Execute(kEnigmaInsertUser, user);
        properties.push_back({ids[k], "birthdate", "1980-0" + std::to_string(k + 1) + "-15"});
        properties.push_back({ids[k], "account_status", "2"});
      }
      if (reversed) std::reverse(properties.begin(), properties.end());
      for (const PropertyRow& row : properties) {
        const std::vector<std::string_view> values = {row.userId, row.name, row.value};
        db.Execute(kEnigmaInsertProperty, values);
      }
    }
    FakePlatform fake(dir.Path());
    const std::vector<std::string> expected = LookedUpOneByOne(fake, path);
    ASSERT_EQ(expected.size(), ids.size());
    for (const std::size_t window : {std::size_t{1}, kEnigmaWindowIds}) {
      EXPECT_EQ(PassOf(fake, path, {}, window), expected) << "window " << window;
    }
  }
}

// A pass keeps each date in 16 bits: every date there is, and none, come
// back as they were.
TEST(EnigmaPass, KeepsEachBirthDateAsItIs) {
  std::vector<BirthDateText> dates = {BlankBirthDate()};
  for (const int year : {1900, 1985, 1999, 2000, 2024, 2099}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(month); ++day) {
        dates.push_back(BirthDateOf(year, month, day));
      }
    }
  }
  for (const BirthDateText& date : dates) {
    EXPECT_EQ(UnpackedBirthDate(PackedBirthDate(date)), date)
        << std::string(date.data(), date.size());
  }
}

TEST(EnigmaPassOfEmptyTables, ListsNoOne) {
  TempDir dir;
  const auto path = dir.Path() / "user.sqlite3";
  WriteBase(path, 0, Order::AsWritten);
  FakePlatform fake(dir.Path());
  EXPECT_TRUE(PassOf(fake, path).empty());
  SqliteWriter(path).Execute("DELETE FROM user_property;");
  EXPECT_TRUE(PassOf(fake, path).empty());
}

}  // namespace
}  // namespace novra::testing
