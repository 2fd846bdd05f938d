#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "console/local_console.h"
#include "door/door_services.h"
#include "line/telnet_protocol.h"
#include "posix/comm_lines.h"
#include "posix/line_test_ends.h"
#include "posix/multitasker_posix.h"
#include "posix/signals.h"

namespace novra::testing {
namespace {

constexpr auto kPatience = 10s;

std::string Escaped(std::string_view text) {
  std::string wire;
  TelnetEscape(text, wire);
  return wire;
}

// The port on a line the test opened.
void Attach(CommPort& comm, std::unique_ptr<CommLine> line) {
  comm.open = true;
  CommAttachLine(comm, std::move(line));
}

// The inherited line on each kind of connection a host may hand the door.
class InheritedLineTest : public ::testing::TestWithParam<EndsKind> {
 protected:
  static void SetUpTestSuite() { IgnoreSigpipe(); }

  void SetUp() override {
    ends = MakeLineEnds(GetParam());
    receiveFlagsBefore = fcntl(ends.doorReceive.Get(), F_GETFL);
    sendFlagsBefore = fcntl(ends.doorSend.Get(), F_GETFL);
    if (GetParam() == EndsKind::Pty) {
      ASSERT_EQ(tcgetattr(ends.doorReceive.Get(), &terminalBefore), 0);
    }
    Open();
  }

  void Open() {
    LineTuning tuning;
    tuning.hangupSignalled = [this] { return hangup; };
    tuning.stallLimit = stallLimit;
    tuning.leavingSignalled = [this] { return leaving.load(); };
    tuning.leaveLimit = 300ms;
    line = OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 2, std::move(tuning));
    ASSERT_NE(line, nullptr);
    line->ReceiveInto(inbox);
  }

  // The caller sees the end of the connection.
  bool CallerSeesEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    char chunk[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      if (!WaitReadable(ends.callerRead.Get(), 100ms)) continue;
      const ssize_t n = read(ends.callerRead.Get(), chunk, sizeof chunk);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
  }

