#include "posix/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
volatile std::sig_atomic_t leavingFlag = 0;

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
  leavingFlag = 1;
  Wake();
}
// The sysop's terminal changed its size: the display redraws at the next flush.
volatile std::sig_atomic_t resizedFlag = 0;
void OnResize(int) {
  resizedFlag = 1;
  Wake();
}

// Set outside the handlers, read only by them: fd first cleared, then the
// mode copied, then fd set, so a handler never sees half a mode.
struct EmergencyTerminal {
  volatile std::sig_atomic_t fd = -1;
  termios mode{};
};
EmergencyTerminal emergency[3];

struct EmergencyFlags {
  volatile std::sig_atomic_t fd = -1;
  volatile std::sig_atomic_t flags = 0;
};
EmergencyFlags emergencyFlags[3];

struct EmergencyFarewell {
  volatile std::sig_atomic_t length = 0;
  char bytes[32] = {};
};
EmergencyFarewell farewell;

// The handler is reset to the default on entry, so the signal raised again
// ends the process as it would have without us, with the terminals usable.
void OnCrash(int signal) {
  const int sysop = emergency[static_cast<int>(EmergencyRestore::SysopTerminal)].fd;
  const int farewellLength = farewell.length;
  if (sysop >= 0 && farewellLength > 0) {
    [[maybe_unused]] const ssize_t written = write(sysop, farewell.bytes, farewellLength);
  }
  for (const EmergencyTerminal& terminal : emergency) {
    const int fd = terminal.fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &terminal.mode);
  }
  for (const EmergencyFlags& saved : emergencyFlags) {
    const int fd = saved.fd;
    if (fd >= 0) fcntl(fd, F_SETFL, static_cast<int>(saved.flags));
  }
  raise(signal);
}

volatile std::sig_atomic_t continuedFlag = 0;

void OnContinue(int) {
  continuedFlag = 1;
  Wake();
}

// Ctrl-Z (or a kill -TSTP): the terminals get their own modes back before
// the process stops, as a full-screen editor does, and the door's modes
// again once it continues; the display then redraws everything.
void OnStop(int signal) {
  const int savedErrno = errno;
  const int sysop = emergency[static_cast<int>(EmergencyRestore::SysopTerminal)].fd;
  const int farewellLength = farewell.length;
  if (sysop >= 0 && farewellLength > 0) {
    [[maybe_unused]] const ssize_t written = write(sysop, farewell.bytes, farewellLength);
  }
  termios doorModes[3];
  bool modeSaved[3] = {};
  int doorFlags[3];
  // Everything the door has set is read before anything is given back: the
  // caller's two descriptors may share one open file, and giving back the
  // first one's flags would read as the second one's.
  for (int i = 0; i < 3; ++i) {
    const int fd = emergency[i].fd;
    modeSaved[i] = fd >= 0 && tcgetattr(fd, &doorModes[i]) == 0;
    const int flagsFd = emergencyFlags[i].fd;
    doorFlags[i] = flagsFd >= 0 ? fcntl(flagsFd, F_GETFL) : -1;
  }
  for (int i = 0; i < 3; ++i) {
    const int fd = emergency[i].fd;
    // A job-control shell that has taken the terminal already (Ctrl-Z
    // stopped a wrapper script first) has set its own modes: left alone.
    const pid_t front = fd >= 0 ? tcgetpgrp(fd) : -1;
    if (modeSaved[i] && (front < 0 || front == getpgrp())) {
      // Should the shell take it just now, the door must not stop twice.
      sigset_t ttou, beforeTtou;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      sigprocmask(SIG_BLOCK, &ttou, &beforeTtou);
      tcsetattr(fd, TCSANOW, &emergency[i].mode);
      sigprocmask(SIG_SETMASK, &beforeTtou, nullptr);
    }
    if (doorFlags[i] >= 0) {
      fcntl(emergencyFlags[i].fd, F_SETFL, static_cast<int>(emergencyFlags[i].flags));
    }
  }
  // The stop itself is the default action, so that the shell sees the job
  // stopped by SIGTSTP; it happens once the signal is unblocked.
  struct sigaction stop {};
  struct sigaction ours {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  sigaction(signal, &stop, &ours);
  sigset_t only, previous;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, &previous);
  // Continued.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(signal, &ours, nullptr);
  for (int i = 0; i < 3; ++i) {
    if (modeSaved[i]) tcsetattr(emergency[i].fd, TCSANOW, &doorModes[i]);
    if (doorFlags[i] >= 0) fcntl(emergencyFlags[i].fd, F_SETFL, doorFlags[i]);
  }
  continuedFlag = 1;
  Wake();
  errno = savedErrno;
}

