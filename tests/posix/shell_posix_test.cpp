/*
 * Checks how the door picks and runs an interactive shell on the sysop's terminal, with a
 * pseudo-terminal pair standing in for the console. The tests type and read at the master end
 * while the terminal object holds the slave end in raw mode. Terminal settings are sampled before
 * that object opens, so later checks can compare against them. The long test runs the shell on a
 * second thread, between suspending and resuming the display, because the call returns only when
 * the shell ends.
 */
#include "posix/shell_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "errors/door_error.h"
#include "posix/terminal_display.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;
using testing::ScopedEnvironment;

TEST(ShellProgram, ComspecThenShellThenBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* program;
  };
  // Only the first row sets both variables to different programs, so it alone shows COMSPEC
  // winning over SHELL.
  const Case cases[] = {
      {"/bin/dash", "/bin/bash", "/bin/dash"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, "/bin/sh"},
      {"", "", "/bin/sh"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment comspec("COMSPEC", c.comspec);
    ScopedEnvironment shell("SHELL", c.shell);
    EXPECT_EQ(ShellProgram(), c.program);
  }
}

// Zero means the shell ran and returned without a DoorError; any other exception type passes
// through to the test.
int FailureCode(Shell& shell) {
  try {
    shell.RunInteractive();
  } catch (const DoorError& failure) {
    return failure.Code();
  }
  return 0;
}

TEST(PosixShell, WithoutATerminalOrAProgramItCannotStart) {
  PosixShell headless(nullptr);
  EXPECT_EQ(FailureCode(headless), 5);

  PtyPair pty;
  const termios before = pty.SlaveMode();
  std::shared_ptr<SysopTerminal> terminal = SysopTerminal::Open(pty.SlavePath());
  ASSERT_TRUE(terminal);
  {
    ScopedEnvironment comspec("COMSPEC", "/nonexistent/command.com");
    PosixShell missing(terminal);
    EXPECT_EQ(FailureCode(missing), 5);
    EXPECT_TRUE(terminal->Raw()) << "the door's mode is back after the failure";
    EXPECT_EQ(pty.SlaveMode().c_lflag & ICANON, 0u);
  }
  // The shell that shared this terminal went with the block above, so this drops the test's own
  // reference before the original mode is checked.
  terminal.reset();
  EXPECT_EQ(pty.SlaveMode().c_lflag, before.c_lflag);
}

TEST(PosixShell, RunsOnTheSysopTerminalAndTheScreenComesBack) {
  PtyPair pty;
  const termios before = pty.SlaveMode();
  std::shared_ptr<SysopTerminal> terminal = SysopTerminal::Open(pty.SlavePath());
  ASSERT_TRUE(terminal);
  TerminalDisplay display(terminal, false, -1);
  Screen screen;
  const std::string title = "Novra";
  for (std::size_t i = 0; i < title.size(); ++i) {
    screen.At(1, 1 + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(title[i]), 7};
  }
  display.Flush(screen);
  // Discards the first drawing, so the title found after Resume can't be left over from it.
  pty.Drain();

  ScopedEnvironment comspec("COMSPEC", "/bin/sh");
  ScopedEnvironment prompt("PS1", "shell-prompt> ");
  PosixShell shell(terminal);
  display.Suspend();  // as the door does around its shell
  auto running = std::async(std::launch::async, [&] { shell.RunInteractive(); });

  const std::string shown = pty.ReadUntil("shell-prompt> ");
  ASSERT_NE(shown.find("shell-prompt> "), std::string::npos) << shown;
  // Some other session's terminal (this test's pty is nobody's): the shell
  // gets a terminal of its own in the mode found before the door, and this
  // one stays raw, so that its keys make no signals here.
  EXPECT_EQ(pty.SlaveMode().c_lflag & (ICANON | ISIG), 0u);
  // Had the pty not started in canonical mode, the cooked-mode check below would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  // The typed text holds mode-$m, not mode-cooked, so an echo of the command can't satisfy the
  // search; only its output can.
  pty.Type("m=cooked; case $(stty -a) in *-icanon*|*-isig*) m=raw;; esac; echo mode-$m.\n");
  const std::string mode = pty.ReadUntil("mode-cooked.");
  EXPECT_NE(mode.find("mode-cooked."), std::string::npos) << mode;
  pty.Type("echo $((6*7))\n");
  EXPECT_NE(pty.ReadUntil("42").find("42"), std::string::npos);
  // Ctrl-C is a byte for the shell's terminal: it ends the command there.
  pty.Type("sleep 100\n");
  pty.ReadUntil("sleep 100");
  pty.Type("\x03");
  pty.ReadUntil("shell-prompt> ");
  pty.Type("echo after-$?\n");
  // 130 is 128 plus 2, the number of SIGINT: the status a shell reports for a command ended by
  // Ctrl-C.
  const std::string after = pty.ReadUntil("after-130");
  EXPECT_NE(after.find("after-130"), std::string::npos) << after;
  pty.Type("stty size\n");
  EXPECT_NE(pty.ReadUntil("25 80").find("25 80"), std::string::npos) << "the console's size";
  pty.SetSize(30, 100);  // the console's window grows: the shell's terminal follows
  std::string resized;
  // The new size may arrive late, so the question is repeated up to 30 times and the answers are
  // joined, which also catches a reply split between two reads.
  for (int tries = 0; tries < 30 && resized.find("30 100") == std::string::npos; ++tries) {
    pty.Type("stty size\n");
    resized += pty.ReadUntil("30 100", 300);
  }
  EXPECT_NE(resized.find("30 100"), std::string::npos) << resized;
  pty.Type("exit\n");
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    pty.CloseMaster();  // a hang-up ends any shell, so the test cannot hang
    running.wait();
    FAIL() << "the shell did not end on exit";
  }
  // Unlike wait, get rethrows whatever RunInteractive threw on its thread.
  running.get();
  EXPECT_EQ(pty.SlaveMode().c_lflag & (ICANON | ECHO), 0u) << "raw mode again";

  display.Resume(screen);
  const std::string redrawn = pty.Drain();
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos) << "a full redraw";
  EXPECT_NE(redrawn.find("Novra"), std::string::npos);
}

}  // namespace
}  // namespace novra
