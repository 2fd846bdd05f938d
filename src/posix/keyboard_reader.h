#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "console/keyboard_decoder.h"
#include "platform/keyboard.h"
#include "posix/look_gate.h"
#include "posix/sysop_terminal.h"

namespace novra {

// The sysop's keys from the terminal, read without waiting and decoded into
// PC keys. Without a terminal it still has one key: a SIGTERM is offered as
// Alt-X to the sysop-key poll (AltKeyNext), so that it leaves the way the
// sysop's exit key does. The terminal is asked again only after a wait that
// may have seen input, or once a while has passed since the last look: the
// door's many checks of one turn cost no system call each.
class PosixKeyboard final : public Keyboard {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // A while for keys typed while the door is busy and does not wait.
  static constexpr std::chrono::milliseconds kLookAgainAfter{10};

  explicit PosixKeyboard(std::shared_ptr<SysopTerminal> terminal,
                         Now now = std::chrono::steady_clock::now);

  std::optional<Key> PollKey() override;
  bool KeyWaiting() override;
  bool AltKeyNext() override;
  int WaitDescriptor() const override;
  int WaitLimitMs() const override;
  void WaitEnded(bool mayHaveInput) override;

  // The caller's line turned out to be standard input and output: no more
  // keys are read from there.
  void ReleaseStandardStreams();

 private:
  // Reads what has arrived, decodes it, settles timed-out escapes.
  void Pump();
  // Reads and decodes what the terminal has, within a bounded number of reads.
  void ReadTerminal(std::int64_t nowMs);
  std::int64_t NowMs() const;

  std::shared_ptr<SysopTerminal> terminal_;
  Now now_;
  LookGate gate_{kLookAgainAfter};
  KeyDecoder decoder_;
  std::deque<Key> keys_;
};

}  // namespace novra
