// Throughput of the local interpreter: 10 MB of door-like output through
// ConsoleWrite, and the cost of the largest AVATAR repeat a stream can ask for.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/local_console.h"

namespace novra {
namespace {

constexpr std::size_t kStreamBytes = 10 * 1024 * 1024;

LocalConsole DoorConsole() {
  LocalConsole console;  // no display: the interpreter alone
  ConsoleClearScreen(console);
  ConsoleResetInterpreter(console);
  ConsoleSetWindow(console, 1, 1, 80, 23);
  return console;
}

// Pieces of the size the door prints: listing rows, menus, prompts.
std::vector<std::string> MixedAnsiPieces() {
  const std::vector<std::string> samples = {
      "\x1b[1;33m 12 \x1b[0;36mJohn Smith                \x1b[1;33m 14 \x1b[0;36mMary Jones\r\n",
      "\x1b[2J\x1b[1;1H\x1b[1;37;44m      Birthdays in December      \x1b[0m\r\n",
      "\x1b[0;32m(\x1b[1mV\x1b[0;32m)iew another month   (\x1b[1mS\x1b[0;32m)tatistics\r\n",
      "\x1b[5;10H\x1b[K\x1b[1;31mHappy birthday!\x1b[0m\x1b[s\x1b[20;1H\x1b[u",
      "Plain text line without any colour, as an ASCII caller gets it.\r\n",
      "\x1b[0;35m1950 \x1b[1m###########\x1b[0m  11\r\n\x1b[3C\x1b[2A\x1b[2B",
      "Select: \b \b\x1b[1;36m7\x1b[0m\r\n\t\tcolumns\r\n",
  };
  return samples;
}

void BM_ConsoleWriteMixedAnsi(benchmark::State& state) {
  const std::vector<std::string> samples = MixedAnsiPieces();
  std::vector<std::string_view> pieces;
  std::size_t total = 0;
  for (std::size_t i = 0; total < kStreamBytes; ++i) {
    pieces.emplace_back(samples[i % samples.size()]);
    total += pieces.back().size();
  }
  LocalConsole console = DoorConsole();
  for (auto _ : state) {
    for (const std::string_view piece : pieces) ConsoleWrite(console, piece);
    benchmark::DoNotOptimize(console.screen.cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ConsoleWriteMixedAnsi)->Unit(benchmark::kMillisecond);

void BM_ConsoleWriteAvatar(benchmark::State& state) {
  const std::string sample = std::string{22, 1, 0x1E} + "Name of a user" +
                             std::string{22, 8, 5, 40} + std::string{25, '-', 30} +
                             std::string{22, 7} + "\r\n" +
                             std::string{22, 25, 4, 22, 6, 'x', ' ', 5} + "\r\n";
  std::string stream;
  while (stream.size() < kStreamBytes) stream += sample;
  LocalConsole console = DoorConsole();
  for (auto _ : state) {
    ConsoleWrite(console, stream);
    benchmark::DoNotOptimize(console.screen.cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ConsoleWriteAvatar)->Unit(benchmark::kMillisecond);

// 22, 25 of a 255-byte pattern that is one nested 22, 25 of 251 bytes
// repeated 255 times, the whole repeated 255 times: 16.3 million bytes fed
// for 259 received, the most any one repeat can cost.
void BM_LargestNestedRepeat(benchmark::State& state) {
  std::string inner(251, 'x');
  for (std::size_t i = 0; i < inner.size(); i += 40) inner[i] = '\n';
  const std::string stream =
      std::string{22, 25, static_cast<char>(255), 22, 25, static_cast<char>(251)} + inner +
      std::string{static_cast<char>(255), static_cast<char>(255)};
  LocalConsole console = DoorConsole();
  for (auto _ : state) {
    ConsoleWrite(console, stream);
    benchmark::DoNotOptimize(console.screen.cells.data());
  }
  state.counters["fed_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 255.0 * 251.0 * 255.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LargestNestedRepeat)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace novra
