#pragma once

namespace novra {

// SIGHUP and SIGTERM only set flags; the door's polling turns them into a
// lost carrier and the sysop's exit key, so that both leave through the same
// orderly path as every other end. SIGPIPE is ignored for the whole run.
void InstallSignalHandlers();
bool HangupSignalled();
// True once per SIGTERM: the next call answers false again.
bool TakeTerminateSignal();
// For the tests: as if the signal had arrived.
void RaiseHangupFlagForTest();

}  // namespace novra