  bool CarrierLostWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (line->CarrierLost()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  LineEnds ends;
  LineInbox inbox;
  std::unique_ptr<CommLine> line;
  bool hangup = false;
  std::atomic<bool> leaving = false;
  std::chrono::milliseconds stallLimit = 20s;
  int receiveFlagsBefore = 0;
  int sendFlagsBefore = 0;
  termios terminalBefore{};
};

// What the trace says the line is.
TEST_P(InheritedLineTest, DescribesItsKind) {
  const std::string described = line->Describe();
  switch (GetParam()) {
    case EndsKind::SocketPair:
      EXPECT_EQ(described, "socket");
      break;
    case EndsKind::PipePair:
      EXPECT_EQ(described, "pipe");
      break;
    case EndsKind::Pty:
      EXPECT_EQ(described, "pty " + ends.ptyName);
      break;
    case EndsKind::Tcp:
      EXPECT_EQ(described, "socket, telnet");
      break;
  }
}

TEST_P(InheritedLineTest, DoorBytesArriveUnchangedAndInOrder) {
  const std::string text = AllByteValues(2048);  // 512 KiB, more than any kernel buffer here
  // The line alone frames nothing, on a TCP socket too: telnet is the port's.
  const std::string& expected = text;
  auto caller = std::async(std::launch::async, [&] {
    return ReadFor(ends.callerRead.Get(), expected.size(), kPatience);
  });
  line->Send(text, true);
  EXPECT_TRUE(caller.get() == expected);
  EXPECT_FALSE(line->CarrierLost());
}

TEST_P(InheritedLineTest, CallerBytesArriveUnchangedAndInOrderWhileTheDoorIsBusy) {
  const std::string keys = AllByteValues(1024);
  auto caller = std::async(std::launch::async,
                           [&] { return WriteFor(ends.callerWrite.Get(), keys, kPatience); });
  std::this_thread::sleep_for(100ms);  // the door does not read meanwhile
  const std::string got = ReadFromLine(*line, inbox, keys.size(), kPatience);
  EXPECT_EQ(caller.get(), keys.size());
  EXPECT_EQ(got.size(), keys.size());
  EXPECT_TRUE(got == keys);
  EXPECT_FALSE(DataWaiting(*line, inbox));
}

TEST_P(InheritedLineTest, BothDirectionsAtOnce) {
  const std::string text = AllByteValues(512);
  const std::string keys = AllByteValues(512);
  auto reader = std::async(std::launch::async,
                           [&] { return ReadFor(ends.callerRead.Get(), text.size(), kPatience); });
  auto writer = std::async(std::launch::async,
                           [&] { return WriteFor(ends.callerWrite.Get(), keys, kPatience); });
  line->Send(text, true);
  const std::string got = ReadFromLine(*line, inbox, keys.size(), kPatience);
  EXPECT_TRUE(reader.get() == text);
  writer.get();
  EXPECT_TRUE(got == keys);
}

// A look that found nothing stands only until a wait ends or a moment has
// passed: a key that comes later is still seen, with or without a wait.
TEST_P(InheritedLineTest, AKeyAfterALookThatFoundNothingIsSeen) {
  for (const bool afterAWait : {true, false}) {
    EXPECT_FALSE(DataWaiting(*line, inbox));
    ASSERT_EQ(WriteFor(ends.callerWrite.Get(), "k", kPatience), 1u);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      if (afterAWait) line->LookAgain();
      seen = DataWaiting(*line, inbox);
    }
    EXPECT_TRUE(seen) << (afterAWait ? "after a wait" : "after a moment");
    EXPECT_EQ(TakeFromInbox(inbox, 1), "k");
  }
}

TEST_P(InheritedLineTest, PurgeDiscardsExactlyWhatWasReceivedAndUnread) {
  CommPort comm;
  Attach(comm, std::move(line));
  if (GetParam() == EndsKind::Tcp) {
    // The port's telnet offers; a purge is about what follows them.
    ASSERT_EQ(ReadFor(ends.callerRead.Get(), 12, kPatience).size(), 12u);
  }
  ASSERT_EQ(WriteFor(ends.callerWrite.Get(), "stale keys", kPatience), 10u);
  EXPECT_EQ(ReadFromPort(comm, 2, kPatience), "st");
  CommPurgeInput(comm);
  std::uint8_t byte = 0;
  EXPECT_FALSE(CommNextCallerByte(comm, byte));
  ASSERT_EQ(WriteFor(ends.callerWrite.Get(), "fresh", kPatience), 5u);
  EXPECT_EQ(ReadFromPort(comm, 5, kPatience), "fresh");
  EXPECT_FALSE(CommNextCallerByte(comm, byte));
}

TEST_P(InheritedLineTest, CarrierIsLostOnceTheCallerCloses) {
  EXPECT_FALSE(line->CarrierLost());
  ends.CallerCloses();
  EXPECT_TRUE(CarrierLostWithin(kPatience));
}

// A wait that saw no hang-up spares the look after it, but a hang-up that
// comes later is still learned: the look stands only for a moment.
TEST_P(InheritedLineTest, AHangupAfterAWaitThatSawNoneIsStillSeen) {
  line->LookAgain();
  line->WaitSawNoHangup();
  EXPECT_FALSE(line->CarrierLost());
  ends.CallerCloses();
  EXPECT_TRUE(CarrierLostWithin(kPatience));
}

TEST_P(InheritedLineTest, LongSendReturnsPromptlyWhenTheCallerGoesInTheMiddle) {
  const std::string text(4 << 20, 'x');
  auto caller = std::async(std::launch::async, [&] {
    ReadFor(ends.callerRead.Get(), 10000, kPatience);
    ends.CallerCloses();
  });
  const auto start = std::chrono::steady_clock::now();
  line->Send(text, true);
  const auto took = std::chrono::steady_clock::now() - start;
  caller.get();
  // Far below the stall limit: the send saw the caller go.
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(line->CarrierLost());
}

TEST_P(InheritedLineTest, SendToAGoneCallerReturnsUnderEitherPolicy) {
  ends.CallerCloses();
  const std::string text(4 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  line->Send(text, false);
  line->Send(text, true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(line->CarrierLost());
}

TEST_P(InheritedLineTest, ACallerThatStopsReadingCannotHoldTheDoor) {
  line.reset();
  stallLimit = 300ms;
  Open();
  // More than the kernel buffers of a loopback connection hold.
  const std::string text(64 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  line->Send(text, true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(line->CarrierLost());
  // Once given up, later sends are dropped at once.
  const auto again = std::chrono::steady_clock::now();
  line->Send(text, false);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms);
}

// A host's SIGTERM while the caller has stopped reading: the line gives the
// caller a short while to take what is pending, then drops the rest and
// every later send, without waiting out the stall limit. It is no lost
// carrier: the door leaves the way of the exit key.
TEST_P(InheritedLineTest, ATerminatingSignalCutsAStalledSendShort) {
  const std::string text(64 << 20, 'x');
  auto signal = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(200ms);
    leaving = true;
  });
  const auto start = std::chrono::steady_clock::now();
  line->Send(text, true);
  signal.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "waited out the stall limit";
  EXPECT_FALSE(line->CarrierLost());
  const auto again = std::chrono::steady_clock::now();
  line->Send(text, true);
  line->Send(text, false);
  line->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s) << "later sends wait again";
}

// What is pending when the signal comes still goes out if the caller reads.
TEST_P(InheritedLineTest, ATerminatingSignalStillSendsWhatTheCallerTakes) {
  leaving = true;
  line->Send("farewell", true);
  line->Close();
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 8, kPatience), "farewell");
}

