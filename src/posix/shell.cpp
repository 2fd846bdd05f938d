#include "posix/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors/door_error.h"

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

// A job-control shell may leave its own process group in front; the door
// takes the terminal back so that it can read and write it again.
void TakeForeground(int fd) {
  if (::tcgetsid(fd) != ::getsid(0) || ::tcgetpgrp(fd) == ::getpgrp()) return;
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &previous);
  ::tcsetpgrp(fd, ::getpgrp());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

[[noreturn]] void ThrowStartFailure(int error, const std::string& program) {
  const ErrorCode code = (error == ENOMEM || error == EAGAIN) ? ErrorCode::OutOfMemory
                                                              : ErrorCode::IllegalFunctionCall;
  throw DoorError(code, "cannot start the shell " + program + ": " + std::strerror(error));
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

  SpawnSetup setup;
  // The shell gets the terminal on all three standard streams, opened anew
  // so that it is in blocking mode, and none of the door's other descriptors
  // (the caller's line).
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, terminal_->DevicePath().c_str(),
                                   O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // Signals the door ignores (SIGPIPE, and SIGINT and SIGQUIT while it
  // waits) are the shell's own again.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, signal);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  terminal_->RestoreMode();
  IgnoreKeyboardSignals ignoring;
  std::string argument0 = program;
  char* const argv[] = {argument0.data(), nullptr};
  pid_t child = 0;
  const int error =
      ::posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
  if (error == 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!terminal_->Gone()) {
    TakeForeground(terminal_->Descriptor());
    terminal_->EnterRawMode();
    terminal_->MarkScreenLost();
  }
  if (error != 0) ThrowStartFailure(error, program);
}

}  // namespace novra
