// The statistics screen over a host's own user base (Synchronet's user.tab
// and user.dat, ENiGMA's SQLite base) against the same screen over the
// SUSERS.BBS of the same users, run side by side.
//
// Counter: "vs_susers" is the time of the screen on the host's base over
// its time on SUSERS.BBS, both timed in the same benchmark.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/door_services.h"
#include "errors/door_error.h"
#include "listings/listings.h"
#include "posix/sqlite_database.h"
#include "support/listing_harness.h"
#include "bench_floors.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

double StatisticsSeconds(OpenDoorHarness& door) {
  door.ClearSent();
  door.fake.keyboard.Type(" ");
  const auto start = std::chrono::steady_clock::now();
  ShowStatistics(door.state);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void HostBase(benchmark::State& bench, SampleKind kind) {
  const std::int64_t users = bench.range(0);
  OpenDoorHarness susers(Graphics::Ansi);
  WriteSampleUserBase(susers.fake.files, susers.dir.Path() / "SUSERS.BBS", BenchSampleOptions(users));
  OpenDoorHarness host(Graphics::Ansi);
  const auto file = host.dir.Path() / "users";
  if (kind == SampleKind::Enigma) {
    SqliteWriter database(file);
    WriteSampleEnigmaBase(
        [&database](std::string_view statement, std::span<const std::string_view> parameters) {
          database.Execute(statement, parameters);
        },
        BenchSampleOptions(users), host.fake.clock);
  } else {
    WriteSampleUserBase(host.fake.files, file, BenchSampleOptions(users), kind);
  }
  host.fake.environment.Set("NOVRA_USER_BASE", file.string());
  // Warm the page cache for both.
  StatisticsSeconds(susers);
  StatisticsSeconds(host);
  double susersSeconds = 0;
  double hostSeconds = 0;
  for (auto _ : bench) {
    susersSeconds += StatisticsSeconds(susers);
    hostSeconds += StatisticsSeconds(host);
  }
  bench.counters["vs_susers"] = hostSeconds / susersSeconds;
  bench.counters["records"] = static_cast<double>(users);
}

void SynchronetTab(benchmark::State& bench) {
  HostBase(bench, SampleKind::SynchronetTab);
}
void SynchronetDat(benchmark::State& bench) {
  HostBase(bench, SampleKind::SynchronetDat);
}
void Enigma(benchmark::State& bench) {
  HostBase(bench, SampleKind::Enigma);
}

BENCHMARK(SynchronetTab)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SynchronetDat)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Enigma)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace novra::testing
