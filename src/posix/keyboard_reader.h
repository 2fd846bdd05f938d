#pragma once

#include <deque>
#include <memory>
#include <string>

#include "console/keyboard_decoder.h"
#include "platform/keyboard.h"
#include "posix/sysop_terminal.h"

namespace novra {

// The sysop's keys from the terminal, read without waiting and decoded into
// PC keys. Without a terminal it still has one key: a SIGTERM is offered as
// Alt-X to the sysop-key poll (AltKeyNext), so that it leaves the way the
// sysop's exit key does.
class PosixKeyboard final : public Keyboard {
 public:
  explicit PosixKeyboard(std::shared_ptr<SysopTerminal> terminal);

  std::optional<Key> PollKey() override;
  bool KeyWaiting() override;
  bool AltKeyNext() override;
  int WaitDescriptor() const override;
  int WaitLimitMs() const override;

  // The caller's line turned out to be standard input and output: no more
  // keys are read from there.
  void ReleaseStandardStreams();

 private:
  // Reads what has arrived, decodes it, settles timed-out escapes.
  void Pump();
  // Reads and decodes what the terminal has, within a bounded number of reads.
  void ReadTerminal();

  std::shared_ptr<SysopTerminal> terminal_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
};

}  // namespace novra
