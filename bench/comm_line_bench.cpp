// The caller's line: what a print and a key cost on a real descriptor pair,
// and the telnet framing's throughput.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

using namespace std::string_literals;

#include "line/telnet_protocol.h"
#include "posix/comm_lines.h"

namespace novra {
namespace {

struct SocketPair {
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// One 80-column line of a listing sent through the inherited line, with a
// caller that reads everything.
void BM_SendListingLine(benchmark::State& state) {
  std::signal(SIGPIPE, SIG_IGN);
  SocketPair pair;
  auto line = OpenInheritedLineOn(pair.fds[0], pair.fds[0], 2, LineTuning{});
  std::atomic<bool> done = false;
  std::thread caller([&] {
    char chunk[65536];
    while (!done) {
      pollfd readable{pair.fds[1], POLLIN, 0};
      if (poll(&readable, 1, 50) > 0) (void)!read(pair.fds[1], chunk, sizeof chunk);
    }
  });
  const std::string text = " 12  Ann Example            " + std::string(50, '.') + "\r\n";
  for (auto _ : state) line->Send(text, true);
  done = true;
  caller.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SendListingLine);

// A key arriving and the door's poll taking it.
void BM_KeyRoundTrip(benchmark::State& state) {
  SocketPair pair;
  auto line = OpenInheritedLineOn(pair.fds[0], pair.fds[0], 2, LineTuning{});
  for (auto _ : state) {
    (void)!write(pair.fds[1], "k", 1);
    while (!line->DataWaiting()) {
    }
    benchmark::DoNotOptimize(line->ReadChar());
  }
}
BENCHMARK(BM_KeyRoundTrip);

// The door's poll when no key is waiting: the cost of one idle pass.
void BM_IdlePoll(benchmark::State& state) {
  SocketPair pair;
  auto line = OpenInheritedLineOn(pair.fds[0], pair.fds[0], 2, LineTuning{});
  for (auto _ : state) {
    benchmark::DoNotOptimize(line->DataWaiting());
    benchmark::DoNotOptimize(line->CarrierLost());
  }
}
BENCHMARK(BM_IdlePoll);

void BM_TelnetReceive(benchmark::State& state) {
  std::string input;
  while (input.size() < (1 << 20)) input += "some keys\r\n\xFF\xFF\xFF\xFD\x01\r\0"s;
  for (auto _ : state) {
    TelnetSession session;
    std::string data;
    std::string replies;
    TelnetReceive(session, input, data, replies);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_TelnetReceive);

void BM_TelnetEscape(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < (1 << 20); ++i) text.push_back(static_cast<char>(i));
  std::string wire;
  for (auto _ : state) {
    wire.clear();
    TelnetEscape(text, wire);
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TelnetEscape);

}  // namespace
}  // namespace novra