TEST_P(InheritedLineTest, HangupSignalCountsAsLostCarrier) {
  hangup = true;
  EXPECT_TRUE(line->CarrierLost());
  line->Send("dropped", true);
  line->Send("kept", false);  // policy 0 sends whatever the carrier
  line->Flush();
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 4, kPatience), "kept");
}

// Sends are gathered until a flush (the door's waits) or a limit, so that a
// screen of many prints costs one write; a hang-up and a close send what was
// gathered first. The limit is 4 KiB on a terminal or a pipe, and on a
// socket as much as its kernel buffer has room for, up to 64 KiB.
TEST_P(InheritedLineTest, SendsAreGatheredUntilAFlush) {
  line->Send("one ", true);
  line->Send("two", true);
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 7, 100ms), "");
  line->Flush();
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 7, kPatience), "one two");
  const bool socket = GetParam() == EndsKind::SocketPair || GetParam() == EndsKind::Tcp;
  if (socket) {
    // Room for the whole screen, whatever this machine's default buffer.
    const int roomy = 1 << 20;
    ASSERT_EQ(setsockopt(ends.doorSend.Get(), SOL_SOCKET, SO_SNDBUF, &roomy, sizeof roomy), 0);
  }
  line->Send(std::string(5000, 'x'), true);
  if (socket) {
    EXPECT_EQ(ReadFor(ends.callerRead.Get(), 5000, 100ms), "");
    auto caller = std::async(std::launch::async,
                             [&] { return ReadFor(ends.callerRead.Get(), 70000, kPatience); });
    line->Send(std::string(70000 - 5000, 'x'), true);
    EXPECT_TRUE(caller.get() == std::string(70000, 'x'));
  } else {
    EXPECT_EQ(ReadFor(ends.callerRead.Get(), 5000, kPatience), std::string(5000, 'x'));
  }
  line->Send("last words", true);
  line->Close();
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 10, kPatience), "last words");
}

