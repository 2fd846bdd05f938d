#pragma once

#include <termios.h>

#include <string_view>

#include "platform/process_signals.h"

namespace novra {

class PosixProcessSignals final : public ProcessSignals {
 public:
  bool HangupRequested() override;
  bool LeaveRequested() override;
};

// SIGHUP and SIGTERM (and SIGINT, SIGQUIT, SIGUSR1 and every other signal whose default is to
// end the process, SIGPROF and SIGTRAP while no profiler or debugger has taken them) only set
// flags; the door's polling turns them into a lost carrier and the
// sysop's exit key, so that all leave through the same orderly path as every other end, the
// caller's line closed and the terminals given back. SIGPIPE is ignored for the whole run.
void InstallSignalHandlers();
bool HangupSignalled();
// True once per terminating signal: the next call answers false again.
bool TakeTerminateSignal();
// SIGTSTP gives the terminals their own modes back before the process
// stops, and the door's modes again when it continues. True once per
// continue (SIGCONT): the terminal may show anything now, and is redrawn.
bool TakeContinueSignal();
// The same without taking it: true while a continue waits to be taken.
bool ContinueSignalPending();
// A SIGWINCH (the door's own terminal changed its size) not yet taken by a
// flush of the display, which reads the size anew every time.
bool ResizeSignalPending();
void TakeResizeSignal();
// True from the first terminating signal on: the door is on its way out, and
// a send no longer waits long for the caller to read.
bool LeavingSignalled();

// Readable once a signal the door acts on (or a resize of the sysop's
// terminal) has come since the last DrainSignalWakes, so that a wait in
// poll() ends at once; -1 before InstallSignalHandlers.
int SignalWakeDescriptor();
void DrainSignalWakes();

// The terminals to give their mode back should the process die of a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS) before any destructor
// can run: the sysop's terminal, and a caller's line on a terminal (its
// receiving and, when another one, its sending side).
enum class EmergencyRestore { SysopTerminal, CallerReceive, CallerSend };
// Remembers the descriptor and the mode for one of them; fd -1 forgets it.
// The handlers installed above do the giving back.
void SetEmergencyTerminalRestore(EmergencyRestore which, int fd, const termios* mode);
// Likewise the file status flags of a caller's descriptor: the door makes
// it non-blocking, and the host that shares it must not inherit that.
void SetEmergencyFlagsRestore(EmergencyRestore which, int fd, int flags);
// Bytes the sysop's terminal is sent should a crash end the process, before
// its mode is given back: what undoes the modes the display asked of it (at
// most 32 bytes). Empty forgets them.
void SetEmergencySysopFarewell(std::string_view bytes);

}  // namespace novra
