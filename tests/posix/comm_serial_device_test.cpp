#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "errors/door_error.h"
#include "posix/comm_lines.h"
#include "posix/line_test_ends.h"

namespace novra::testing {
namespace {

constexpr auto kPatience = 10s;

TEST(SerialDevicePath, ComPortsAndTheirEnvironmentNames) {
  ScopedEnv com1("NOVRA_COM1", nullptr);
  ScopedEnv com4("NOVRA_COM4", "");
  ScopedEnv com5("NOVRA_COM5", nullptr);
  ScopedEnv com7("NOVRA_COM7", "/dev/ttyUSB0");
  ScopedEnv com2("NOVRA_COM2", "/dev/ttyACM1");
  const struct {
    int port;
    const char* path;
  } cases[] = {
      {1, "/dev/ttyS0"}, {2, "/dev/ttyACM1"}, {3, "/dev/ttyS2"}, {4, "/dev/ttyS3"},
      {5, ""},           {7, "/dev/ttyUSB0"}, {0, ""},           {10, ""},
      {0x3F8, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.port), c.path) << c.port;
}

// COM1 on a pty, the way a sysop without a modem tries the door: the slave
// is the device, the master plays the modem and the caller.
class SerialDeviceOnPty : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IgnoreSigpipe(); }

  void SetUp() override {
    master = OpenPtyMaster(slaveName);
    SetNonBlocking(master.Get());
    // The host's settings: 2400 baud, 7 data bits, odd parity, two stop
    // bits, HUPCL on, cooked. (A pty turns the format into 8 bits, no parity.)
    watcher = Fd(open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(watcher.Get(), 0);
    termios host{};
    ASSERT_EQ(tcgetattr(watcher.Get(), &host), 0);
    cfsetispeed(&host, B2400);
    cfsetospeed(&host, B2400);
    host.c_cflag = (host.c_cflag & ~static_cast<tcflag_t>(CSIZE | CLOCAL)) | CS7 | PARENB | PARODD |
                   CSTOPB | HUPCL;
    host.c_lflag |= ICANON | ECHO;
    host.c_iflag |= ICRNL;
    host.c_oflag |= OPOST;
    ASSERT_EQ(tcsetattr(watcher.Get(), TCSANOW, &host), 0);
    ASSERT_EQ(tcgetattr(watcher.Get(), &found), 0);
    env.emplace("NOVRA_COM1", slaveName.c_str());
  }

  std::unique_ptr<CommLine> OpenCom1(int handshake) {
    LineTuning tuning;
    tuning.stallLimit = 300ms;
    return OpenSerialDeviceAt(SerialDevicePath(1), handshake, std::move(tuning));
  }

  termios Now() const {
    termios now{};
    tcgetattr(watcher.Get(), &now);
    return now;
  }

  std::string slaveName;
  Fd master;
  Fd watcher;  // a second descriptor on the device to read its settings
  termios found{};
  std::optional<ScopedEnv> env;
};

TEST_F(SerialDeviceOnPty, KeepsSpeedAndFormatGoesRawAndSetsTheHandshake) {
  const struct {
    int handshake;
    bool xonXoff;
    bool rtsCts;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const auto& c : cases) {
    auto line = OpenCom1(c.handshake);
    ASSERT_NE(line, nullptr) << c.handshake;
    const termios open = Now();
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B2400)) << c.handshake;
    EXPECT_EQ(cfgetispeed(&open), static_cast<speed_t>(B2400)) << c.handshake;
    // A pty always holds 8 bits without parity; what it keeps of the rest
    // must stay.
    constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CSTOPB;
    EXPECT_EQ(open.c_cflag & kFormat, found.c_cflag & kFormat) << c.handshake;
    EXPECT_NE(open.c_cflag & CSTOPB, 0u) << c.handshake;
    EXPECT_EQ(open.c_cflag & HUPCL, 0u) << c.handshake;
    EXPECT_NE(open.c_cflag & CLOCAL, 0u) << c.handshake;
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.handshake;
    EXPECT_EQ(open.c_iflag & (ICRNL | INLCR | IGNCR), 0u) << c.handshake;
    EXPECT_EQ(open.c_oflag & OPOST, 0u) << c.handshake;
    EXPECT_EQ((open.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff) << c.handshake;
    EXPECT_EQ((open.c_iflag & (IXON | IXOFF)) == 0, !c.xonXoff) << c.handshake;
    EXPECT_EQ((open.c_cflag & CRTSCTS) != 0, c.rtsCts) << c.handshake;

    line->Close();
    // Everything as found, but HUPCL stays cleared: closing must not hang up.
    const termios closed = Now();
    EXPECT_EQ(closed.c_iflag, found.c_iflag) << c.handshake;
    EXPECT_EQ(closed.c_oflag, found.c_oflag) << c.handshake;
    EXPECT_EQ(closed.c_lflag, found.c_lflag) << c.handshake;
    EXPECT_EQ(closed.c_cflag, found.c_cflag & ~static_cast<tcflag_t>(HUPCL)) << c.handshake;
    EXPECT_EQ(cfgetospeed(&closed), static_cast<speed_t>(B2400)) << c.handshake;
    // Each round starts from the host's settings again.
    ASSERT_EQ(tcsetattr(watcher.Get(), TCSANOW, &found), 0);
  }
}