// A socket whose kernel buffer has room for no more than a few KiB is
// written once 4 KiB are gathered, as a terminal or a pipe is: a bigger write
// could keep the door from its clocks and the sysop's keys for as long as a
// slow caller takes to read it.
TEST_P(InheritedLineTest, ASocketWithLittleRoomIsWrittenOnceAFewKiBAreGathered) {
  if (GetParam() != EndsKind::SocketPair && GetParam() != EndsKind::Tcp) GTEST_SKIP();
  const int small = 4096;
  ASSERT_EQ(setsockopt(ends.doorSend.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  auto caller = std::async(std::launch::async,
                           [&] { return ReadFor(ends.callerRead.Get(), 20000, kPatience); });
  line->Send(std::string(20000, 'x'), true);
  // All of it arrives with no flush.
  ASSERT_EQ(caller.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(caller.get() == std::string(20000, 'x'));
}

// Ctrl-Z, then fg: the host has its own flags while the door is stopped and
// the door its non-blocking ones again after, though standard input and
// output share one open file.
TEST_P(InheritedLineTest, AStopAndContinueLeaveTheLineNonBlocking) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a job of its own, its parent beside it: the stop is not discarded
    InstallSignalHandlers();
    std::raise(SIGTSTP);
    const bool nonBlocking = (fcntl(ends.doorReceive.Get(), F_GETFL) & O_NONBLOCK) != 0 &&
                             (fcntl(ends.doorSend.Get(), F_GETFL) & O_NONBLOCK) != 0;
    _exit(nonBlocking ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(fcntl(ends.doorReceive.Get(), F_GETFL) & O_NONBLOCK, receiveFlagsBefore & O_NONBLOCK)
      << "the host's flags while stopped";
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "blocking after the continue";
}

TEST_P(InheritedLineTest, DtrLowHangsUp) {
  line->SetDtr(false);
  EXPECT_TRUE(line->CarrierLost());
  line->SetDtr(true);
  EXPECT_TRUE(line->CarrierLost());
  line->Send("after", false);
  if (GetParam() != EndsKind::Pty) {
    // On a pty standard input keeps the terminal open: only a socket or a
    // pipe shows the caller the end.
    EXPECT_TRUE(CallerSeesEnd());
  }
}

TEST_P(InheritedLineTest, CloseGivesBackFlagsAndTerminalSettings) {
  EXPECT_NE(fcntl(ends.doorReceive.Get(), F_GETFL) & O_NONBLOCK, 0);
  if (GetParam() == EndsKind::Pty) {
    termios raw{};
    ASSERT_EQ(tcgetattr(ends.doorReceive.Get(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  }
  line->Close();
  line->Close();  // twice is harmless
  EXPECT_EQ(fcntl(ends.doorReceive.Get(), F_GETFL), receiveFlagsBefore);
  EXPECT_EQ(fcntl(ends.doorSend.Get(), F_GETFL), sendFlagsBefore);
  if (GetParam() == EndsKind::Pty) {
    termios after{};
    ASSERT_EQ(tcgetattr(ends.doorReceive.Get(), &after), 0);
    EXPECT_EQ(after.c_lflag, terminalBefore.c_lflag);
    EXPECT_EQ(after.c_iflag, terminalBefore.c_iflag);
    EXPECT_EQ(after.c_oflag, terminalBefore.c_oflag);
    EXPECT_EQ(after.c_cflag, terminalBefore.c_cflag);
  }
  // A closed line neither sends nor reads.
  line->Send("late", false);
  EXPECT_FALSE(DataWaiting(*line, inbox));
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 10, 100ms), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, InheritedLineTest,
                         ::testing::Values(EndsKind::SocketPair, EndsKind::PipePair, EndsKind::Pty,
                                           EndsKind::Tcp),
                         [](const auto& info) { return std::string(EndsName(info.param)); });

// A host that decodes each read of a terminal on its own (ENiGMA with
// encoding: utf8) needs every read to hold whole UTF-8 characters. A packet
// pipe keeps each write apart, as a reader keeping up with a pty sees them:
// no write is more than a terminal read, and none ends inside a character.
TEST(InheritedLineOnPipes, WritesHoldWholeUtf8CharactersAndFitATerminalRead) {
  IgnoreSigpipe();
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC | O_DIRECT), 0);
  Fd doorReceive(toDoor[0]), callerWrite(toDoor[1]), callerRead(fromDoor[0]),
      doorSend(fromDoor[1]);
  std::unique_ptr<CommLine> line =
      OpenInheritedLineOn(doorReceive.Get(), doorSend.Get(), 0, LineTuning{});
  ASSERT_NE(line, nullptr);
  // e acute, two box lines and a letter: 2, 3, 3 and 1 bytes, so that no
  // fixed cut keeps falling between characters.
  std::string row;
  for (int i = 0; i < 40; ++i) row += "\xC3\xA9\xE2\x95\x90\xE2\x95\x90x";
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::string> packets;
    std::size_t total = 0;
    char packet[65536];
    while (total < 3 * 9 * 40 * 10 + 9 * 40 * 50) {
      if (!WaitReadable(callerRead.Get(), kPatience)) break;
      const ssize_t n = read(callerRead.Get(), packet, sizeof packet);
      if (n <= 0) break;
      packets.emplace_back(packet, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
    }
    return packets;
  });
  for (int screen = 0; screen < 3; ++screen) {
    for (int i = 0; i < 10; ++i) line->Send(row, true);  // 3.6 KB: gathered
  }
  std::string big;
  for (int i = 0; i < 50; ++i) big += row;
  line->Send(big, true);  // 18 KB in one text
  line->Flush();
  ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
  std::string received;
  for (const std::string& packet : reader.get()) {
    EXPECT_LE(packet.size(), 4095u);
    const auto first = static_cast<unsigned char>(packet.front());
    EXPECT_NE(first & 0xC0, 0x80) << "a write begins inside a character";
    received += packet;
  }
  std::string expected;
  for (int i = 0; i < 30; ++i) expected += row;
  EXPECT_TRUE(received == expected + big) << "bytes changed or lost";
}

// A pipe pair of which only the caller's reading end closes (a host that
// stopped taking the door's output): the door's wait ends at once instead of
// at its next due moment, and a wait after that sleeps again.
TEST(InheritedLineOnPipes, AWaitEndsWhenOnlyTheCallersReadingEndCloses) {
  IgnoreSigpipe();
  LineEnds ends = MakeLineEnds(EndsKind::PipePair);
  CommPort comm;
  Attach(comm, OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 0, LineTuning{}));
  ASSERT_NE(comm.line, nullptr);
  LocalConsole console;
  PosixMultitasker multitasker;
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    ends.callerRead.Reset();
  });
  const auto start = std::chrono::steady_clock::now();
  novra::ReleaseTimeSlice(multitasker, comm, console, 10000);
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(CommCarrierLost(comm));
  const auto again = std::chrono::steady_clock::now();
  novra::ReleaseTimeSlice(multitasker, comm, console, 100);
  EXPECT_GE(std::chrono::steady_clock::now() - again, 90ms);
}

