#include "posix/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "platform/process_signals.h"

namespace novra {

namespace {

// Written only by the handlers; the one place the process keeps state outside
// the door's record, because a signal handler can reach nothing else.
volatile std::sig_atomic_t hangupFlag = 0;
volatile std::sig_atomic_t terminateFlag = 0;

// The self-pipe that ends a wait: written by the handlers, read by the wait.
int wakeRead = -1;
int wakeWrite = -1;

void Wake() {
  if (wakeWrite < 0) return;
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes the wait: the byte may be dropped.
  [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
  errno = saved;
}

void OnHangup(int) {
  hangupFlag = 1;
  Wake();
}
void OnTerminate(int) {
  terminateFlag = 1;
  Wake();
}
// The sysop's terminal changed its size: the display redraws at the next flush.
void OnResize(int) {
  Wake();
}

// Set outside the handlers, read only by them: fd first cleared, then the
// mode copied, then fd set, so a handler never sees half a mode.
volatile std::sig_atomic_t emergencyFd = -1;
termios emergencyMode{};

// The handler is reset to the default on entry, so the signal raised again
// ends the process as it would have without us, with the terminal usable.
void OnFatal(int signal) {
  const int fd = emergencyFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &emergencyMode);
  raise(signal);
}

}  // namespace

void InstallSignalHandlers() {
  if (wakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead = ends[0];
      wakeWrite = ends[1];
    }
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_flags = 0;
  action.sa_handler = OnHangup;
  sigaction(SIGHUP, &action, nullptr);
  // A Ctrl-C from the terminal the door was started from (when the sysop's
  // screen is another one) asks to leave, as a host's SIGTERM does: both go
  // out through the door's close, so the caller's line is given back too.
  action.sa_handler = OnTerminate;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = OnFatal;
  fatal.sa_flags = SA_RESETHAND;
  // Every other signal that ends the process by default (but the profilers'
  // and debuggers' own): a crash or a host's kill must not leave the sysop's
  // terminal raw.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                     SIGXCPU, SIGXFSZ, SIGSYS}) {
    sigaction(signal, &fatal, nullptr);
  }
}

void SetEmergencyTerminalRestore(int fd, const termios* mode) {
  emergencyFd = -1;
  if (fd < 0 || mode == nullptr) return;
  emergencyMode = *mode;
  emergencyFd = fd;
}

bool HangupSignalled() {
  return hangupFlag != 0;
}

bool PosixProcessSignals::HangupRequested() {
  return HangupSignalled();
}

int SignalWakeDescriptor() {
  return wakeRead;
}

void DrainSignalWakes() {
  if (wakeRead < 0) return;
  char bytes[64];
  while (read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

bool TakeTerminateSignal() {
  if (terminateFlag == 0) return false;
  terminateFlag = 0;
  return true;
}

}  // namespace novra
