// The inherited line: the connection the host hands the door on standard
// input (receive) and standard output (send): a pipe pair, a terminal or a
// socket. A TCP socket speaks telnet.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "posix/bounded_write.h"
#include "posix/comm_descriptor_line.h"
#include "posix/comm_lines.h"
#include "posix/descriptor_kind.h"
#include "posix/raw_line.h"
#include "posix/signals.h"

namespace novra {

namespace {

bool IsTcpSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return false;
  int type = 0;
  socklen_t typeLength = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM;
}

std::string DescribeDescriptor(DescriptorKind kind, int fd, bool telnet) {
  switch (kind) {
    case DescriptorKind::Terminal: {
      char name[256];
      if (ttyname_r(fd, name, sizeof name) != 0) return "terminal";
      const std::string path(name);
      return (path.starts_with("/dev/pts/") ? "pty " : "terminal ") + path;
    }
    case DescriptorKind::Socket:
      return telnet ? "socket, telnet" : "socket";
    case DescriptorKind::Pipe:
      return "pipe";
    case DescriptorKind::Closed:
      return "closed";
    case DescriptorKind::Other:
      break;
  }
  return "other";
}

bool SameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// The raw line with 8 bits and no parity: a pty has no character format of
// its own worth keeping.
termios RawTerminal(const termios& found, int handshake) {
  termios settings = RawLineSettings(found, handshake);
  settings.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  return settings;
}

struct SavedTerminal {
  int fd = -1;
  termios settings{};
  EmergencyRestore slot;  // so that a crash gives the settings back too
};

std::optional<SavedTerminal> MakeRaw(int fd, int handshake, EmergencyRestore slot) {
  SavedTerminal saved{fd, {}, slot};
  if (tcgetattr(fd, &saved.settings) != 0) return std::nullopt;
  const termios raw = RawTerminal(saved.settings, handshake);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return std::nullopt;
  SetEmergencyTerminalRestore(slot, fd, &saved.settings);
  return saved;
}

void Restore(std::optional<SavedTerminal>& terminal) {
  if (!terminal) return;
  SetEmergencyTerminalRestore(terminal->slot, -1, nullptr);
  tcsetattr(terminal->fd, TCSANOW, &terminal->settings);
  terminal.reset();
}

struct SavedFlags {
  int fd = -1;
  int flags = -1;
  EmergencyRestore slot;  // so that a crash gives the flags back too
};

void Restore(std::optional<SavedFlags>& flags) {
  if (!flags) return;
  SetEmergencyFlagsRestore(flags->slot, -1, -1);
  if (flags->flags >= 0) fcntl(flags->fd, F_SETFL, flags->flags);
  flags.reset();
}

class InheritedLine final : public DescriptorLine {
 public:
  InheritedLine(int receiveFd, int sendFd, int handshake, LineTuning tuning)
      : DescriptorLine(receiveFd, sendFd, std::move(tuning)),
        receiveKind_(KindOf(receiveFd)),
        sendKind_(KindOf(sendFd)) {
    // Both flags are read before either is changed: the two descriptors may
    // share one open file.
    receiveFlags_ =
        SavedFlags{receiveFd, fcntl(receiveFd, F_GETFL), EmergencyRestore::CallerReceive};
    sendFlags_ = SavedFlags{sendFd, fcntl(sendFd, F_GETFL), EmergencyRestore::CallerSend};
    if (receiveKind_ == DescriptorKind::Terminal) {
      receiveTerminal_ = MakeRaw(receiveFd, handshake, EmergencyRestore::CallerReceive);
    }
    if (sendKind_ == DescriptorKind::Terminal && !SameTerminal(receiveFd, sendFd)) {
      sendTerminal_ = MakeRaw(sendFd, handshake, EmergencyRestore::CallerSend);
    }
    for (const SavedFlags* saved : {&*receiveFlags_, &*sendFlags_}) {
      SetEmergencyFlagsRestore(saved->slot, saved->fd, saved->flags);
      if (saved->flags >= 0) fcntl(saved->fd, F_SETFL, saved->flags | O_NONBLOCK);
    }
    telnet_ = receiveKind_ == DescriptorKind::Socket && IsTcpSocket(receiveFd);
  }

  bool SpeaksTelnet() const override { return telnet_; }

  std::string Describe() const override {
    std::string receive = DescribeDescriptor(receiveKind_, receiveFd_, telnet_);
    if (receiveFd_ == sendFd_) return receive;
    const std::string send = DescribeDescriptor(sendKind_, sendFd_, telnet_);
    return receive == send ? receive : "receive " + receive + ", send " + send;
  }

  ~InheritedLine() override { Close(); }

  // DTR low hangs up as far as the descriptors allow: a socket is shut
  // down, standard output is closed (by /dev/null taking its place, so that
  // the descriptor number stays taken). DTR high cannot undo that.
  void SetDtr(bool on) override {
    if (on || hungUp_ || closed_) return;
    Flush();  // what was said before the hang-up goes first
    hungUp_ = true;
    MarkGone();
    if (receiveKind_ == DescriptorKind::Socket) shutdown(receiveFd_, SHUT_RDWR);
    if (sendKind_ == DescriptorKind::Socket) {
      shutdown(sendFd_, SHUT_RDWR);
      return;
    }
    // Settings go back before the descriptor is given up.
    if (sendFd_ == receiveFd_) {
      RestoreAll();
    } else {
      Restore(sendTerminal_);
      Restore(sendFlags_);
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, sendFd_);
      close(null);
    }
  }

  void Close() override {
    if (closed_) return;
    Flush();
    closed_ = true;
    StopUsingDescriptors();
    RestoreAll();
  }

 private:
  void RestoreAll() {
    Restore(sendTerminal_);
    Restore(receiveTerminal_);
    Restore(sendFlags_);
    Restore(receiveFlags_);
  }

  DescriptorKind receiveKind_;
  DescriptorKind sendKind_;
  std::optional<SavedTerminal> receiveTerminal_;
  std::optional<SavedTerminal> sendTerminal_;
  std::optional<SavedFlags> receiveFlags_;
  std::optional<SavedFlags> sendFlags_;
  bool telnet_ = false;
  bool hungUp_ = false;
  bool closed_ = false;
};

}  // namespace

bool InheritedLinePresentOn(int receiveFd, int sendFd) {
  return IsLineKind(KindOf(receiveFd)) && KindOf(sendFd) != DescriptorKind::Closed;
}

void TellInheritedLineOn(int receiveFd, int sendFd, std::string_view text) {
  if (!InheritedLinePresentOn(receiveFd, sendFd)) return;
  constexpr auto kMostWait = std::chrono::milliseconds(500);
  WriteWithin(sendFd, text, kMostWait);
}

std::unique_ptr<CommLine> OpenInheritedLineOn(int receiveFd, int sendFd, int handshake,
                                              LineTuning tuning) {
  if (!InheritedLinePresentOn(receiveFd, sendFd)) return nullptr;
  return std::make_unique<InheritedLine>(receiveFd, sendFd, handshake, std::move(tuning));
}

}  // namespace novra
