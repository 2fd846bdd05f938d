// The caller's line: what a print and a key cost on a real descriptor pair,
// and the telnet framing's throughput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

#include "door/door_services.h"
#include "line/telnet_protocol.h"
#include "listings/listings.h"
#include "posix/clock_posix.h"
#include "posix/comm_lines.h"
#include "support/listing_harness.h"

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

// The two ends of a TCP connection on the loopback: the door's end (a
// caller's telnet line) and the caller's.
struct TcpPair {
  TcpPair() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fds[1], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    close(listener);
  }
  ~TcpPair() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// Which line a caller has: a local socket, or telnet over TCP as every
// caller from the network has.
enum class Wire { LocalSocket, TcpTelnet };

template <typename Use>
void OnWire(Wire wire, Use use) {
  if (wire == Wire::TcpTelnet) {
    TcpPair pair;
    use(pair.fds);
  } else {
    SocketPair pair;
    use(pair.fds);
  }
}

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

// Drains one end of a socket pair until told to stop; counts what it read.
struct Drain {
  explicit Drain(int fd)
      : thread([this, fd] {
          char chunk[65536];
          for (;;) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 50) > 0) {
              const ssize_t got = read(fd, chunk, sizeof chunk);
              if (got <= 0) return;
              bytes += static_cast<std::uint64_t>(got);
            } else if (done) {
              return;
            }
          }
        }) {}
  ~Drain() {
    done = true;
    thread.join();
  }
  std::atomic<bool> done = false;
  std::atomic<std::uint64_t> bytes = 0;
  std::thread thread;
};

double Seconds(timeval t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// The CPU cat spends on a file of `bytes` bytes sent into a socket whose
// other end is drained: the yardstick of a CPU second per MB sent. The
// median of five runs, since one run of cat is short enough for the
// machine's noise to move it by half.
double CatCpuSecondsPerMb(const std::string& sample, std::size_t bytes, Wire wire) {
  char path[] = "/tmp/novra-line-bench-XXXXXX";
  const int fd = mkstemp(path);
  {
    std::ofstream file(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += sample.size()) file << sample;
  }
  close(fd);
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    OnWire(wire, [&](const int(&fds)[2]) {
      Drain drain(fds[1]);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, fds[0], 1);
      char cat[] = "cat";
      char* argv[] = {cat, path, nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        runs.push_back(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
      }
      posix_spawn_file_actions_destroy(&actions);
    });
  }
  unlink(path);
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2] / (static_cast<double>(bytes) / 1e6);
}

