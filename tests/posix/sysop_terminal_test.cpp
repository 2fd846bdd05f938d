#include "posix/sysop_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/signals.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;
using testing::ScopedEnvironment;

TEST(SysopTerminal, OnlyATerminalWillDo) {
  std::string error;
  EXPECT_EQ(SysopTerminal::Open("/dev/null", false, &error), nullptr);
  EXPECT_EQ(error, "not a terminal");
  EXPECT_EQ(SysopTerminal::Open("/nonexistent/tty", false, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(SysopTerminal, NovraConsoleNamesTheTerminalOrThereIsNone) {
  PtyPair pty;
  {
    ScopedEnvironment console("NOVRA_CONSOLE", pty.SlavePath().c_str());
    std::string complaint;
    auto terminal = OpenSysopTerminal(&complaint);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->DevicePath(), pty.SlavePath());
    EXPECT_FALSE(terminal->StandardStreams()) << "never released to the caller's line";
    EXPECT_TRUE(complaint.empty());
  }
  {
    ScopedEnvironment console("NOVRA_CONSOLE", "/dev/null");
    std::string complaint;
    EXPECT_EQ(OpenSysopTerminal(&complaint), nullptr) << "not stdin/stdout instead: they may be "
                                                         "the caller's";
    EXPECT_EQ(complaint,
              "NOVRA_CONSOLE=/dev/null: not a terminal; running without a sysop terminal");
  }
}

std::string HeadlessBecause(const std::string& path, const std::string& reason) {
  return "NOVRA_CONSOLE=" + path + reason + "; running without a sysop terminal";
}

// Two doors on one console garble each other's screens: the first holds it,
// under any name, until it lets go.
TEST(SysopTerminal, OneConsoleServesOneDoor) {
  PtyPair pty;
  const std::string link = ::testing::TempDir() + "novra-console-link";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
  ScopedEnvironment console("NOVRA_CONSOLE", pty.SlavePath().c_str());
  std::string complaint;
  auto first = OpenSysopTerminal(&complaint);
  ASSERT_TRUE(first);
  EXPECT_TRUE(complaint.empty());
  for (const std::string& name : {pty.SlavePath(), link}) {
    ScopedEnvironment again("NOVRA_CONSOLE", name.c_str());
    std::string second;
    EXPECT_EQ(OpenSysopTerminal(&second), nullptr) << name;
    EXPECT_EQ(second, HeadlessBecause(name, " is in use by another door")) << name;
  }
  first->Release();
  EXPECT_TRUE(OpenSysopTerminal(&complaint)) << "let go: the next door takes it";
  ::unlink(link.c_str());
}

// A link left behind may lead to a pty that now carries another user's
// session: the door leaves it alone, and does not even change its mode.
TEST(SysopTerminal, AnotherUsersSessionTerminalIsNotTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the pty to another user";
  PtyPair pty;
  constexpr uid_t kSomeoneElse = 4242;
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), kSomeoneElse, static_cast<gid_t>(-1)), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t session = ::fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    // A session leader with the pty as its controlling terminal, like a
    // login shell on it.
    ::setsid();
    const char ok = ::ioctl(pty.Slave(), TIOCSCTTY, 0) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.Slave(), &before), 0);

  ScopedEnvironment console("NOVRA_CONSOLE", pty.SlavePath().c_str());
  std::string complaint;
  EXPECT_EQ(OpenSysopTerminal(&complaint), nullptr);
  EXPECT_EQ(complaint,
            HeadlessBecause(pty.SlavePath(), ": another user's terminal, in use by a session"));
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "its mode untouched";

  ::kill(session, SIGKILL);
  ::waitpid(session, nullptr, 0);
  complaint.clear();
  EXPECT_TRUE(OpenSysopTerminal(&complaint)) << "no session on it: a console given to the door";
  EXPECT_TRUE(complaint.empty());
}

TEST(SysopTerminal, SizeIsTheWindowsOr80By25) {
  PtyPair pty;
  auto terminal = SysopTerminal::Open(pty.SlavePath());
  ASSERT_TRUE(terminal);
  pty.SetSize(50, 132);
  EXPECT_EQ(terminal->Size(), (TerminalSize{50, 132}));
  pty.SetSize(0, 0);
  EXPECT_EQ(terminal->Size(), (TerminalSize{25, 80}));
}

