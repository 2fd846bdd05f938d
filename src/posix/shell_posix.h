#pragma once

#include <memory>
#include <string>

#include "platform/shell.h"
#include "posix/sysop_terminal.h"

namespace novra {

// The command interpreter for the shell: $COMSPEC if set, else $SHELL, else
// /bin/sh (an empty variable counts as unset).
std::string ShellProgram();

// The sysop's shell on the sysop's terminal, with the terminal in the mode
// it had before the door. Afterwards the terminal is in the door's mode
// again and the display redraws everything at its next flush.
class PosixShell final : public Shell {
 public:
  // The door suspends its display around the shell; this only hands the
  // terminal over and takes it back.
  explicit PosixShell(std::shared_ptr<SysopTerminal> terminal);
  void RunInteractive() override;

 private:
  std::shared_ptr<SysopTerminal> terminal_;
};

}  // namespace novra
