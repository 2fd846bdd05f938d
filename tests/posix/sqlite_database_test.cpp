#include "posix/sqlite_database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "errors/door_error.h"
#include "support/door_run.h"

namespace novra::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows Query(const std::filesystem::path& path, std::string_view query,
           std::vector<std::string_view> parameters = {},
           std::chrono::milliseconds wait = std::chrono::milliseconds(50)) {
  Rows rows;
  auto db = SqliteDatabases().OpenReadOnly(path, wait);
  db->ForEachRow(query, parameters, [&](std::span<const std::string_view> columns) {
    rows.emplace_back(columns.begin(), columns.end());
  });
  return rows;
}

constexpr int kCannotBecomeNobody = 100;

// A door run as a user who may read the base but not write unwritableFolder:
// 0 when the query gives expected, 102 when it gives other rows, the door's
// error code when it fails (101: the folder was writable after all, which
// would prove nothing).
int QueryAsNobody(const std::filesystem::path& path, const std::filesystem::path& unwritableFolder,
                  std::string_view sql, const Rows& expected) {
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotBecomeNobody);
    if (::access(unwritableFolder.c_str(), W_OK) == 0) ::_exit(101);
    try {
      ::_exit(Query(path, sql) == expected ? 0 : 102);
    } catch (const DoorError& failure) {
      ::_exit(failure.Code());
    }
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct People {
  TempDir dir;
  std::filesystem::path path = dir.Path() / "people.sqlite3";
  People() {
    SqliteWriter writer(path);
    writer.Execute("CREATE TABLE person (id INTEGER PRIMARY KEY, name VARCHAR, note VARCHAR);");
    const std::vector<std::string_view> ann = {"Ann", "first"};
    writer.Execute("INSERT INTO person (name, note) VALUES (?1, ?2);", ann);
    const std::vector<std::string_view> bob = {"Bob'; DROP TABLE person; --", ""};
    writer.Execute("INSERT INTO person (name, note) VALUES (?1, NULLIF(?2, ''));", bob);
  }
};