// Signals whose default is to end the process, and how the door takes them.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr int kTerminateSignals[] = {SIGTERM, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};
// These end the door the same way only while nobody else has taken them: a
// profiler's SIGPROF handler and a debugger's SIGTRAP stay theirs.
constexpr int kTerminateSignalsUnlessTaken[] = {SIGPROF, SIGTRAP};

bool TakenByOthers(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return true;
  return current.sa_handler != SIG_DFL && current.sa_handler != OnTerminate;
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
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_flags = 0;
  action.sa_handler = OnHangup;
  sigaction(SIGHUP, &action, nullptr);
  // A host's SIGTERM, a Ctrl-C or Ctrl-\ from the terminal the door was
  // started from (when the sysop's screen is another one), a kill with any
  // other ending signal: each asks to leave, and goes out through the door's
  // close, so the caller's line is given back too and the exit code is 0.
  action.sa_handler = OnTerminate;
  for (const int signal : kTerminateSignals) sigaction(signal, &action, nullptr);
  for (const int signal : kTerminateSignalsUnlessTaken) {
    if (!TakenByOthers(signal)) sigaction(signal, &action, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  // A crash cannot go the orderly way: it must not leave a terminal raw.
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND;
  for (const int signal : kCrashSignals) sigaction(signal, &crash, nullptr);
  // A host may start the door with signals blocked: a hang-up that came
  // before the door ran, and every later one, must still reach it.
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&handled, signal);
  for (const int signal : kTerminateSignals) sigaddset(&handled, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&handled, signal);
  for (const int signal : kCrashSignals) sigaddset(&handled, signal);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void SetEmergencyTerminalRestore(EmergencyRestore which, int fd, const termios* mode) {
  EmergencyTerminal& terminal = emergency[static_cast<int>(which)];
  terminal.fd = -1;
  if (fd < 0 || mode == nullptr) return;
  terminal.mode = *mode;
  terminal.fd = fd;
}

void SetEmergencyFlagsRestore(EmergencyRestore which, int fd, int flags) {
  EmergencyFlags& saved = emergencyFlags[static_cast<int>(which)];
  saved.fd = -1;
  if (fd < 0 || flags < 0) return;
  saved.flags = flags;
  saved.fd = fd;
}

void SetEmergencySysopFarewell(std::string_view bytes) {
  farewell.length = 0;
  if (bytes.size() > sizeof farewell.bytes) return;
  std::copy(bytes.begin(), bytes.end(), farewell.bytes);
  farewell.length = static_cast<std::sig_atomic_t>(bytes.size());
}

bool HangupSignalled() {
  return hangupFlag != 0;
}

bool PosixProcessSignals::HangupRequested() {
  return HangupSignalled();
}

bool PosixProcessSignals::LeaveRequested() {
  return LeavingSignalled();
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

bool ContinueSignalPending() {
  return continuedFlag != 0;
}

bool ResizeSignalPending() {
  return resizedFlag != 0;
}

void TakeResizeSignal() {
  resizedFlag = 0;
}

bool TakeContinueSignal() {
  if (continuedFlag == 0) return false;
  continuedFlag = 0;
  return true;
}

bool LeavingSignalled() {
  return leavingFlag != 0;
}

bool TakeTerminateSignal() {
  if (terminateFlag == 0) return false;
  terminateFlag = 0;
  return true;
}

}  // namespace novra
