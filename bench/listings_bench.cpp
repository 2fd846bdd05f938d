// The month listing and the statistics over a large user base, against the
// time of reading the file once; and the heap they use, which must not grow
// with the file.
//
// Counters: "vs_read" is the time of one screen over the time of one plain
// read of the same file as cat makes it (128 KiB reads, from the page
// cache); "peak_heap_KiB" the most heap in use during one screen;
// "maxrss_KiB" the process's peak resident size so far.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "errors/door_error.h"
#include "listings/listings.h"
#include "listings/user_base_summary.h"
#include "posix/files_posix.h"
#include "support/listing_harness.h"
#include "bench_floors.h"
#include "tools/sample_user_base.h"

// Heap accounting for the whole program: the bytes in use now and the most
// since the last reset.
namespace {
std::atomic<std::int64_t> gHeapInUse{0};
std::atomic<std::int64_t> gHeapPeak{0};

void CountAllocation(std::int64_t bytes) {
  const std::int64_t now = gHeapInUse.fetch_add(bytes) + bytes;
  std::int64_t peak = gHeapPeak.load();
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// Not inlined: GCC would otherwise take the header's offset for a read
// outside the caller's object and the free for a mismatched delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  CountAllocation(static_cast<std::int64_t>(size));
  return static_cast<char*>(block) + 16;
}
[[gnu::noinline]] void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - 16;
  gHeapInUse.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)));
  std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}

namespace novra::testing {
namespace {

// One generated user base per size, kept for the whole run.
const std::filesystem::path& UserBaseFile(std::int64_t users) {
  static std::map<std::int64_t, std::filesystem::path> files;
  static TempDir dir;
  auto& path = files[users];
  if (path.empty()) {
    path = dir.Path() / ("users-" + std::to_string(users) + ".bbs");
    PosixFiles writer;
    WriteSampleUserBase(writer, path, BenchSampleOptions(users));
  }
  return path;
}

std::int64_t MaxRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The door opened for an ANSI caller over the generated base, as the
// program leaves it before the first listing.
struct BenchDoor : OpenDoorHarness {
  explicit BenchDoor(std::int64_t users) : OpenDoorHarness(Graphics::Ansi) {
    std::filesystem::create_symlink(UserBaseFile(users), dir.Path() / "SUSERS.BBS");
    state.listings.UserCount = CountUsers(state);
  }
};

template <typename Screen>
void RunScreen(benchmark::State& bench, Screen screen) {
  const std::int64_t users = bench.range(0);
  BenchDoor door(users);
  const auto& path = UserBaseFile(users);
  ReadLoopSeconds(path);  // warm the page cache like the screens find it
  // A plain read between every two screens, so that both see the machine
  // in the same state (it is shared and its load drifts).
  double readSeconds = 0;

  std::int64_t peak = 0;
  double screenSeconds = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    readSeconds += ReadLoopSeconds(path);
    bench.ResumeTiming();
    door.ClearSent();
    // A key for each page break of the listing, or for the statistics.
    while (door.fake.keyboard.PollKey()) {
    }
    door.fake.keyboard.Type("   ");
    const std::int64_t before = gHeapInUse.load();
    gHeapPeak.store(before);
    const auto start = std::chrono::steady_clock::now();
    try {
      // Each screen reads the base as if it had just changed.
      door.state.listings.Summary.reset();
      screen(door.state);
    } catch (const EndProgram&) {
      bench.SkipWithError("the door ended the call");
      return;
    }
    screenSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, gHeapPeak.load() - before);
  }
  const auto iterations =
      static_cast<double>(std::max<benchmark::IterationCount>(1, bench.iterations()));
  bench.counters["read_once_ms"] = readSeconds / iterations * 1e3;
  bench.counters["vs_read"] = screenSeconds / readSeconds;
  bench.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
  bench.counters["maxrss_KiB"] = static_cast<double>(MaxRssKiB());
  bench.counters["records"] = static_cast<double>(users);
}

void MonthListing(benchmark::State& bench) {
  RunScreen(bench, [](DoorState& state) { ShowMonthListing(state, true); });
}

void Statistics(benchmark::State& bench) {
  RunScreen(bench, [](DoorState& state) { ShowStatistics(state); });
}

void ReadFileOnce(benchmark::State& bench) {
  const auto& path = UserBaseFile(bench.range(0));
  ReadLoopSeconds(path);
  for (auto _ : bench) ReadLoopSeconds(path);
  bench.counters["maxrss_KiB"] = static_cast<double>(MaxRssKiB());
}

// A pass that looks at nothing but the number of records: what reading the
// base costs before any screen's work.
void BarePass(benchmark::State& bench) {
  const std::int64_t users = bench.range(0);
  BenchDoor door(users);
  const auto& path = UserBaseFile(users);
  ReadLoopSeconds(path);
  double readSeconds = 0;
  double passSeconds = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    readSeconds += ReadLoopSeconds(path);
    bench.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::size_t records = 0;
    ForEachUser(door.state, [&](const UserRecordBlock& block) { records += block.size(); });
    benchmark::DoNotOptimize(records);
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bench.counters["vs_read"] = passSeconds / readSeconds;
}

BENCHMARK(ReadFileOnce)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePass)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MonthListing)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Statistics)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace novra::testing
