// Each host's user base against its floor: the least a program must do to
// see every user, a read loop over the file as cat makes it, or for ENiGMA
// two plain scans of its two tables through SQLite's C API. The door's
// screen and its floor run in turn, from the page cache, in one benchmark.
//
// Counters: "vs_floor" is the screen's time over the floor's, with its
// "goal"; "floor_ms" the floor's median time. UserTabBesideUnrelatedLocks
// gives "vs_no_locks": a user.tab screen while another process holds
// 10,000 locks of an unrelated file, over the same screen with none.
// CallAfterAHostsWrite gives "vs_settled": three screens begun 0.1 s after
// a host rewrote a record, over the same three on a settled base.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "errors/door_error.h"
#include "listings/listings.h"
#include "listings/user_base_summary.h"
#include "posix/sqlite_database.h"
#include "support/listing_harness.h"
#include "bench_floors.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The floor of an ENiGMA pass: every user's name, then every property,
// each table scanned once in its stored order, no join.
double TwoScansSeconds(const std::filesystem::path& path) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::uint64_t sum = 0;
  for (const char* query : {"SELECT id, user_name FROM user",
                            "SELECT user_id, prop_name, prop_value FROM user_property"}) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        sum += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, i));
        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  benchmark::DoNotOptimize(sum);
  return SecondsSince(start);
}

// The name each host gives its base.
const char* OwnName(SampleKind kind) {
  switch (kind) {
    case SampleKind::Susers:
      return "SUSERS.BBS";
    case SampleKind::SynchronetTab:
      return "user.tab";
    case SampleKind::SynchronetDat:
      return "user.dat";
    case SampleKind::Enigma:
      return "user.sqlite3";
    case SampleKind::Wwiv:
      return "user.lst";
    case SampleKind::Mystic:
      return "users.dat";
  }
  return "users";
}

// The door opened over a host's base of the kind.
struct HostDoor : OpenDoorHarness {
  HostDoor(SampleKind kind, std::int64_t users) : OpenDoorHarness(Graphics::Ansi) {
    base = dir.Path() / OwnName(kind);
    if (kind == SampleKind::Enigma) {
      SqliteWriter database(base);
      WriteSampleEnigmaBase(
          [&database](std::string_view statement, std::span<const std::string_view> parameters) {
            database.Execute(statement, parameters);
          },
          BenchSampleOptions(users), fake.clock);
    } else {
      WriteSampleUserBase(fake.files, base, BenchSampleOptions(users), kind);
    }
    fake.environment.Set("NOVRA_USER_BASE", base.string());
  }

  // The statistics, the screen that reads every user, from a fresh pass
  // unless the one kept may serve.
  double StatisticsSeconds(bool freshPass = true) {
    ClearSent();
    while (fake.keyboard.PollKey()) {
    }
    fake.keyboard.Type(" ");
    if (freshPass) state.listings.Summary.reset();
    const auto start = Clock::now();
    ShowStatistics(state);
    return SecondsSince(start);
  }

  std::filesystem::path base;
};

void AgainstFloor(benchmark::State& bench, SampleKind kind, double goal,
                  double (*floor)(const std::filesystem::path&),
                  void (*rewrite)(const std::filesystem::path&) = nullptr) {
  HostDoor door(kind, bench.range(0));
  if (rewrite != nullptr) rewrite(door.base);
  // Warm the page cache for both.
  floor(door.base);
  door.StatisticsSeconds();
  std::vector<double> floors;
  std::vector<double> screens;
  for (auto _ : bench) {
    bench.PauseTiming();
    floors.push_back(floor(door.base));
    bench.ResumeTiming();
    screens.push_back(door.StatisticsSeconds());
  }
  bench.counters["floor_ms"] = Median(floors) * 1e3;
  bench.counters["vs_floor"] = Median(screens) / Median(floors);
  bench.counters["goal"] = goal;
}

void SynchronetTab(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::SynchronetTab, 2.0, ReadLoopSeconds);
}
void SynchronetDat(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::SynchronetDat, 2.0, ReadLoopSeconds);
}
void MysticUsersDat(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::Mystic, 1.3, ReadLoopSeconds);
}
void WwivUserLst(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::Wwiv, 2.0, ReadLoopSeconds);
}
void Susers(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::Susers, 2.0, ReadLoopSeconds);
}
void Enigma(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::Enigma, 1.5, TwoScansSeconds);
}

// The same base with its property rows stored in no order of users, as
// after years of a host rewriting them: the pass gathers its users into a
// window of ids for the rest of its scan.
void EnigmaShuffled(benchmark::State& bench) {
  AgainstFloor(bench, SampleKind::Enigma, 1.5, TwoScansSeconds, [](const std::filesystem::path& base) {
    SqliteWriter database(base);
    database.Execute(
        "BEGIN;"
        "CREATE TEMP TABLE stored AS SELECT * FROM user_property ORDER BY random();"
        "DELETE FROM user_property;"
        "INSERT INTO user_property SELECT * FROM stored;"
        "COMMIT;");
  });
}

