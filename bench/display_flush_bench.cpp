// One flush of the sysop's display: every cell of the screen changed, as
// after a clear or a full-screen listing. Measured into a pseudo-terminal
// whose other end a thread drains, like a terminal emulator would.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "posix/terminal_display.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

// Two screens that differ in every cell of the first rows (character and
// attribute), so each flush redraws rows x 80 cells; the attribute changes
// every 8 cells.
void FillScreen(Screen& screen, int variant, int rows = kScreenRows) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(rows * kScreenColumns); ++i) {
    screen.cells[i] = Cell{static_cast<std::uint8_t>(variant == 0 ? 0xC4 + i % 8 : 'A' + i % 26),
                           static_cast<std::uint8_t>(variant == 0 ? 0x1E : 0x07 + (i / 8) % 8)};
  }
}

void BM_FlushFullScreenChange(benchmark::State& state) {
  testing::PtyPair pty;
  std::atomic<bool> running{true};
  std::atomic<long> received{0};
  std::thread reader([&] {
    char buffer[65536];
    while (running) {
      pollfd wait{pty.Master(), POLLIN, 0};
      if (::poll(&wait, 1, 10) <= 0) continue;
      const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
      if (n > 0) received += n;
    }
  });
  long flushes = 0;
  {
    TerminalDisplay display(SysopTerminal::Open(pty.SlavePath()), false, -1);
    const int rows = static_cast<int>(state.range(0));
    Screen screens[2];
    FillScreen(screens[0], 0, rows);
    FillScreen(screens[1], 1, rows);
    display.Flush(screens[1]);
    int next = 0;
    for (auto _ : state) {
      display.Flush(screens[next]);
      next ^= 1;
      ++flushes;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running = false;
  reader.join();
  state.counters["bytes_per_flush"] = static_cast<double>(received.load()) / (flushes + 1);
}
// 25 rows: the full screen; 1 row: a typical print, for comparison.
BENCHMARK(BM_FlushFullScreenChange)->Arg(25)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same change rendered into memory only: what the display itself costs.
void BM_RenderFullScreenChange(benchmark::State& state) {
  Screen screens[2];
  FillScreen(screens[0], 0);
  FillScreen(screens[1], 1);
  ShownScreen shown;
  std::string out;
  RenderScreenChanges(shown, screens[1], {25, 80}, false, out);
  int next = 0;
  for (auto _ : state) {
    out.clear();
    RenderScreenChanges(shown, screens[next], {25, 80}, false, out);
    benchmark::DoNotOptimize(out.data());
    next ^= 1;
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderFullScreenChange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace novra
