#include "posix/shell_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors/door_error.h"
#include "posix/signals.h"

extern char** environ;

namespace novra {

namespace {

// Keys the sysop sends the shell's commands (Ctrl-C, Ctrl-\) must not end
// the door waiting for it; restored when the shell is done.
class IgnoreKeyboardSignals {
 public:
  IgnoreKeyboardSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~IgnoreKeyboardSignals() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  IgnoreKeyboardSignals(const IgnoreKeyboardSignals&) = delete;
  IgnoreKeyboardSignals& operator=(const IgnoreKeyboardSignals&) = delete;

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
  ~OwnedDescriptor() { Close(); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// tcsetpgrp from outside the foreground would stop the door with SIGTTOU.
void SetForeground(int fd, pid_t group) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &previous);
  ::tcsetpgrp(fd, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The door's own controlling terminal can be handed to the shell's process
// group; any other (a tmux pane, some other session's terminal) cannot.
bool IsControllingTerminal(int fd) {
  const pid_t session = ::tcgetsid(fd);
  return session >= 0 && session == ::getsid(0);
}

// The shell's process, with what it needs on its standard streams, every
// signal the door handles or ignores back at its default, and no other
// descriptor of the door's (the caller's line).
void PrepareSpawn(SpawnSetup& setup, const std::string& device, int openFlags, short spawnFlags) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, device.c_str(), openFlags, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU,
                     SIGWINCH, SIGCHLD, SIGCONT, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, signal);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              spawnFlags));
}

int Spawn(SpawnSetup& setup, const std::string& program, pid_t& child) {
  std::string argument0 = program;
  char* const argv[] = {argument0.data(), nullptr};
  return ::posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, argv,
                        environ);
}

// Waits for the shell to end. A shell stopped (the sysop typed `suspend`)
// is woken again in front: the door has nothing else to show meanwhile.
void WaitForShell(pid_t child, int terminalFd) {
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WUNTRACED);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0 || !WIFSTOPPED(status)) return;
    if (terminalFd >= 0) SetForeground(terminalFd, child);
    ::kill(-child, SIGCONT);
  }
}

[[noreturn]] void ThrowStartFailure(int error, const std::string& program) {
  const ErrorCode code = (error == ENOMEM || error == EAGAIN) ? ErrorCode::OutOfMemory
                                                              : ErrorCode::IllegalFunctionCall;
  throw DoorError(code, "cannot start the shell " + program + ": " + std::strerror(error));
}