// Another process that holds 10,000 record locks of a file of its own while
// told to, as other programs and other doors' bases do on a busy system.
// One process for the whole run, forked before it: a fork for each turn
// would leave the door's pages to be copied on its next writes.
class UnrelatedLockHolder {
 public:
  UnrelatedLockHolder(const std::filesystem::path& file, int locks) {
    if (::pipe(orders_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    // Each end with one process only, so that closing it ends the other's read.
    ::close(pid_ == 0 ? orders_[1] : orders_[0]);
    ::close(pid_ == 0 ? done_[0] : done_[1]);
    if (pid_ == 0) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
      for (char order = 0; ::read(orders_[0], &order, 1) == 1;) {
        for (int i = 0; i < (order == 'h' ? locks : 1); ++i) {
          // Every other byte, so that the kernel keeps each lock apart, from
          // the last: each then goes at the head of the kernel's list.
          struct flock region {};
          region.l_type = order == 'h' ? F_WRLCK : F_UNLCK;
          region.l_whence = SEEK_SET;
          region.l_start = order == 'h' ? 2 * (locks - 1 - i) : 0;
          region.l_len = order == 'h' ? 1 : 0;
          ::fcntl(fd, F_SETLK, &region);
        }
        [[maybe_unused]] const ssize_t told = ::write(done_[1], "d", 1);
      }
      ::_exit(0);
    }
  }
  ~UnrelatedLockHolder() {
    ::close(orders_[1]);
    ::close(done_[0]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  UnrelatedLockHolder(const UnrelatedLockHolder&) = delete;
  UnrelatedLockHolder& operator=(const UnrelatedLockHolder&) = delete;

  void Hold() { Order('h'); }
  void Release() { Order('r'); }

 private:
  void Order(char order) {
    [[maybe_unused]] const ssize_t told = ::write(orders_[1], &order, 1);
    char done = 0;
    [[maybe_unused]] const ssize_t got = ::read(done_[0], &done, 1);
  }

  int orders_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

void UserTabBesideUnrelatedLocks(benchmark::State& bench) {
  HostDoor door(SampleKind::SynchronetTab, bench.range(0));
  UnrelatedLockHolder holder(door.dir.Path() / "other.dat", 10000);
  door.StatisticsSeconds();
  std::vector<double> none;
  std::vector<double> locked;
  // Each timed screen after one untimed: taking and dropping the locks
  // leaves the caches as cold either way.
  for (auto _ : bench) {
    bench.PauseTiming();
    door.StatisticsSeconds();
    bench.ResumeTiming();
    none.push_back(door.StatisticsSeconds());
    bench.PauseTiming();
    holder.Hold();
    door.StatisticsSeconds();
    bench.ResumeTiming();
    locked.push_back(door.StatisticsSeconds());
    bench.PauseTiming();
    holder.Release();
    bench.ResumeTiming();
  }
  bench.counters["no_locks_ms"] = Median(none) * 1e3;
  bench.counters["vs_no_locks"] = Median(locked) / Median(none);
  bench.counters["goal"] = 1.1;
}

// A host's in-place rewrite of one record: the same bytes, new times.
void RewriteFirstRecord(const std::filesystem::path& base) {
  const int fd = ::open(base.c_str(), O_RDWR);
  char head[64];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got > 0) {
    [[maybe_unused]] const ssize_t put = ::pwrite(fd, head, static_cast<std::size_t>(got), 0);
  }
  ::close(fd);
}

// Three screens, the first of them a fresh pass.
double CallSeconds(HostDoor& door) {
  door.state.listings.Summary.reset();
  double seconds = 0;
  for (int screen = 0; screen < 3; ++screen) {
    seconds += door.StatisticsSeconds(false);
  }
  return seconds;
}

// A call of three screens made 0.1 s after a host's write, against the same
// call on a copy of the base written long before: "vs_settled", goal 1.3.
void CallAfterAHostsWrite(benchmark::State& bench) {
  HostDoor settled(SampleKind::Susers, bench.range(0));
  HostDoor written(SampleKind::Susers, bench.range(0));
  // Settled by any rule.
  ::sleep(3);
  CallSeconds(settled);
  std::vector<double> settledCalls;
  std::vector<double> writtenCalls;
  for (auto _ : bench) {
    settledCalls.push_back(CallSeconds(settled));
    bench.PauseTiming();
    RewriteFirstRecord(written.base);
    ::usleep(100000);
    bench.ResumeTiming();
    writtenCalls.push_back(CallSeconds(written));
  }
  bench.counters["settled_ms"] = Median(settledCalls) * 1e3;
  bench.counters["vs_settled"] = Median(writtenCalls) / Median(settledCalls);
  bench.counters["goal"] = 1.3;
}

BENCHMARK(Susers)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SynchronetTab)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SynchronetDat)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WwivUserLst)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MysticUsersDat)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Enigma)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(EnigmaShuffled)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UserTabBesideUnrelatedLocks)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CallAfterAHostsWrite)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace novra::testing
