#pragma once

namespace novra {

// What the door learns from the process's signals. A hang-up ends the call
// like a lost carrier, in local mode too (the sysop's terminal went away);
// a terminate request reaches the door as the sysop's exit key through the
// keyboard.
class ProcessSignals {
 public:
  virtual ~ProcessSignals() = default;
  virtual bool HangupRequested() = 0;
  // A terminate request has come (it is still to be taken as the exit key):
  // a wait that polls no sysop keys ends early for it.
  virtual bool LeaveRequested() = 0;
};

}  // namespace novra