TEST(InheritedLinePresence, OnlyATerminalSocketOrPipeWithBothEndsOpen) {
  LineEnds pipes = MakeLineEnds(EndsKind::PipePair);
  LineEnds sockets = MakeLineEnds(EndsKind::SocketPair);
  LineEnds pty = MakeLineEnds(EndsKind::Pty);
  LineEnds hungUp = MakeLineEnds(EndsKind::Pty);
  hungUp.callerRead.Reset();
  hungUp.callerWrite.Reset();
  Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  char fileName[] = "/tmp/novra-line-XXXXXX";
  Fd file(mkstemp(fileName));
  unlink(fileName);
  Fd closed(dup(null.Get()));
  const int closedFd = closed.Get();
  closed.Reset();

  const struct {
    const char* what;
    int receive;
    int send;
    bool present;
  } cases[] = {
      {"pipe", pipes.doorReceive.Get(), pipes.doorSend.Get(), true},
      {"socket", sockets.doorReceive.Get(), sockets.doorSend.Get(), true},
      {"terminal", pty.doorReceive.Get(), pty.doorSend.Get(), true},
      // The caller hung up before the door looked: still the caller's line.
      {"hung-up terminal", hungUp.doorReceive.Get(), hungUp.doorSend.Get(), true},
      {"/dev/null", null.Get(), pipes.doorSend.Get(), false},
      {"regular file", file.Get(), pipes.doorSend.Get(), false},
      {"closed input", closedFd, pipes.doorSend.Get(), false},
      {"closed output", pipes.doorReceive.Get(), closedFd, false},
      {"output to /dev/null", pipes.doorReceive.Get(), null.Get(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InheritedLinePresentOn(c.receive, c.send), c.present) << c.what;
    EXPECT_EQ(OpenInheritedLineOn(c.receive, c.send, 2, {}) != nullptr, c.present) << c.what;
  }
}

// A crash cannot close the line, but a caller's pty still gets its settings
// back before the process dies of it, and every kind of line its blocking
// mode: the host shares those descriptors and reads them after the door.
TEST(InheritedLineDeathTest, ACrashGivesACallersLineItsSettingsBack) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const EndsKind kind : {EndsKind::Pty, EndsKind::PipePair}) {
    LineEnds ends = MakeLineEnds(kind);
    termios before{};
    const bool pty = kind == EndsKind::Pty;
    if (pty) {
      ASSERT_EQ(tcgetattr(ends.doorReceive.Get(), &before), 0);
    }
    const int receiveFlags = fcntl(ends.doorReceive.Get(), F_GETFL);
    const int sendFlags = fcntl(ends.doorSend.Get(), F_GETFL);
    ASSERT_EQ(receiveFlags & O_NONBLOCK, 0);
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          auto line = OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 2, {});
          termios raw{};
          tcgetattr(ends.doorReceive.Get(), &raw);
          const bool nonBlocking = (fcntl(ends.doorReceive.Get(), F_GETFL) & O_NONBLOCK) != 0;
          if (line && nonBlocking && (!pty || (raw.c_lflag & ICANON) == 0)) std::abort();
          std::exit(3);  // not raw or still blocking: the case proves nothing
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(fcntl(ends.doorReceive.Get(), F_GETFL), receiveFlags) << pty;
    EXPECT_EQ(fcntl(ends.doorSend.Get(), F_GETFL), sendFlags) << pty;
    if (!pty) continue;
    termios after{};
    ASSERT_EQ(tcgetattr(ends.doorReceive.Get(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

// The real program ignores SIGPIPE; a write to a reader that died must not
// end it.
TEST(InheritedLineDeathTest, SigpipeNeverEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);
        InstallSignalHandlers();
        LineEnds ends = MakeLineEnds(EndsKind::PipePair);
        auto line = OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 2, {});
        ends.CallerCloses();
        line->Send(std::string(1 << 20, 'x'), false);
        std::_Exit(line->CarrierLost() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Telnet on a TCP socket, seen from the client's end: the port frames, the
// line carries.
class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IgnoreSigpipe();
    ends = MakeLineEnds(EndsKind::Tcp);
    Attach(comm, OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 2, {}));
    ASSERT_NE(comm.line, nullptr);
    offers = ReadFor(ends.callerRead.Get(), 12, kPatience);
  }

  void ClientSends(std::string_view bytes) {
    ASSERT_EQ(WriteFor(ends.callerWrite.Get(), bytes, kPatience), bytes.size());
  }

  // What the door answers to what the client sent; the door reads its
  // line meanwhile as it does while waiting for a key, and what it takes
  // is kept in data.
  std::string Answers(std::chrono::milliseconds quiet = 150ms) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    std::uint8_t byte = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      while (CommNextCallerByte(comm, byte)) data.push_back(static_cast<char>(byte));
      got += ReadFor(ends.callerRead.Get(), 4096, 10ms);
    }
    return got;
  }

  LineEnds ends;
  CommPort comm;
  std::string offers;
  std::string data;
};