// Pages of a month listing through the door's own prints to a real line, the
// local screen kept as for a sysop: the CPU the door spends per MB sent,
// against cat's per MB on the same kind of line. The line gathers sends as
// it does between two waits. Goal: at most 10 times cat's. The argument
// picks the line: 0 a local socket, 1 telnet over TCP on the loopback.
void BM_DoorListingPagesCpuPerMb(benchmark::State& bench) {
  std::signal(SIGPIPE, SIG_IGN);
  const Wire wire = bench.range(0) == 1 ? Wire::TcpTelnet : Wire::LocalSocket;
  bench.SetLabel(wire == Wire::TcpTelnet ? "telnet over TCP" : "local socket");
  using testing::Graphics;
  testing::OpenDoorHarness door(Graphics::Ansi);
  DoorState& state = door.state;
  PosixClock clock;
  state.console.clock = &clock;
  DoorStartClock(state);
  const std::string green = state.AnsiGreen;
  const std::string white = state.AnsiWhite;
  const std::string blue = state.AnsiBlue;
  const std::string day = "17";
  const std::string name = "Patricia Robinson";
  const std::string fill(20 - name.size(), ' ');
  // Each print's text is made in one buffer, piece by piece, as the month
  // listing makes it.
  std::string text;
  const auto appendCell = [&] {
    text += green;
    text += day;
    text += blue;
    text += " - ";
    text += white;
    text += name;
  };
  double cpu = 0;
  double kernel = 0;
  std::uint64_t sent = 0;
  OnWire(wire, [&](const int(&fds)[2]) {
    CommAttachLine(state.comm, OpenInheritedLineOn(fds[0], fds[0], 2, LineTuning{}));
    Drain drain(fds[1]);
    // Read once around the loop: the thread's CPU clock is a system call,
    // which per page would be a good part of what is measured.
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (auto _ : bench) {
      // One page: twelve rows of three entries, then the page break's
      // prompt erased again, as the month listing makes them.
      for (int row = 0; row < 12; ++row) {
        text.assign("     ");
        appendCell();
        DoorPrint(state, text);
        text.assign(fill);
        appendCell();
        DoorPrint(state, text);
        text.assign(fill);
        appendCell();
        DoorPrintLine(state, text);
      }
      DoorPrintLine(state, "");
      DoorPrint(state, green + " Press a key to continue /*\\ Page # 1" + white);
      DoorBackspace(state, 37);
      ClearListArea(state);
    }
    DoorFlushOutput(state);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    kernel = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + kernel;
    // Everything sent has been read once the count stops growing.
    do {
      sent = drain.bytes;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (drain.bytes != sent);
    state.comm.line.reset();  // before its descriptor is closed
  });
  const double doorPerMb = cpu / (static_cast<double>(sent) / 1e6);
  const double catPerMb =
      CatCpuSecondsPerMb("     " + green + day + blue + " - " + white + name + fill + green + day +
                             blue + " - " + white + name + "\r\n",
                         std::size_t{64} << 20, wire);
  bench.counters["door_cpu_ms_per_MB"] = doorPerMb * 1e3;
  bench.counters["cat_cpu_ms_per_MB"] = catPerMb * 1e3;
  bench.counters["door_kernel_share"] = cpu > 0 ? kernel / cpu : 0;
  bench.counters["vs_cat"] = doorPerMb / catPerMb;
  bench.counters["goal_vs_cat"] = 10;
  bench.SetBytesProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_DoorListingPagesCpuPerMb)->ArgName("tcp_telnet")->Arg(0)->Arg(1)->MinTime(2.0);

// The port on the door's end of a local socket or of a TCP connection
// (telnet), and the caller's end to type on.
struct PortOnSocket {
  explicit PortOnSocket(bool telnet)
      : doorEnd(telnet ? tcp.fds[0] : local.fds[0]),
        callerEnd(telnet ? tcp.fds[1] : local.fds[1]) {
    comm.open = true;
    CommAttachLine(comm, OpenInheritedLineOn(doorEnd, doorEnd, 2, LineTuning{}));
  }
  ~PortOnSocket() { comm.line.reset(); }  // before its descriptor is closed
  PortOnSocket(const PortOnSocket&) = delete;
  PortOnSocket& operator=(const PortOnSocket&) = delete;

  SocketPair local;
  TcpPair tcp;
  int doorEnd;
  int callerEnd;
  CommPort comm;
};

// A key arriving and the door's poll taking it, from the socket to the key
// queue (over telnet on TCP).
void BM_KeyRoundTrip(benchmark::State& state) {
  PortOnSocket port(state.range(0) != 0);
  CommPort& comm = port.comm;
  const int callerEnd = port.callerEnd;
  for (auto _ : state) {
    (void)!write(callerEnd, "k", 1);
    while (!CommCallerKeyReady(comm, 0)) {
    }
    benchmark::DoNotOptimize(comm.keys.front());
    comm.keys.pop_front();
  }
}
BENCHMARK(BM_KeyRoundTrip)->ArgName("tcp_telnet")->Arg(0)->Arg(1);

// The door's poll when no key is waiting: the cost of one idle pass.
void BM_IdlePoll(benchmark::State& state) {
  PortOnSocket port(false);
  CommPort& comm = port.comm;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CommCallerKeyReady(comm, 0));
    benchmark::DoNotOptimize(CommCarrierLost(comm));
  }
}
BENCHMARK(BM_IdlePoll);

// A paste of keys, from the socket to the key queue (over telnet on TCP):
// what each byte costs on its way.
void BM_PastedKeys(benchmark::State& state) {
  PortOnSocket port(state.range(0) != 0);
  CommPort& comm = port.comm;
  const int callerEnd = port.callerEnd;
  const std::string paste(4096, 'k');
  for (auto _ : state) {
    (void)!write(callerEnd, paste.data(), paste.size());
    std::size_t taken = 0;
    while (taken < paste.size()) {
      comm.line->LookAgain();
      while (CommCallerKeyReady(comm, 0)) {
        comm.keys.pop_front();
        ++taken;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
}
BENCHMARK(BM_PastedKeys)->ArgName("tcp_telnet")->Arg(0)->Arg(1);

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
