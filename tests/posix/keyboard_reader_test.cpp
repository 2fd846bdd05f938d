#include "posix/keyboard_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "posix/signals.h"
#include "support/key_text.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;

// Polls until a key is waiting, for at most a second.
bool WaitForKey(PosixKeyboard& keyboard) {
  for (int i = 0; i < 200; ++i) {
    if (keyboard.KeyWaiting()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class PosixKeyboardOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal = SysopTerminal::Open(pty.SlavePath());
    ASSERT_TRUE(terminal);
  }
  PtyPair pty;
  std::shared_ptr<SysopTerminal> terminal;
};

TEST_F(PosixKeyboardOnPty, AltKeyNextOnlyWhileAnAltKeyIsNext) {
  PosixKeyboard keyboard(terminal);
  EXPECT_EQ(keyboard.WaitDescriptor(), terminal->Descriptor());
  EXPECT_FALSE(keyboard.AltKeyNext()) << "no key at all";
  pty.Type("a\x1bx\x1b[A");
  ASSERT_TRUE(WaitForKey(keyboard));
  EXPECT_FALSE(keyboard.AltKeyNext()) << "an ordinary key is first";
  EXPECT_EQ(testing::TextOf(keyboard.PollKey()), "a");
  EXPECT_TRUE(keyboard.AltKeyNext());
  EXPECT_TRUE(keyboard.AltKeyNext()) << "asking does not take the key";
  EXPECT_EQ(testing::TextOf(keyboard.PollKey()), std::string("\0\x2d", 2));
  EXPECT_FALSE(keyboard.AltKeyNext()) << "an arrow is extended but no Alt key";
  EXPECT_EQ(testing::TextOf(keyboard.PollKey()), std::string("\0\x48", 2));
  EXPECT_EQ(testing::TextOf(keyboard.PollKey()), "");
}

// Until input is readable on the pty's slave side, for at most a second.
bool AwaitReadable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 1000) == 1;
}

// The terminal is asked again only when a wait may have seen input or a
// while has passed: one turn of the door's loop reads it once, not at every
// check. The keyboard's clock stands still here, so nothing else opens it.
TEST_F(PosixKeyboardOnPty, TheTerminalIsAskedAgainOnlyAfterAWaitThatMayHaveSeenInputOrAWhile) {
  auto now = std::chrono::steady_clock::now();
  PosixKeyboard keyboard(terminal, [&] { return now; });
  struct Case {
    const char* what;
    std::function<void()> between;
    bool seen;
  };
  const Case cases[] = {
      {"no wait in between: the look that found nothing stands", [] {}, false},
      {"a wait that saw the terminal empty is a look of its own",
       [&] { keyboard.WaitEnded(false); }, false},
      {"a wait that may have seen input", [&] { keyboard.WaitEnded(true); }, true},
      {"a while since the last look", [&] { now += PosixKeyboard::kLookAgainAfter; }, true},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(keyboard.KeyWaiting()) << c.what << ": nothing typed yet";
    pty.Type("a");
    ASSERT_TRUE(AwaitReadable(terminal->Descriptor()));
    c.between();
    EXPECT_EQ(keyboard.KeyWaiting(), c.seen) << c.what;
    keyboard.WaitEnded(true);
    EXPECT_EQ(testing::TextOf(keyboard.PollKey()), "a") << c.what;
  }
}

TEST_F(PosixKeyboardOnPty, ALoneEscapeArrivesAfterItsPause) {
  PosixKeyboard keyboard(terminal);
  pty.Type("\x1b");
  ASSERT_TRUE(WaitForKey(keyboard));
  EXPECT_FALSE(keyboard.AltKeyNext());
  EXPECT_EQ(testing::TextOf(keyboard.PollKey()), "\x1b");
}

TEST_F(PosixKeyboardOnPty, NoKeysWhileTheShellHasTheTerminalNorAfterRelease) {
  std::shared_ptr<SysopTerminal> streams = SysopTerminal::Open(pty.SlavePath(), true);
  PosixKeyboard keyboard(streams);
  streams->RestoreMode();
  pty.Type("q");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.WaitDescriptor(), -1);
  streams->EnterRawMode();
  pty.Type("\x1bj");
  ASSERT_TRUE(WaitForKey(keyboard));
  keyboard.ReleaseStandardStreams();
  EXPECT_FALSE(keyboard.KeyWaiting()) << "keys from what became the caller's line are dropped";
  EXPECT_EQ(keyboard.WaitDescriptor(), -1);
  EXPECT_TRUE(streams->Gone());
}

TEST_F(PosixKeyboardOnPty, AHungUpTerminalStopsWaking) {
  PosixKeyboard keyboard(terminal);
  pty.CloseMaster();  // the terminal emulator went away
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.WaitDescriptor(), -1);
}

// A terminal that hangs up after the first byte of a key: what was begun is
// dropped, and the idle wait is not held at no timeout at all (a spin) for
// the rest of the call.
TEST_F(PosixKeyboardOnPty, ATerminalLostInTheMiddleOfAKeyLeavesNothingToWaitFor) {
  PosixKeyboard keyboard(terminal);
  pty.Type("\x1b");
  for (int i = 0; i < 200 && keyboard.WaitLimitMs() < 0; ++i) {
    keyboard.KeyWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(keyboard.WaitLimitMs(), 0) << "the ESC was read and waits for what follows";
  pty.CloseMaster();
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kEscapeTimeMs));
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.WaitDescriptor(), -1);
  EXPECT_EQ(keyboard.WaitLimitMs(), -1);
}

TEST(PosixKeyboardDeathTest, InputThatNeverPausesCannotHoldTheDoorOrTakeTheMemory) {
  // Forked, with an alarm: a keyboard that kept reading would never return.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        ::alarm(5);
        // Always readable, never a pause: what a device streaming into the
        // sysop's terminal looks like to the keyboard.
        const int fd = ::open("/dev/urandom", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::exit(3);
        auto terminal = std::make_shared<SysopTerminal>(fd, "/dev/urandom", false, termios{});
        terminal->EnterRawMode();
        PosixKeyboard keyboard(terminal);
        if (!keyboard.KeyWaiting()) std::exit(4);
        // Out of the door's mode nothing more is read: what is counted now
        // is what that one poll kept.
        terminal->RestoreMode();
        int keys = 0;
        while (keyboard.PollKey() && keys < 100000) ++keys;
        std::exit(keys <= 1000 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PosixKeyboard, TerminateAndInterruptSignalsAreTheExitKeyEvenHeadless) {
  InstallSignalHandlers();
  for (int signal : {SIGTERM, SIGINT}) {
    PosixKeyboard keyboard(nullptr);
    EXPECT_FALSE(keyboard.KeyWaiting());
    std::raise(signal);
    EXPECT_EQ(testing::TextOf(keyboard.PollKey()), "") << "the door's input never takes the signal";
    EXPECT_FALSE(keyboard.KeyWaiting());
    EXPECT_TRUE(keyboard.AltKeyNext()) << sigabbrev_np(signal);
    EXPECT_EQ(testing::TextOf(keyboard.PollKey()), std::string("\0\x2d", 2));
    EXPECT_FALSE(keyboard.KeyWaiting()) << "once per signal";
  }
}

}  // namespace
}  // namespace novra