TEST_F(TelnetLineTest, OffersEchoSuppressGoAheadAndBinaryAtOpen) {
  EXPECT_EQ(offers,
            "\xFF\xFB\x01"
            "\xFF\xFB\x03"
            "\xFF\xFB\x00"
            "\xFF\xFD\x00"s);
}

TEST_F(TelnetLineTest, AgreementsGetNoAnswerOthersAreRefusedAndRepeatsDoNotLoop) {
  ClientSends(
      "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"  // the client agrees to all four
      "\xFF\xFB\x1F"                                      // WILL NAWS
      "\xFF\xFD\x18"s);                                   // DO TERMINAL-TYPE
  EXPECT_EQ(Answers(), "\xFF\xFE\x1F\xFF\xFC\x18"s);
  ClientSends("\xFF\xFD\x01\xFF\xFB\x00\xFF\xFC\x1F\xFF\xFE\x18"s);  // the same again, and its echo
  EXPECT_EQ(Answers(), "");
  EXPECT_EQ(data, "");
}

TEST_F(TelnetLineTest, CommandsNeverReachTheDoorAndLineEndsArriveAsOneCr) {
  ClientSends(
      "a\xFF\xFF"
      "b\r\nc\r\0d\xFF\xF1"            // NOP
      "\xFF\xFA\x18\x00VT100\xFF\xF0"  // a subnegotiation
      "e\xFF\xF6\r\r\n"s);             // AYT; a lone CR then CR LF
  EXPECT_EQ(ReadFromPort(comm, 10, kPatience),
            "a\xFF"
            "b\rc\rde\r\r"s);
  std::uint8_t byte = 0;
  EXPECT_FALSE(CommNextCallerByte(comm, byte));
}

