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
};

}  // namespace novra
