#pragma once

#include <termios.h>

#include "platform/process_signals.h"

namespace novra {

class PosixProcessSignals final : public ProcessSignals {
 public:
  bool HangupRequested() override;
};

// SIGHUP and SIGTERM (and SIGINT, like SIGTERM) only set flags; the door's polling turns them into
// a lost carrier and the sysop's exit key, so that both leave through the same orderly path as
// every other end. SIGPIPE is ignored for the whole run.
void InstallSignalHandlers();
bool HangupSignalled();
// True once per SIGTERM or SIGINT: the next call answers false again.
bool TakeTerminateSignal();

// Readable once a signal the door acts on (or a resize of the sysop's
// terminal) has come since the last DrainSignalWakes, so that a wait in
// poll() ends at once; -1 before InstallSignalHandlers.
int SignalWakeDescriptor();
void DrainSignalWakes();

// The sysop's terminal and the mode to give it back should the process die
// of a fatal signal (a crash, an abort, SIGQUIT, a kill) before any
// destructor can run; fd -1 forgets it. The handlers installed above do the
// giving back.
void SetEmergencyTerminalRestore(int fd, const termios* mode);

}  // namespace novra