// The door's controlling terminal: the shell gets it in the mode found
// before the door, as the foreground process group of its own, so that it
// has job control and the terminal's keys signal its commands alone.
void RunOnControllingTerminal(SysopTerminal& terminal, const std::string& program) {
  SpawnSetup setup;
  PrepareSpawn(setup, terminal.DevicePath(), O_RDWR | O_NOCTTY, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  // In front before the shell runs, so that it never finds itself behind.
  posix_spawn_file_actions_addtcsetpgrp_np(&setup.actions, STDIN_FILENO);

  terminal.RestoreMode();
  IgnoreKeyboardSignals ignoring;
  pid_t child = 0;
  const int error = Spawn(setup, program, child);
  if (error == 0) WaitForShell(child, terminal.Descriptor());
  if (!terminal.Gone()) SetForeground(terminal.Descriptor(), ::getpgrp());
  if (error != 0) ThrowStartFailure(error, program);
}

// Bytes on their way from one descriptor to another, never more than one
// read's worth, so that neither side can make the door hold much.
struct Relay {
  int from;
  int to;
  std::array<char, 4096> bytes{};
  std::size_t held = 0;
  std::size_t sent = 0;
  bool ended = false;  // the source is done
};

// Reads what the source has, or writes on what is held. False once the
// destination cannot take any more (gone).
bool Move(Relay& relay, short sourceEvents, short destinationEvents) {
  if (relay.held == 0 && !relay.ended && (sourceEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t count = ::read(relay.from, relay.bytes.data(), relay.bytes.size());
    if (count > 0) {
      relay.held = static_cast<std::size_t>(count);
      relay.sent = 0;
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      relay.ended = true;
    }
  }
  if (relay.held > relay.sent && (destinationEvents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    const ssize_t count = ::write(relay.to, relay.bytes.data() + relay.sent,
                                  relay.held - relay.sent);
    if (count > 0) {
      relay.sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
    if (relay.sent == relay.held) relay.held = relay.sent = 0;
  }
  return true;
}

// Passes on what the source still holds, waiting a little for the
// destination to take it.
void DrainRelay(Relay& relay) {
  for (int rounds = 0; rounds < 256; ++rounds) {
    if (relay.held == 0) {
      const ssize_t count = ::read(relay.from, relay.bytes.data(), relay.bytes.size());
      if (count <= 0) return;
      relay.held = static_cast<std::size_t>(count);
      relay.sent = 0;
    }
    pollfd out{relay.to, POLLOUT, 0};
    if (::poll(&out, 1, 1000) <= 0 || !Move(relay, 0, out.revents)) return;
  }
}

void CopyWindowSize(int from, int to) {
  winsize size{};
  if (::ioctl(from, TIOCGWINSZ, &size) == 0) ::ioctl(to, TIOCSWINSZ, &size);
}

// A console that is not the door's controlling terminal (another session
// holds it, as a tmux pane's process does) cannot have the shell in its
// foreground. The shell gets a terminal of its own instead, in the
// console's mode from before the door, as its own session; the door keeps
// the console raw and passes the bytes through. So Ctrl-C, Ctrl-Z and
// Ctrl-\ are bytes for the shell's terminal to turn into signals for its
// commands, and the console's own process never sees them.
void RunThroughOwnTerminal(SysopTerminal& terminal, const std::string& program) {
  terminal.EnterRawMode();
  OwnedDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  std::array<char, 128> slaveName{};
  if (master.Get() < 0 || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), slaveName.data(), slaveName.size()) != 0) {
    ThrowStartFailure(errno, program);
  }
  const std::string slavePath = slaveName.data();
  {
    // Held open until the shell has it, so that its mode stays set.
    OwnedDescriptor slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.Get() < 0) ThrowStartFailure(errno, program);
    ::tcsetattr(slave.Get(), TCSANOW, &terminal.SavedMode());
    CopyWindowSize(terminal.Descriptor(), master.Get());

    SpawnSetup setup;
    // Opened by the leader of a new session, it becomes the shell's
    // controlling terminal.
    PrepareSpawn(setup, slavePath, O_RDWR, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int error = Spawn(setup, program, child);
    if (error != 0) ThrowStartFailure(error, program);
    slave.Close();

    ::fcntl(master.Get(), F_SETFL, ::fcntl(master.Get(), F_GETFL) | O_NONBLOCK);
    OwnedDescriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    const int console = terminal.Descriptor();
    const int wake = SignalWakeDescriptor();
    Relay keys{console, master.Get()};
    Relay screen{master.Get(), console};
    bool shellEnded = false;
    bool consoleLost = false;
    while (!shellEnded && !consoleLost) {
      std::array<pollfd, 4> fds{{
          {console, static_cast<short>((keys.held == 0 ? POLLIN : 0) | (screen.held ? POLLOUT : 0)),
           0},
          {master.Get(),
           static_cast<short>((screen.held == 0 ? POLLIN : 0) | (keys.held ? POLLOUT : 0)), 0},
          {ended.Get(), POLLIN, 0},
          {wake, POLLIN, 0},
      }};
      // A terminal nobody holds open any more hangs up for good: its end is
      // the shell's, which the process descriptor tells.
      if (screen.ended && keys.held == 0) fds[1].fd = -1;
      // Without a process descriptor (an old kernel) the wait looks in now
      // and then. A console that is not the door's own terminal sends the
      // door no SIGWINCH: its size is looked at after every wake, and once
      // a second.
      const int timeout = ended.Get() < 0 || screen.ended ? 200 : 1000;
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if ((fds[3].revents & POLLIN) != 0) DrainSignalWakes();
      CopyWindowSize(console, master.Get());
      Move(keys, fds[0].revents, fds[1].revents);
      consoleLost = keys.ended || !Move(screen, fds[1].revents, fds[0].revents);
      if ((fds[2].revents & POLLIN) != 0 || fds[2].fd < 0 || screen.ended) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (done == child && WIFSTOPPED(status)) ::kill(child, SIGCONT);
        shellEnded = (done == child && !WIFSTOPPED(status)) || (done < 0 && errno != EINTR);
      }
    }
    // The shell's last words reach the console; then closing its terminal
    // hangs up whatever the shell left running on it.
    if (shellEnded) DrainRelay(screen);
    if (consoleLost) terminal.MarkLost();
    master.Close();
    if (!shellEnded) WaitForShell(child, -1);
  }
}

}  // namespace

std::string ShellProgram() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/bin/sh";
}

PosixShell::PosixShell(std::shared_ptr<SysopTerminal> terminal) : terminal_(std::move(terminal)) {}

void PosixShell::RunInteractive() {
  if (!terminal_ || terminal_->Gone())
    throw DoorError(ErrorCode::IllegalFunctionCall, "no sysop terminal for the shell");
  const std::string program = ShellProgram();
  struct TakeBack {
    SysopTerminal& terminal;
    ~TakeBack() {
      if (terminal.Gone()) return;
      terminal.EnterRawMode();
      terminal.MarkScreenLost();
    }
  } takeBack{*terminal_};
  if (IsControllingTerminal(terminal_->Descriptor())) {
    RunOnControllingTerminal(*terminal_, program);
  } else {
    RunThroughOwnTerminal(*terminal_, program);
  }
}

}  // namespace novra