TEST(SqliteDatabase, RowsComeAsTextsWithNullAsEmpty) {
  People people;
  const Rows rows = Query(people.path, "SELECT name, note, id FROM person ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Ann", "first", "1"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Bob'; DROP TABLE person; --", "", "2"}));
}

// A parameter is data: quotes in it change nothing about the query.
TEST(SqliteDatabase, ParametersAreBoundNotSpliced) {
  People people;
  EXPECT_EQ(
      Query(people.path, "SELECT id FROM person WHERE name = ?1", {"Bob'; DROP TABLE person; --"}),
      (Rows{{"2"}}));
  EXPECT_TRUE(
      Query(people.path, "SELECT id FROM person WHERE name = ?1", {"x' OR '1'='1"}).empty());
  EXPECT_EQ(Query(people.path, "SELECT count(*) FROM person").at(0).at(0), "2");
}

TEST(SqliteDatabase, OpensReadOnly) {
  People people;
  EXPECT_EQ(DoorErrorCode([&] { Query(people.path, "DELETE FROM person"); }), 70);
  EXPECT_EQ(Query(people.path, "SELECT count(*) FROM person").at(0).at(0), "2");
}

TEST(SqliteDatabase, FailuresCarryTheDoorsCodes) {
  People people;
  EXPECT_EQ(DoorErrorCode([&] { Query(people.dir.Path() / "missing.sqlite3", "SELECT 1"); }), 53);
  people.dir.Write("text.sqlite3", std::string(4096, 'x'));
  EXPECT_EQ(DoorErrorCode([&] {
              Query(people.dir.Path() / "text.sqlite3", "SELECT name FROM sqlite_master");
            }),
            54);
  EXPECT_EQ(DoorErrorCode([&] { Query(people.path, "SELECT * FROM user"); }), 54);
  EXPECT_EQ(DoorErrorCode([&] { Query(people.dir.Path(), "SELECT 1"); }), 75);
}

// A writer that holds the database's lock makes a reader wait only for the
// time it was given, then fail.
TEST(SqliteDatabase, ALockedDatabaseFailsAfterTheWait) {
  People people;
  SqliteWriter writer(people.path);
  writer.Execute("BEGIN EXCLUSIVE; UPDATE person SET note = 'changing';");
  EXPECT_EQ(DoorErrorCode([&] { Query(people.path, "SELECT count(*) FROM person"); }), 70);
  writer.Execute("COMMIT;");
  EXPECT_EQ(Query(people.path, "SELECT note FROM person WHERE id = 1"), (Rows{{"changing"}}));
}

// In write-ahead-log mode, as ENiGMA runs it, a reader sees the last commit
// while a writer is busy, and does not wait for it.
TEST(SqliteDatabase, AWalDatabaseIsReadDuringAWrite) {
  People people;
  SqliteWriter writer(people.path);
  writer.Execute("PRAGMA journal_mode = WAL;");
  writer.Execute("UPDATE person SET note = 'committed' WHERE id = 1;");
  writer.Execute("BEGIN IMMEDIATE; UPDATE person SET note = 'pending' WHERE id = 1;");
  EXPECT_EQ(
      Query(people.path, "SELECT note FROM person WHERE id = 1", {}, std::chrono::milliseconds(0)),
      (Rows{{"committed"}}));
  writer.Execute("COMMIT;");
  EXPECT_EQ(Query(people.path, "SELECT note FROM person WHERE id = 1"), (Rows{{"pending"}}));
}

// A careful sysop runs the door as a user who may read the host's database
// but not write its folder. In write-ahead-log mode after a clean shutdown
// (no -wal, no -shm) the door still reads it, and leaves no file beside it.
TEST(SqliteDatabase, AReaderThatMayNotWriteTheFolderReadsAWalDatabase) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "db?#%x";
  std::filesystem::create_directory(folder);
  const std::filesystem::path path = folder / "user.sqlite3";
  {
    SqliteWriter writer(path);
    writer.Execute("PRAGMA journal_mode = WAL;");
    writer.Execute("CREATE TABLE person (name VARCHAR);");
    writer.Execute("INSERT INTO person VALUES ('Ann');");
  }
  ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  ASSERT_FALSE(std::filesystem::exists(path.string() + "-shm"));
  namespace fs = std::filesystem;
  for (const fs::path& p : {dir.Path(), folder}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  const int code = QueryAsNobody(path, folder, "SELECT name FROM person", Rows{{"Ann"}});
  if (code == kCannotBecomeNobody) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0) << "the door's error code";
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  // A folder the door may write is read as before: a host writing beside it
  // is seen at once.
  SqliteWriter writer(path);
  writer.Execute("INSERT INTO person VALUES ('Bob');");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM person"), (Rows{{"2"}}));
}

// Through a link, the log that may hold commits is the one beside the file
// the link points to: a reader that may not write the link's folder still
// sees them.
TEST(SqliteDatabase, AReaderOfALinkSeesTheCommitsInTheLogBesideItsFile) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path folder = dir.Path() / "db";
  fs::create_directory(folder);
  const fs::path path = folder / "user.sqlite3";
  SqliteWriter writer(path);
  writer.Execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  writer.Execute("CREATE TABLE person (name VARCHAR);");
  writer.Execute("INSERT INTO person VALUES ('Ann');");
  ASSERT_TRUE(fs::exists(path.string() + "-wal"));
  const fs::path link = dir.Path() / "user.sqlite3";
  fs::create_symlink(path, link);
  for (const fs::path& p : {dir.Path(), folder}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  for (const fs::path& p :
       {path, fs::path(path.string() + "-wal"), fs::path(path.string() + "-shm")}) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  }
  const int code = QueryAsNobody(link, dir.Path(), "SELECT count(*) FROM person", Rows{{"1"}});
  if (code == kCannotBecomeNobody) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0) << "102: the commit in the log was not seen";
}

}  // namespace
}  // namespace novra::testing
