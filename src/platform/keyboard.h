#pragma once

#include <optional>

#include "console/key.h"

namespace novra {

// The sysop's keyboard, already decoded into PC keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Takes the next key without waiting; none when none is waiting.
  virtual std::optional<Key> PollKey() = 0;
  // True when a key is waiting; it stays waiting.
  virtual bool KeyWaiting() = 0;
  // True exactly while the next key waiting is an Alt key.
  virtual bool AltKeyNext() = 0;
  // A descriptor that becomes readable when keys may arrive, or -1.
  virtual int WaitDescriptor() const { return -1; }
  // How long a wait may last before the keyboard must be asked again even
  // without input (a lone ESC becomes a key after a while); -1: no limit.
  virtual int WaitLimitMs() const { return -1; }
  // A wait on WaitDescriptor() has ended. Without mayHaveInput it saw the
  // descriptor empty at its end, which is as good as a look of its own.
  virtual void WaitEnded(bool mayHaveInput) { (void)mayHaveInput; }
};

// No sysop keyboard at all (headless): never a key.
class NoKeyboard final : public Keyboard {
 public:
  std::optional<Key> PollKey() override { return std::nullopt; }
  bool KeyWaiting() override { return false; }
  bool AltKeyNext() override { return false; }
};

}  // namespace novra