TEST_F(TelnetLineTest, A255InTheDoorsOutputIsDoubledOnTheWire) {
  CommSendText(comm, "\xFF\x01\xFF\xFF");
  CommFlush(comm);
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 7, kPatience), "\xFF\xFF\x01\xFF\xFF\xFF\xFF"s);
}

// Every byte value both ways at once, more than any kernel buffer here: the
// framing is added and taken off whole.
TEST_F(TelnetLineTest, EveryByteValueCrossesBothWaysAtOnce) {
  const std::string text = AllByteValues(512);
  const std::string keys = AllByteValues(512);
  auto reader = std::async(std::launch::async, [&] {
    return ReadFor(ends.callerRead.Get(), Escaped(text).size(), kPatience);
  });
  auto writer = std::async(std::launch::async, [&] {
    return WriteFor(ends.callerWrite.Get(), Escaped(keys), kPatience);
  });
  CommSendText(comm, text);
  CommFlush(comm);
  const std::string got = ReadFromPort(comm, keys.size(), kPatience);
  EXPECT_TRUE(reader.get() == Escaped(text));
  EXPECT_EQ(writer.get(), Escaped(keys).size());
  EXPECT_TRUE(got == keys);
  EXPECT_FALSE(CommCarrierLost(comm));
}

TEST_F(TelnetLineTest, ATimingMarkFollowsWhatWasSentAndItsAnswerIsTakenOut) {
  CommSendText(comm, "\x1b[6n");
  ASSERT_TRUE(CommRequestSyncMark(comm));
  CommFlush(comm);
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 7, kPatience), "\x1b[6n\xFF\xFD\x06"s);
  EXPECT_FALSE(CommSyncMarkAnswered(comm));
  ClientSends("\x1b[1;2R\xFF\xFC\x06"s);
  for (int round = 0; round < 200 && !CommSyncMarkAnswered(comm); ++round) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(CommSyncMarkAnswered(comm));
  EXPECT_EQ(ReadFromPort(comm, 6, kPatience), "\x1b[1;2R") << "what came before is there";
  EXPECT_EQ(Answers(), "") << "the mark's answer is answered with nothing";
}

TEST(TelnetOnlyOnTcp, AUnixSocketCarriesNoNegotiation) {
  LineEnds ends = MakeLineEnds(EndsKind::SocketPair);
  CommPort comm;
  Attach(comm, OpenInheritedLineOn(ends.doorReceive.Get(), ends.doorSend.Get(), 2, {}));
  ASSERT_NE(comm.line, nullptr);
  EXPECT_FALSE(comm.line->SpeaksTelnet());
  EXPECT_FALSE(CommRequestSyncMark(comm)) << "no telnet, no timing mark";
  CommFlush(comm);
  EXPECT_EQ(ReadFor(ends.callerRead.Get(), 12, 100ms), "");
}

}  // namespace
}  // namespace novra::testing
