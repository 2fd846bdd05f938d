#include "line/comm_port.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/door_error.h"
#include "posix/comm_lines.h"
#include "posix/line_test_ends.h"
#include "support/fake_platform.h"

namespace novra::testing {
namespace {

// The port's bytes for the door, until it has none for now.
std::string ReadAll(CommPort& comm) {
  std::string bytes;
  std::uint8_t byte = 0;
  while (CommNextCallerByte(comm, byte)) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

bool KeyReady(CommPort& comm) {
  return CommCallerKeyReady(comm, 0);
}

// The port opened on the fake's inherited line, which speaks telnet or not.
void OpenOnInheritedLine(CommPort& comm, FakeLineProvider& lines, bool telnet) {
  lines.caller->telnet = telnet;
  comm.provider = &lines;
  int irq = 0;
  CommOpen(comm, 1, irq, 8, 0, 0, 0, 2, true);
}

class CommPortTest : public ::testing::Test {
 protected:
  CommPortTest() { comm.provider = &lines; }
  void Open(int port, bool inheritedLine, int handshake = 2) {
    CommOpen(comm, port, irq, 8, 0, 0, 0, handshake, inheritedLine);
    CommSetCarrierMode(comm, CarrierPolicy::DropWhenLost);
  }
  FakeLineProvider lines;
  CommPort comm;
  int irq = 0;
};

TEST_F(CommPortTest, LocalModeOpensNothingSendsNothingAndNeverLosesTheCarrier) {
  Open(0, true);
  EXPECT_FALSE(comm.open);
  EXPECT_FALSE(lines.caller->open);
  lines.caller->Send("x");
  CommSendText(comm, std::string(1 << 20, 'a'));
  EXPECT_EQ(lines.caller->fromDoor, "");
  EXPECT_FALSE(KeyReady(comm));
  EXPECT_EQ(ReadAll(comm), "");
  EXPECT_FALSE(CommCarrierLost(comm));
  CommSetDtr(comm, 0);
  EXPECT_TRUE(lines.caller->dtrChanges.empty());
  CommPurgeInput(comm);
  EXPECT_EQ(lines.caller->toDoor.size(), 1u);
  CommClose(comm);
  EXPECT_FALSE(lines.caller->closed);
}

TEST_F(CommPortTest, EachKindOpensItsLineWithTheHandshake) {
  const struct {
    bool inheritedLine;
    bool inherited;
  } kinds[] = {{true, true}, {false, false}};
  for (const auto& kind : kinds) {
    FakeLineProvider provider;
    CommPort port;
    port.provider = &provider;
    int irqArgument = 5;
    CommOpen(port, 2, irqArgument, 8, 0, 0, 0, 3, kind.inheritedLine);
    EXPECT_TRUE(port.open);
    EXPECT_FALSE(port.openFailed);
    EXPECT_EQ(provider.caller->inherited, kind.inherited);
    EXPECT_EQ(provider.caller->handshake, 3);
    // The FOSSIL kind hands back its initialise answer; the device kind
    // leaves the IRQ as given.
    EXPECT_EQ(irqArgument, kind.inheritedLine ? 0x1954 : 5);
    if (!kind.inheritedLine) {
      EXPECT_EQ(provider.caller->port, 2);
    }
  }
}

TEST_F(CommPortTest, BytesPassBothWaysAndPurgeDiscardsTheUnread) {
  Open(1, false);
  lines.caller->Send("ab");
  ASSERT_TRUE(KeyReady(comm));
  EXPECT_EQ(comm.keys, (std::deque<std::string>{"a"}));
  CommPurgeInput(comm);
  EXPECT_FALSE(KeyReady(comm));
  lines.caller->Send("\xFF");
  EXPECT_EQ(ReadAll(comm), "\xFF");
  CommSendText(comm, "hello\xFF");
  EXPECT_EQ(lines.caller->fromDoor, "hello\xFF");
}

TEST_F(CommPortTest, DropWhenLostDropsSendsOnceTheCarrierIsLost) {
  Open(1, false);
  lines.caller->carrier = false;
  EXPECT_TRUE(CommCarrierLost(comm));
  CommSendText(comm, "dropped");
  CommSetCarrierMode(comm, CarrierPolicy::KeepSending);
  CommSendText(comm, "waited");
  EXPECT_EQ(lines.caller->fromDoor, "waited");
}

// DTR reaches an opened line only: local mode has none, and a closed line
// is not touched again (a late hang-up must not drop a line handed back).
TEST_F(CommPortTest, DtrReachesOnlyAnOpenedLine) {
  Open(1, false);
  CommSetDtr(comm, 0);
  EXPECT_FALSE(lines.caller->dtr);
  CommClose(comm);
  CommSetDtr(comm, 1);
  EXPECT_FALSE(lines.caller->dtr);
  EXPECT_EQ(lines.caller->dtrChanges, (std::vector<bool>{false}));

  CommPort local;
  local.provider = &lines;
  int irq = 0;
  CommOpen(local, 0, irq, 8, 0, 0, 0, 2, false);
  CommSetDtr(local, 0);
  EXPECT_EQ(lines.caller->dtrChanges, (std::vector<bool>{false}));
}

TEST_F(CommPortTest, CloseReleasesTheLineOnceAndLeavesNothingOpen) {
  Open(1, true);
  CommClose(comm);
  EXPECT_TRUE(lines.caller->closed);
  EXPECT_FALSE(comm.open);
  EXPECT_EQ(comm.line, nullptr);
  CommClose(comm);  // a second close finds nothing to do
  CommSendText(comm, "late");
  EXPECT_EQ(lines.caller->fromDoor, "");
  EXPECT_FALSE(CommCarrierLost(comm));
}

// A device that cannot be opened is a failure with its reason, not a caller
// who hung up; the port is left with no line, harmless to use and close.
TEST_F(CommPortTest, ADeviceThatCannotBeOpenedIsAFailureWithItsReason) {
  lines.serialOpens = false;
  try {
    Open(3, false);
    FAIL() << "the open did not fail";
  } catch (const DoorError& failure) {
    EXPECT_EQ(failure.Code(), ErrorNumber(ErrorCode::DeviceUnavailable));
    EXPECT_STREQ(failure.what(), "open /dev/ttyS2: No such file or directory");
  }
  EXPECT_EQ(comm.line, nullptr);
  CommSendText(comm, "nobody");
  EXPECT_FALSE(KeyReady(comm));
  EXPECT_EQ(ReadAll(comm), "");
  CommSetDtr(comm, 0);
  CommPurgeInput(comm);
  CommClose(comm);
  EXPECT_FALSE(CommCarrierLost(comm));
}

TEST_F(CommPortTest, AUtf8LineCarriesGlyphsBothWays) {
  Open(1, true);
  CommSetCharset(comm, LineCharset::Utf8);
  CommSendText(comm, "\x1b[1;33m\xC9\xCD\xBB Jos\x82\r\n");
  EXPECT_EQ(lines.caller->fromDoor, "\x1b[1;33m\u2554\u2550\u2557 Jos\u00E9\r\n");
  // A character split over two arrivals is one key; one without a glyph is
  // none.
  lines.caller->Send("\xC3");
  EXPECT_FALSE(KeyReady(comm));
  lines.caller->Send("\xA9\u20AC\x1b[Aq");
  EXPECT_EQ(ReadAll(comm), "\x82\x1b[Aq");
  // What is decoded but unread goes with a purge.
  lines.caller->Send("\u00FCx");
  EXPECT_TRUE(KeyReady(comm));
  CommPurgeInput(comm);
  EXPECT_FALSE(KeyReady(comm));
}

// A UTF-8 caller's terminal may have a light background of its own: a reset
// gives it black, so that the door's white text shows. A code page 437
// caller gets the door's bytes exactly.
TEST_F(CommPortTest, OnlyAUtf8LineFollowsEveryResetWithBlackBackground) {
  constexpr std::string_view kSent = "\x1b[0m\x1b[2J\x1b[1;37mName\x1b[0;36m\xCD";
  Open(1, true);
  CommSendText(comm, kSent);
  EXPECT_EQ(lines.caller->fromDoor, kSent);
  lines.caller->fromDoor.clear();
  CommSetCharset(comm, LineCharset::Utf8);
  CommSendText(comm, kSent.substr(0, 23));
  CommSendText(comm, kSent.substr(23));
  EXPECT_EQ(lines.caller->fromDoor, "\x1b[0;40;37m\x1b[2J\x1b[1;37mName\x1b[0;40;37;36m\u2550");
}

// The reset that ends the call hands the caller's terminal its own colours
// back, after whatever the line still held.
TEST_F(CommPortTest, TheClosingResetGoesWithoutTheBlackBackground) {
  Open(1, true);
  CommSetCharset(comm, LineCharset::Utf8);
  CommSendText(comm, "\x1b[0m\xCD\x1b[1");
  CommSendClosingReset(comm, "\x1b[0m");
  EXPECT_EQ(lines.caller->fromDoor, "\x1b[0;40;37m\u2550\x1b[1\x1b[0m");
  lines.caller->fromDoor.clear();
  CommSendClosingReset(comm, "\x1b[0m");
  EXPECT_EQ(lines.caller->fromDoor, "") << "the call ends once";
  Open(1, true);
  CommSendClosingReset(comm, "\x1b[0m");
  EXPECT_EQ(lines.caller->fromDoor, "\x1b[0m") << "a line opened anew, in code page 437";
}

TEST_F(CommPortTest, TheCursorReportIsNeverAKey) {
  Open(1, true);
  CommRequestCursorReport(comm, kCharsetProbe);
  EXPECT_EQ(lines.caller->fromDoor, kCharsetProbe) << "the probe goes out as it is";
  // Half an answer waits for the rest while the door waits for it.
  lines.caller->Send("k\x1b[1");
  EXPECT_EQ(CommPollCursorReport(comm), std::nullopt);
  lines.caller->Send(";2Rm");
  const auto report = CommPollCursorReport(comm);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->column, 2);
  CommStopHoldingReport(comm);
  EXPECT_EQ(ReadAll(comm), "km") << "keys around the answer stay, in order";
  lines.caller->Send("\x1b[3;4R");
  EXPECT_EQ(ReadAll(comm), "\x1b[3;4R") << "only one answer is taken out";
}

// Once the wait is over, the report still owed is the key decoder's to take
// out: the port hands on what it held, and a report owed no longer there.
TEST_F(CommPortTest, AfterTheWaitTheReportOwedPassesToTheKeyDecoder) {
  Open(1, true);
  CommRequestCursorReport(comm, kCharsetProbe);
  lines.caller->Send("a\x1b[12;");
  EXPECT_EQ(CommPollCursorReport(comm), std::nullopt);
  EXPECT_FALSE(comm.keyDecoder.reportExpected);
  CommStopHoldingReport(comm);
  EXPECT_TRUE(comm.keyDecoder.reportExpected);
  lines.caller->Send("3R");
  EXPECT_EQ(ReadAll(comm), "a\x1b[12;3R") << "the port passes every byte in order";
  CommPurgeInput(comm);
  EXPECT_TRUE(comm.keyDecoder.reportExpected) << "a purge does not pay what is owed";

  // An answer within the wait owes nothing afterwards.
  CommRequestCursorReport(comm, kCharsetProbe);
  EXPECT_FALSE(comm.keyDecoder.reportExpected) << "the new question is the port's";
  lines.caller->Send("\x1b[1;2R");
  ASSERT_TRUE(CommPollCursorReport(comm).has_value());
  CommStopHoldingReport(comm);
  EXPECT_FALSE(comm.keyDecoder.reportExpected);
}

// The receive path in chunks as a line hands them over: telnet, the filter
// of the door's own question and the character set each keep their place
// across the cut, whatever stage it falls in.
TEST(CommPortPipeline, SequencesCutAcrossChunksComeOutWhole) {
  const std::string iac = "\xFF";
  const struct {
    const char* what;
    bool telnet;
    LineCharset charset;
    bool probe;  // the door's question is out: its answer is owed
    std::vector<std::string> chunks;
    std::string door;     // the door's bytes, in code page 437
    std::string answers;  // telnet's answers, after the offers
    std::optional<int> reportColumn;
  } cases[] = {
      {"a command cut after IAC and after its verb", true, LineCharset::Cp437, false,
       {"a" + iac, "\xFD", "\x18" "b"}, "ab", "\xFF\xFC\x18", std::nullopt},
      {"IAC IAC cut in two", true, LineCharset::Cp437, false, {"x" + iac, iac + "y"},
       "x\xFFy", "", std::nullopt},
      {"CR NUL cut in two", true, LineCharset::Cp437, false, {"\r", std::string("\0z", 2)},
       "\rz", "", std::nullopt},
      {"a subnegotiation over three chunks", true, LineCharset::Cp437, false,
       {iac + "\xFA\x18", std::string("\0VT100", 6) + iac, "\xF0q"}, "q", "", std::nullopt},
      {"no telnet: 255 and commands are bytes", false, LineCharset::Cp437, false,
       {"a" + iac, "\xFD\x18"}, "a\xFF\xFD\x18", "", std::nullopt},
      {"a cursor report cut inside telnet", true, LineCharset::Cp437, true,
       {"k\x1b[", "1" + iac, "\xF1;", "2Rm"}, "km", "", 2},
      {"a cursor report cut with no telnet", false, LineCharset::Cp437, true,
       {"\x1b", "[12;", "34", "R"}, "", "", 34},
      {"a begun report that breaks off is keys", true, LineCharset::Cp437, true,
       {"\x1b[1", ";x"}, "\x1b[1;x", "", std::nullopt},
      {"a UTF-8 character cut in two", false, LineCharset::Utf8, false, {"\xC3", "\xA9z"},
       "\x82z", "", std::nullopt},
      {"a UTF-8 character cut by a telnet command", true, LineCharset::Utf8, false,
       {"\xE2\x95", iac + "\xF1", "\x90"}, "\xCD", "", std::nullopt},
      {"UTF-8 beside a report cut in chunks", true, LineCharset::Utf8, true,
       {"\xC3", "\xA9\x1b[", "1;2", "R\xC3\xBC"}, "\x82\x81", "", 2},
  };
  for (const auto& c : cases) {
    FakeLineProvider lines;
    CommPort comm;
    OpenOnInheritedLine(comm, lines, c.telnet);
    EXPECT_EQ(lines.caller->answers.empty(), !c.telnet) << c.what << ": offers at open";
    lines.caller->answers.clear();
    // With the question out, the set is the one its answer tells.
    if (c.probe) {
      CommRequestCursorReport(comm, kCharsetProbe);
    } else {
      CommSetCharset(comm, c.charset);
    }
    std::string door;
    std::optional<CursorPosition> report;
    for (const std::string& chunk : c.chunks) {
      lines.caller->Send(chunk);
      if (c.probe && !report) report = CommPollCursorReport(comm);
      if (!c.probe) door += ReadAll(comm);
    }
    if (c.probe) {
      CommStopHoldingReport(comm);
      CommSetCharset(comm, c.charset);
      door += ReadAll(comm);
    }
    EXPECT_EQ(door, c.door) << c.what;
    EXPECT_EQ(lines.caller->answers, c.answers) << c.what;
    EXPECT_EQ(report ? std::optional<int>(report->column) : std::nullopt, c.reportColumn)
        << c.what;
  }
}

// The send path: the character set, the black background, then telnet's
// doubling of 255, which no UTF-8 text holds.
TEST(CommPortPipeline, TheDoorsTextIsFramedAfterItsCharacterSet) {
  const struct {
    bool telnet;
    LineCharset charset;
    std::string text;
    std::string wire;
  } cases[] = {
      {false, LineCharset::Cp437, "\xFF\xCD", "\xFF\xCD"},
      {true, LineCharset::Cp437, "a\xFF\xFF" "b", "a\xFF\xFF\xFF\xFF" "b"},
      {true, LineCharset::Utf8, "\xFF\xCD", "\u00A0\u2550"},
      {true, LineCharset::Utf8, "\x1b[0m\xFF", "\x1b[0;40;37m\u00A0"},
  };
  for (const auto& c : cases) {
    FakeLineProvider lines;
    CommPort comm;
    OpenOnInheritedLine(comm, lines, c.telnet);
    CommSetCharset(comm, c.charset);
    CommSendText(comm, c.text);
    EXPECT_EQ(lines.caller->fromDoor, c.wire) << c.telnet << " " << static_cast<int>(c.charset);
  }
}

// A purge still runs telnet over what it discards: a command cut by it is
// no data after it, and its request is answered.
TEST(CommPortPipeline, APurgeKeepsTelnetInStep) {
  FakeLineProvider lines;
  CommPort comm;
  OpenOnInheritedLine(comm, lines, true);
  lines.caller->answers.clear();
  lines.caller->Send("stale\xFF\xFD\x18\xFF");
  CommPurgeInput(comm);
  EXPECT_EQ(lines.caller->answers, "\xFF\xFC\x18");
  lines.caller->Send("\xFD\x01z");  // DO ECHO, which the door offered: no answer
  EXPECT_EQ(ReadAll(comm), "z");
  EXPECT_EQ(lines.caller->answers, "\xFF\xFC\x18");
}

// The inbox is bounded: a caller that sends more than it holds waits in the
// line (the kernel, on a real one) until the door takes its keys, and every
// byte arrives in order.
TEST(CommPortPipeline, AFloodWaitsInTheLineAndArrivesWholeAndInOrder) {
  FakeLineProvider lines;
  CommPort comm;
  OpenOnInheritedLine(comm, lines, false);
  std::string flood;
  for (int i = 0; i < 4 * static_cast<int>(LineInbox::kCapacity); ++i) {
    flood.push_back(static_cast<char>('a' + i % 26));
  }
  lines.caller->Send(flood);
  ASSERT_TRUE(KeyReady(comm));
  EXPECT_EQ(comm.keys.size(), 1u) << "the keys are decoded as the door takes them";
  EXPECT_EQ(lines.caller->toDoor.size(), flood.size() - LineInbox::kCapacity);
  std::string got = comm.keys.front();
  comm.keys.pop_front();
  while (KeyReady(comm)) {
    got += comm.keys.front();
    comm.keys.pop_front();
  }
  EXPECT_TRUE(got == flood);
}

// A step on the port: bytes the caller sends, or a number the door takes.
struct Step {
  std::string append;
  std::size_t take = 0;
};

// The inbox keeps the arrival order however its taking and the arrivals
// interleave, near its end too; what does not fit waits in the line.
TEST(CommPortInbox, KeepsArrivalOrderAcrossDrainsAndRefills) {
  const std::size_t full = LineInbox::kCapacity;
  const std::string many(full - 2, 'm');
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string taken;     // every byte taken, in order
    std::size_t left = 0;  // bytes still held, in the inbox or the line
  } cases[] = {
      {"one burst", {{"abc", 3}}, "abc", 0},
      {"emptied, then more", {{"ab", 2}, {"cd", 1}, {"", 1}}, "abcd", 0},
      {"taken while more arrives", {{"abc", 1}, {"de", 2}, {"f", 2}}, "abcde", 1},
      {"held bytes stay when the rest is taken", {{"abcd", 2}, {"ef", 0}, {"", 3}}, "abcde", 1},
      {"near the inbox's end", {{many, full - 4}, {"wxyz", 4}}, std::string(full - 4, 'm') + "mmwx",
       2},
      {"emptied at the inbox's end", {{many, full - 2}, {"pq", 2}}, many + "pq", 0},
      // More than it holds: the rest comes once it is taken, nothing is lost.
      {"full", {{std::string(full - 1, 'a') + "bc", full - 1}, {"d", 3}},
       std::string(full - 1, 'a') + "bcd", 0},
  };
  for (const auto& c : cases) {
    FakeLineProvider lines;
    CommPort comm;
    OpenOnInheritedLine(comm, lines, false);
    std::string taken;
    for (const Step& step : c.steps) {
      lines.caller->Send(step.append);
      std::uint8_t byte = 0;
      for (std::size_t k = 0; k < step.take && CommNextCallerByte(comm, byte); ++k) {
        taken.push_back(static_cast<char>(byte));
      }
    }
    EXPECT_TRUE(taken == c.taken) << c.name;
    EXPECT_EQ(comm.inbox->count - comm.inbox->start + lines.caller->toDoor.size(), c.left)
        << c.name;
    EXPECT_LE(comm.inbox->count, full) << c.name;
  }
}

TEST(CommPortOnRealDevices, DevicesThatAreMissingOrNoTerminalAreNotOpened) {
  char fileName[] = "/tmp/novra-com-XXXXXX";
  Fd file(mkstemp(fileName));
  ScopedEnv missing("NOVRA_COM2", "/nonexistent/novra-tty");
  ScopedEnv regular("NOVRA_COM3", fileName);
  ScopedEnv none("NOVRA_COM5", nullptr);
  auto provider = MakePosixLineProvider({});
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "open /nonexistent/novra-tty: No such file or directory"},
      {3, std::string("serial settings of ") + fileName + ": Inappropriate ioctl for device"},
      {5, "COM5: no serial device (NOVRA_COM1 to NOVRA_COM9 name the devices)"},
  };
  for (const auto& [port, reason] : cases) {
    CommPort comm;
    comm.provider = provider.get();
    int irq = 0;
    try {
      CommOpen(comm, port, irq, 8, 0, 0, 0, 2, false);
      ADD_FAILURE() << "COM" << port << " opened";
    } catch (const DoorError& failure) {
      EXPECT_EQ(failure.Code(), ErrorNumber(ErrorCode::DeviceUnavailable)) << port;
      EXPECT_EQ(failure.what(), reason) << port;
    }
    CommClose(comm);
  }
  unlink(fileName);
}

}  // namespace
}  // namespace novra::testing