// Puts descriptors 0, 1 and 2 of the process in place for one case (-1
// leaves one as it is), then back. Nothing may print meanwhile.
class StandardStreamsSwap {
 public:
  StandardStreamsSwap(int in, int out, int err) : replacements_{in, out, err} {
    for (int fd = 0; fd < 3; ++fd) {
      if (replacements_[fd] < 0) continue;
      saved_[fd] = ::dup(fd);
      ::dup2(replacements_[fd], fd);
    }
  }
  ~StandardStreamsSwap() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] < 0) continue;
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  StandardStreamsSwap(const StandardStreamsSwap&) = delete;
  StandardStreamsSwap& operator=(const StandardStreamsSwap&) = delete;

 private:
  int replacements_[3];
  int saved_[3] = {-1, -1, -1};
};

TEST(SysopTerminal, StandardStreamsWhenBothAreTheSameTerminal) {
  ScopedEnvironment console("NOVRA_CONSOLE", nullptr);
  PtyPair pty;
  PtyPair other;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::shared_ptr<SysopTerminal> same, outPipe, twoTerminals;
  {
    StandardStreamsSwap swap(pty.Slave(), pty.Slave(), -1);
    same = OpenSysopTerminal(nullptr);
  }
  {
    StandardStreamsSwap swap(pty.Slave(), pipe[1], -1);
    outPipe = OpenSysopTerminal(nullptr);
  }
  {
    StandardStreamsSwap swap(pty.Slave(), other.Slave(), -1);
    twoTerminals = OpenSysopTerminal(nullptr);
  }
  std::shared_ptr<SysopTerminal> namedButStandard;
  {
    ScopedEnvironment named("NOVRA_CONSOLE", pty.SlavePath().c_str());
    StandardStreamsSwap swap(pty.Slave(), pipe[1], -1);
    namedButStandard = OpenSysopTerminal(nullptr);
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
  ASSERT_TRUE(namedButStandard);
  EXPECT_TRUE(namedButStandard->StandardStreams())
      << "NOVRA_CONSOLE naming standard input is released like it";
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->StandardStreams());
  EXPECT_EQ(same->DevicePath(), pty.SlavePath());
  EXPECT_NE(same->Descriptor(), 0) << "a descriptor of its own";
  EXPECT_NE(same->Descriptor(), 1);
  EXPECT_EQ(outPipe, nullptr);
  EXPECT_EQ(twoTerminals, nullptr);
}

TEST(SysopTerminal, StandardErrorIsTheCallersLineOnlyWhenItLeadsThere) {
  int socket[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket), 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int null = ::open("/dev/null", O_RDWR);
  PtyPair pty;
  const int ttyAgain = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  struct Case {
    const char* name;
    int in;
    int err;
    bool callers;
  };
  const Case cases[] = {
      {"socket on both", socket[0], socket[0], true},
      {"socket in, pipe for errors", socket[0], pipe[1], false},
      {"pipe in, errors into the same pipe", pipe[0], pipe[0], true},
      {"terminal, opened twice", pty.Slave(), ttyAgain, true},
      {"no line: /dev/null in", null, null, false},
  };
  bool results[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    StandardStreamsSwap swap(cases[i].in, -1, cases[i].err);
    results[i] = StandardErrorIsCallersLine();
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i], cases[i].callers) << cases[i].name;
  }
  for (int fd : {socket[0], socket[1], pipe[0], pipe[1], null, ttyAgain}) ::close(fd);
}

