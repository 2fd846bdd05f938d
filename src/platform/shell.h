#pragma once

namespace novra {

// The sysop's DOS shell: an interactive command interpreter on the sysop's
// terminal.
class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the interpreter and waits for it to end. Throws a DoorError with code
  // 7 or 5 when it cannot be started.
  virtual void RunInteractive() = 0;
};

}  // namespace novra
