#pragma once

// Real descriptor pairs for the line tests: the door's end and the caller's
// end of a socket pair, a pipe pair, a pty and a loopback TCP connection.
// Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "line/comm_port.h"

namespace novra::testing {

using namespace std::literals;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

enum class EndsKind { SocketPair, PipePair, Pty, Tcp };

inline const char* EndsName(EndsKind kind) {
  switch (kind) {
    case EndsKind::SocketPair:
      return "SocketPair";
    case EndsKind::PipePair:
      return "PipePair";
    case EndsKind::Pty:
      return "Pty";
    case EndsKind::Tcp:
      return "Tcp";
  }
  return "?";
}

// The door receives on doorReceive and sends on doorSend; the caller reads
// callerRead and writes callerWrite.
struct LineEnds {
  Fd doorReceive;
  Fd doorSend;
  Fd callerRead;
  Fd callerWrite;
  std::string ptyName;

  // The caller hangs up: every descriptor of its end is closed.
  void CallerCloses() {
    callerRead.Reset();
    callerWrite.Reset();
  }
};

inline void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline Fd OpenPtyMaster(std::string& slaveName) {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.Get() < 0 || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
    throw std::runtime_error("no pty");
  }
  slaveName = ptsname(master.Get());
  return master;
}

inline LineEnds MakeLineEnds(EndsKind kind) {
  LineEnds ends;
  switch (kind) {
    case EndsKind::SocketPair: {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("socketpair");
      ends.doorReceive.Reset(pair[0]);
      ends.doorSend.Reset(dup(pair[0]));
      ends.callerRead.Reset(pair[1]);
      ends.callerWrite.Reset(dup(pair[1]));
      break;
    }
    case EndsKind::PipePair: {
      int toDoor[2];
      int fromDoor[2];
      if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
      ends.doorReceive.Reset(toDoor[0]);
      ends.callerWrite.Reset(toDoor[1]);
      ends.callerRead.Reset(fromDoor[0]);
      ends.doorSend.Reset(fromDoor[1]);
      break;
    }
    case EndsKind::Pty: {
      Fd master = OpenPtyMaster(ends.ptyName);
      // As a host runs a door on a pty: standard input and output are two
      // descriptors of the same terminal.
      ends.doorReceive.Reset(open(ends.ptyName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
      ends.doorSend.Reset(dup(ends.doorReceive.Get()));
      ends.callerWrite.Reset(dup(master.Get()));
      ends.callerRead = std::move(master);
      break;
    }
    case EndsKind::Tcp: {
      Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = 0;
      socklen_t length = sizeof address;
      if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener.Get(), 1) != 0 ||
          getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("listener");
      }
      Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect");
      }
      pollfd ready{listener.Get(), POLLIN, 0};
      if (poll(&ready, 1, 2000) != 1) throw std::runtime_error("accept timed out");
      ends.doorReceive.Reset(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      ends.doorSend.Reset(dup(ends.doorReceive.Get()));
      ends.callerWrite.Reset(dup(client.Get()));
      ends.callerRead = std::move(client);
      break;
    }
  }
  SetNonBlocking(ends.callerRead.Get());
  SetNonBlocking(ends.callerWrite.Get());
  return ends;
}

// Reads up to want bytes from fd, until the deadline or the end of file.
inline std::string ReadFor(int fd, std::size_t want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string got;
  char chunk[65536];
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

// Writes all of bytes to fd, until the deadline; returns what was written.
inline std::size_t WriteFor(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd writable{fd, POLLOUT, 0};
    if (poll(&writable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    }
  }
  return done;
}

// Whether the line has bytes for the inbox it reads into, as the port asks.
inline bool DataWaiting(CommLine& line, LineInbox& inbox) {
  if (inbox.start == inbox.count) inbox.Clear();
  line.Receive(false);
  return inbox.start < inbox.count;
}

// What the line has read, taken from its inbox, up to want bytes.
inline std::string TakeFromInbox(LineInbox& inbox, std::size_t want) {
  const std::size_t n = std::min(want, inbox.count - inbox.start);
  std::string got(reinterpret_cast<const char*>(inbox.bytes.data()) + inbox.start, n);
  inbox.start += n;
  return got;
}

// What the line reads, up to want bytes or the deadline.
inline std::string ReadFromLine(CommLine& line, LineInbox& inbox, std::size_t want,
                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string got;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    if (DataWaiting(line, inbox)) {
      got += TakeFromInbox(inbox, want - got.size());
      continue;
    }
    pollfd readable{line.WaitDescriptor(), POLLIN, 0};
    poll(&readable, readable.fd >= 0 ? 1 : 0, 10);
  }
  return got;
}

// What the door has from the port, up to want bytes or the deadline.
inline std::string ReadFromPort(CommPort& comm, std::size_t want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string got;
  std::uint8_t byte = 0;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    if (CommNextCallerByte(comm, byte)) {
      got.push_back(static_cast<char>(byte));
      continue;
    }
    pollfd readable{comm.line->WaitDescriptor(), POLLIN, 0};
    poll(&readable, readable.fd >= 0 ? 1 : 0, 10);
  }
  return got;
}

// Waits until fd has input (or the deadline).
inline bool WaitReadable(int fd, std::chrono::milliseconds limit) {
  pollfd readable{fd, POLLIN, 0};
  return poll(&readable, 1, static_cast<int>(limit.count())) == 1;
}

// Every byte value, repeated.
inline std::string AllByteValues(int repeats) {
  std::string bytes;
  for (int r = 0; r < repeats; ++r) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// An environment variable set for one test and given back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes to a reader that has gone must fail with EPIPE, not end the tests.
inline void IgnoreSigpipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace novra::testing