TEST(SysopTerminalDeathTest, ACrashGivesTheTerminalItsModeBack) {
  // Forked, so that the dying child works on this test's pseudo-terminal.
  GTEST_FLAG_SET(death_test_style, "fast");
  PtyPair pty;
  const termios before = pty.SlaveMode();
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        auto terminal = SysopTerminal::Open(pty.SlavePath());
        if (terminal && (pty.SlaveMode().c_lflag & ICANON) == 0) std::abort();
        std::exit(3);  // not raw: the case proves nothing
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const termios after = pty.SlaveMode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// Signals that end the process by default, sent from outside: a host's kill.
// Each asks the door to leave, as SIGTERM does, so that it goes out through
// its close and gives the terminal back there.
class SysopTerminalSignalDeathTest : public ::testing::TestWithParam<int> {};

TEST_P(SysopTerminalSignalDeathTest, AnEndingSignalAsksTheDoorToLeave) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const int signal = GetParam();
  PtyPair pty;
  const termios before = pty.SlaveMode();
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        auto terminal = SysopTerminal::Open(pty.SlavePath());
        if (!terminal || (pty.SlaveMode().c_lflag & ICANON) != 0) std::exit(3);
        std::raise(signal);
        const bool asked = TakeTerminateSignal() && !TakeTerminateSignal();
        terminal.reset();  // the orderly way out
        std::exit(asked ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  const termios after = pty.SlaveMode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

INSTANTIATE_TEST_SUITE_P(Signals, SysopTerminalSignalDeathTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGXCPU, SIGPROF, SIGTRAP, SIGRTMIN),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name ? std::string(name) : "RT" + std::to_string(info.param);
                         });

// Ctrl-Z: the terminal is the sysop's own while the door is stopped, and the
// door's again (with a full redraw asked for) once it continues.
TEST(SysopTerminal, AStoppedDoorGivesTheTerminalBackAndTakesItAgain) {
  PtyPair pty;
  const termios before = pty.SlaveMode();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own with its parent beside it in the session: the kernel
    // discards a stop sent to an orphaned group (as a CI runner's may be).
    ::setpgid(0, 0);
    InstallSignalHandlers();
    auto terminal = SysopTerminal::Open(pty.SlavePath());
    if (!terminal || (pty.SlaveMode().c_lflag & ICANON) != 0) ::_exit(3);
    TakeContinueSignal();
    std::raise(SIGTSTP);
    // Continued: raw again, and told so.
    const bool raw = (pty.SlaveMode().c_lflag & ICANON) == 0;
    ::_exit(raw && TakeContinueSignal() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  const termios stopped = pty.SlaveMode();
  EXPECT_EQ(stopped.c_lflag, before.c_lflag) << "raw while stopped";
  EXPECT_EQ(stopped.c_iflag, before.c_iflag);
  EXPECT_EQ(stopped.c_oflag, before.c_oflag);
  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A profiler installs its SIGPROF handler before the door starts: the door
// leaves it alone, and the profiler's ticks do not end the call.
TEST(SysopTerminalDeathTest, AProfilersSignalStaysTheProfilers) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        static volatile std::sig_atomic_t ticks = 0;
        struct sigaction profiler {};
        profiler.sa_handler = [](int) { ticks = ticks + 1; };
        sigaction(SIGPROF, &profiler, nullptr);
        InstallSignalHandlers();
        std::raise(SIGPROF);
        std::exit(ticks == 1 && !TakeTerminateSignal() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SysopTerminal, MonochromeOnlyForANonEmptyNoColor) {
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false}, {"1", true}};
  for (const auto& [value, monochrome] : cases) {
    ScopedEnvironment noColor("NO_COLOR", value);
    EXPECT_EQ(MonochromeRequested(), monochrome) << (value ? value : "unset");
  }
}

// A door killed with SIGKILL leaves the sysop's terminal raw. The next door
// must not keep that as the terminal's own mode: it gives back sane line
// editing at its end. A terminal that edits lines keeps exactly its mode.
TEST(SysopTerminal, ARawTerminalLeftByAKilledDoorGetsSaneModesBack) {
  PtyPair pty;
  termios raw = pty.SlaveMode();
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(pty.Slave(), TCSANOW, &raw), 0);
  SysopTerminal::Open(pty.SlavePath()).reset();
  const termios after = pty.SlaveMode();
  for (const tcflag_t flag : {ICANON, ECHO, ISIG, IEXTEN}) EXPECT_NE(after.c_lflag & flag, 0u);
  EXPECT_NE(after.c_iflag & ICRNL, 0u);
  EXPECT_NE(after.c_oflag & OPOST, 0u);
  EXPECT_NE(after.c_oflag & ONLCR, 0u);

  termios cooked = after;
  cooked.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);  // a sysop's own choice
  ASSERT_EQ(::tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);
  SysopTerminal::Open(pty.SlavePath()).reset();
  EXPECT_EQ(pty.SlaveMode().c_lflag, cooked.c_lflag);
}

}  // namespace
}  // namespace novra
