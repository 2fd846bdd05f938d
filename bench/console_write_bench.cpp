// Throughput of the local interpreter: 10 MB of door-like output through
// ConsoleWrite, and the cost of the largest AVATAR repeat a stream can ask for.
//
// The same streams also go through libvterm's vterm_input_write in 4 KiB
// chunks, in the same run: the counter "x_libvterm" is how many times faster
// the interpreter is than libvterm on that stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/local_console.h"

#if NOVRA_HAVE_LIBVTERM
#include <vterm.h>
#endif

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

std::string MixedAnsiStream() {
  const std::vector<std::string> samples = MixedAnsiPieces();
  std::string stream;
  for (std::size_t i = 0; stream.size() < kStreamBytes; ++i) stream += samples[i % samples.size()];
  return stream;
}

std::string PlainTextStream() {
  const std::string line =
      "Plain text as an ASCII caller gets it: names, days and a greeting. 0123456789\r\n";
  std::string stream;
  while (stream.size() < kStreamBytes) stream += line;
  return stream;
}

constexpr std::size_t kChunkBytes = 4096;

template <typename Feed>
double SecondsPerPass(const std::string& stream, Feed feed) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
    feed(std::string_view(stream).substr(at, kChunkBytes));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if NOVRA_HAVE_LIBVTERM
// libvterm with its screen layer, so that it keeps cells as the interpreter
// does; 8-bit input, as the door's stream is CP437.
double LibvtermSeconds(const std::string& stream) {
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(25, 80), vterm_free);
  vterm_set_utf8(vt.get(), 0);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_reset(screen, 1);
  return SecondsPerPass(stream, [&](std::string_view chunk) {
    vterm_input_write(vt.get(), chunk.data(), chunk.size());
  });
}
#endif

// The stream in 4 KiB chunks through ConsoleWrite; libvterm's best of three
// passes over the same stream is the yardstick.
void InterpreterVsLibvterm(benchmark::State& state, const std::string& stream) {
  LocalConsole console = DoorConsole();
  double seconds = 0;
  for (auto _ : state) {
    seconds +=
        SecondsPerPass(stream, [&](std::string_view chunk) { ConsoleWrite(console, chunk); });
    benchmark::DoNotOptimize(console.screen.cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
#if NOVRA_HAVE_LIBVTERM
  double libvterm = LibvtermSeconds(stream);
  for (int pass = 0; pass < 2; ++pass) libvterm = std::min(libvterm, LibvtermSeconds(stream));
  const auto iterations =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["libvterm_MBps"] = static_cast<double>(stream.size()) / libvterm / 1e6;
  state.counters["x_libvterm"] = libvterm / (seconds / iterations);
#else
  (void)seconds;
  state.SetLabel("built without libvterm: no comparison");
#endif
}

void BM_AnsiStreamVsLibvterm(benchmark::State& state) {
  static const std::string stream = MixedAnsiStream();
  InterpreterVsLibvterm(state, stream);
}
BENCHMARK(BM_AnsiStreamVsLibvterm)->Unit(benchmark::kMillisecond);

void BM_PlainTextVsLibvterm(benchmark::State& state) {
  static const std::string stream = PlainTextStream();
  InterpreterVsLibvterm(state, stream);
}
BENCHMARK(BM_PlainTextVsLibvterm)->Unit(benchmark::kMillisecond);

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
// repeated 255 times, the whole repeated 255 times: it asks for 16.3 million
// bytes fed for 259 received; the repeats stop after about a screen's worth.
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LargestNestedRepeat)->Unit(benchmark::kMicrosecond);

// A user's name of 36 bytes shown once: nested repeats that ask for 149
// million cells, against a plain name of the same length.
void ShowName(benchmark::State& state, const std::string& name) {
  LocalConsole console = DoorConsole();
  for (auto _ : state) {
    ConsoleWrite(console, name);
    benchmark::DoNotOptimize(console.screen.cells.data());
  }
}
void BM_NameOfNestedRepeats(benchmark::State& state) {
  std::string name = {22, 25, 32, 22, 25, 28};
  for (int i = 0; i < 9; ++i) name += std::string{25, 'x', static_cast<char>(255)};
  name += std::string{'y', static_cast<char>(255), static_cast<char>(255)};
  ShowName(state, name);
}
BENCHMARK(BM_NameOfNestedRepeats)->Unit(benchmark::kMicrosecond);
void BM_PlainNameOfTheSameLength(benchmark::State& state) {
  ShowName(state, std::string(36, 'n'));
}
BENCHMARK(BM_PlainNameOfTheSameLength)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace novra
