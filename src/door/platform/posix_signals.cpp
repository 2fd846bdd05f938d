#include "door/platform/posix_signals.h"

#include <csignal>

namespace novra {

namespace {

// Written only by the handlers; the one place the process keeps state outside
// the door's record, because a signal handler can reach nothing else.
volatile std::sig_atomic_t hangupFlag = 0;
volatile std::sig_atomic_t terminateFlag = 0;

void OnHangup(int) { hangupFlag = 1; }
void OnTerminate(int) { terminateFlag = 1; }

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnHangup;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnTerminate;
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

bool HangupSignalled() { return hangupFlag != 0; }

bool TakeTerminateSignal() {
  if (terminateFlag == 0) return false;
  terminateFlag = 0;
  return true;
}

void RaiseHangupFlagForTest() { hangupFlag = 1; }

}  // namespace novra