TEST_F(SerialDeviceOnPty, BytesPassUnchangedBothWays) {
  LineInbox inbox;
  auto line = OpenCom1(0);
  ASSERT_NE(line, nullptr);
  const std::string text = AllByteValues(256);
  auto caller =
      std::async(std::launch::async, [&] { return ReadFor(master.Get(), text.size(), kPatience); });
  line->Send(text, true);
  EXPECT_TRUE(caller.get() == text);

  auto keys =
      std::async(std::launch::async, [&] { return WriteFor(master.Get(), text, kPatience); });
  line->ReceiveInto(inbox);
  EXPECT_TRUE(ReadFromLine(*line, inbox, text.size(), kPatience) == text);
  EXPECT_EQ(keys.get(), text.size());
  ASSERT_EQ(WriteFor(master.Get(), "old", kPatience), 3u);
  ASSERT_TRUE(WaitReadable(line->WaitDescriptor(), kPatience));
  line->Receive(true);
  ASSERT_LT(inbox.start, inbox.count) << "read at once, however recent the last look";
  line->PurgeInput();
  EXPECT_FALSE(DataWaiting(*line, inbox));
}

TEST_F(SerialDeviceOnPty, WithoutModemLinesTheCarrierIsTheOtherEndClosing) {
  auto line = OpenCom1(2);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Describe(), "serial " + slaveName + " (no modem lines)");
  // A pty has no DTR: lowering and raising it changes nothing.
  line->SetDtr(false);
  line->SetDtr(true);
  EXPECT_FALSE(line->CarrierLost());
  master.Reset();
  // The door asks again after its next wait: here, after a moment.
  std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(line->CarrierLost());
  const auto start = std::chrono::steady_clock::now();
  line->Send(std::string(4 << 20, 'x'), true);
  line->Send(std::string(4 << 20, 'x'), false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(SerialDeviceOnPty, ACallerThatStopsReadingCannotHoldTheDoor) {
  auto line = OpenCom1(0);
  ASSERT_NE(line, nullptr);
  const auto start = std::chrono::steady_clock::now();
  line->Send(std::string(4 << 20, 'x'), true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(line->CarrierLost());
}

TEST_F(SerialDeviceOnPty, XoffHoldsOutputUntilXonAndTheDoorSeesNeither) {
  LineTuning tuning;
  tuning.stallLimit = 20s;
  LineInbox inbox;
  auto line = OpenSerialDeviceAt(SerialDevicePath(1), 1, std::move(tuning));
  ASSERT_NE(line, nullptr);
  line->ReceiveInto(inbox);
  ASSERT_EQ(WriteFor(master.Get(), "\x13", kPatience), 1u);  // XOFF
  std::this_thread::sleep_for(50ms);
  auto send = std::async(std::launch::async, [&] { line->Send(std::string(8192, 'h'), true); });
  EXPECT_EQ(ReadFor(master.Get(), 1, 300ms), "");
  ASSERT_EQ(WriteFor(master.Get(), "\x11", kPatience), 1u);  // XON
  EXPECT_EQ(ReadFor(master.Get(), 8192, kPatience), std::string(8192, 'h'));
  send.get();
  EXPECT_FALSE(DataWaiting(*line, inbox));
  EXPECT_FALSE(line->CarrierLost());
}

TEST_F(SerialDeviceOnPty, TheProviderOpensComPortsThroughTheEnvironment) {
  auto provider = MakePosixLineProvider({});
  auto line = provider->OpenSerialDevice(1, 7, 0);  // the IRQ is the kernel's business
  ASSERT_NE(line, nullptr);
  line->Send("hi", true);
  line->Flush();
  EXPECT_EQ(ReadFor(master.Get(), 2, kPatience), "hi");
  EXPECT_THROW(provider->OpenSerialDevice(5, 0, 0), DoorError);
}

}  // namespace
}  // namespace novra::testing
