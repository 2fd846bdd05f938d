#include "posix/sqlite_database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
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

// The descriptors the process has open.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// The file behind each descriptor opened since `before` with write access.
std::vector<std::string> OpenedForWriting(const std::set<int>& before) {
  std::vector<std::string> files;
  for (const int fd : OpenDescriptors()) {
    if (before.contains(fd)) continue;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    std::error_code unreadable;
    files.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd),
                                                  unreadable).string());
  }
  return files;
}

// What a folder holds: each name with its owner and mode.
using Listing = std::set<std::tuple<std::string, uid_t, mode_t>>;
Listing ListFolder(const std::filesystem::path& folder) {
  Listing listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) == 0) {
      listing.emplace(entry.path().filename().string(), info.st_uid, info.st_mode);
    }
  }
  return listing;
}

constexpr int kOtherRows = 102;
constexpr int kOpenedForWriting = 103;

// The door's read in a process of its own, as another user when asUser is
// set: 0 when the query gives expected and no file was opened for writing
// while it ran, else the codes above or the door's error code.
int ReadInAProcess(const std::filesystem::path& path, std::string_view sql, const Rows& expected,
                   bool asNobody) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kCannotBecomeNobody);
    }
    try {
      const std::set<int> before = OpenDescriptors();
      std::vector<std::string> writable;
      Rows rows;
      auto db = SqliteDatabases().OpenReadOnly(path, std::chrono::milliseconds(50));
      db->ForEachRow(sql, {}, [&](std::span<const std::string_view> columns) {
        if (rows.empty()) writable = OpenedForWriting(before);
        rows.emplace_back(columns.begin(), columns.end());
      });
      for (const std::string& file : writable) std::fprintf(stderr, "for writing: %s\n", file.c_str());
      ::_exit(!writable.empty() ? kOpenedForWriting : rows == expected ? 0 : kOtherRows);
    } catch (const DoorError& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      ::_exit(failure.Code());
    }
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The host: a process that holds the database open in write-ahead-log mode
// with a commit still in the log, until Stop; or that dies holding it, as
// when it is killed, and leaves its -wal and -shm as they were.
class Host {
 public:
  // kEmptiedLog: running, its commit checkpointed and its -wal cut to nothing.
  enum class End { kRunning, kEmptiedLog, kKilled };
  Host(const std::filesystem::path& path, End end) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      {
        SqliteWriter writer(path);
        writer.Execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
        writer.Execute("INSERT INTO person (name) VALUES ('Bob');");
        if (end == End::kEmptiedLog) writer.Execute("PRAGMA wal_checkpoint(TRUNCATE);");
        if (::write(ready[1], "r", 1) != 1) ::_exit(1);
        if (end == End::kKilled) ::_exit(0);
        char byte;
        while (::read(hold_[0], &byte, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    char byte;
    ready_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (end == End::kKilled) Stop();
  }
  ~Host() { Stop(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  bool Ready() const { return ready_; }
  void Stop() {
    if (pid_ <= 0) return;
    ::close(hold_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ready_ = false;
};

// ENiGMA's database in its folder, in write-ahead-log mode, which anyone may
// write: the door, whoever it runs as, could create files there.
struct HostsFolder {
  TempDir dir;
  std::filesystem::path folder = dir.Path() / "db";
  std::filesystem::path path = folder / "user.sqlite3";
  HostsFolder() {
    std::filesystem::create_directory(folder);
    {
      SqliteWriter writer(path);
      writer.Execute("PRAGMA journal_mode = WAL;");
      writer.Execute("CREATE TABLE person (id INTEGER PRIMARY KEY, name VARCHAR);");
      writer.Execute("INSERT INTO person (name) VALUES ('Ann');");
    }
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
  }
};

// However the host left its database, the door reads what it committed
// (a commit still in the -wal too), leaves no file in its folder, changes
// no owner or mode, and opens none of the host's files for writing. SQLite
// on its own, run as root, gives the -wal and -shm the database's owner,
// and an empty one the database's mode, even when it only reads them.
TEST(SqliteDatabase, TheHostsFilesAreReadAndLeftAsTheyAre) {
  struct Case {
    const char* state;
    std::optional<Host::End> host;
    Rows expected;
    std::function<void(const std::string& log, const std::string& index)> change = {};
  };
  const std::vector<Case> cases = {
      {"after a clean shutdown", std::nullopt, Rows{{"Ann"}}},
      {"the host running", Host::End::kRunning, Rows{{"Ann"}, {"Bob"}}},
      {"the host killed", Host::End::kKilled, Rows{{"Ann"}, {"Bob"}}},
      {"the host running, its log another user's", Host::End::kRunning, Rows{{"Ann"}, {"Bob"}},
       [](const std::string& log, const std::string& index) {
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chown(index.c_str(), 65534, 65534), 0);
       }},
      {"the host running, its empty log of another mode", Host::End::kEmptiedLog,
       Rows{{"Ann"}, {"Bob"}},
       [](const std::string& log, const std::string&) {
         ASSERT_EQ(std::filesystem::file_size(log), 0u);
         ASSERT_EQ(::chmod(log.c_str(), 0664), 0);
       }},
  };
  for (const bool asNobody : {false, true}) {
    for (const Case& each : cases) {
      HostsFolder base;
      std::optional<Host> host;
      if (each.host) {
        host.emplace(base.path, *each.host);
        ASSERT_TRUE(host->Ready()) << each.state;
      }
      // Only root may give a file to another user.
      if (each.change) {
        if (::geteuid() != 0) continue;
        each.change(base.path.string() + "-wal", base.path.string() + "-shm");
      }
      const Listing before = ListFolder(base.folder);
      const int code =
          ReadInAProcess(base.path, "SELECT name FROM person ORDER BY id", each.expected, asNobody);
      if (code == kCannotBecomeNobody) GTEST_SKIP() << "cannot become another user here";
      EXPECT_EQ(code, 0) << each.state << (asNobody ? ", as another user" : "")
                         << " (102: other rows, 103: a file opened for writing)";
      EXPECT_EQ(ListFolder(base.folder), before) << each.state;
    }
  }
}

// A -wal whose -shm is gone cannot be read safely: the door says so and
// makes no -shm.
TEST(SqliteDatabase, ALogWithoutItsSharedIndexIsRefused) {
  HostsFolder base;
  { Host killed(base.path, Host::End::kKilled); }
  std::filesystem::remove(base.path.string() + "-shm");
  const Listing before = ListFolder(base.folder);
  EXPECT_EQ(ReadInAProcess(base.path, "SELECT name FROM person", {}, false), 53);
  EXPECT_EQ(ListFolder(base.folder), before);
}

// Without a -wal the door reads the file as it is, under SQLite's shared
// lock. A host that opens the database meanwhile cannot checkpoint and
// delete its new -wal under that lock, so the read sees that it came, and
// fails rather than hand over rows a checkpoint may have changed under it.
TEST(SqliteDatabase, AHostArrivingDuringAReadOfTheBareFileIsNoticed) {
  HostsFolder base;
  int opened[2];
  int go[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t door = ::fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    try {
      auto db = SqliteDatabases().OpenReadOnly(base.path, std::chrono::milliseconds(50));
      char byte = 'o';
      if (::write(opened[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
      db->ForEachRow("SELECT name FROM person", {}, [](std::span<const std::string_view>) {});
      ::_exit(0);
    } catch (const DoorError& failure) {
      ::_exit(failure.Code());
    }
  }
  char byte;
  ASSERT_EQ(::read(opened[0], &byte, 1), 1);
  {
    SqliteWriter host(base.path);
    host.Execute("INSERT INTO person (name) VALUES ('Bob');");
  }
  EXPECT_TRUE(std::filesystem::exists(base.path.string() + "-wal"))
      << "the host checkpointed and deleted its log while the door held the file";
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(door, &status, 0), door);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
  for (const int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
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
