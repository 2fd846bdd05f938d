#include "line/comm_port.h"

#include <gtest/gtest.h>

#include "posix/comm_lines.h"
#include "posix/line_test_ends.h"
#include "support/fake_platform.h"

namespace novra::testing {
namespace {

class CommPortTest : public ::testing::Test {
 protected:
  CommPortTest() { comm.provider = &lines; }
  void Open(int port, bool useFossil, int handshake = 2) {
    CommOpen(comm, port, irq, 8, 0, 0, 0, handshake, useFossil);
    CommSetCarrierMode(comm, 1);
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
  EXPECT_EQ(CommDataWaiting(comm), 0);
  EXPECT_EQ(CommReadChar(comm), 0);
  EXPECT_EQ(CommCarrierLost(comm), 0);
  CommSetDtr(comm, 0);
  EXPECT_TRUE(lines.caller->dtrChanges.empty());
  CommPurgeInput(comm);
  EXPECT_EQ(lines.caller->toDoor.size(), 1u);
  CommClose(comm);
  EXPECT_FALSE(lines.caller->closed);
}

TEST_F(CommPortTest, EachKindOpensItsLineWithTheHandshake) {
  const struct {
    bool useFossil;
    bool inherited;
  } kinds[] = {{true, true}, {false, false}};
  for (const auto& kind : kinds) {
    FakeLineProvider provider;
    CommPort port;
    port.provider = &provider;
    int irqArgument = 5;
    CommOpen(port, 2, irqArgument, 8, 0, 0, 0, 3, kind.useFossil);
    EXPECT_TRUE(port.open);
    EXPECT_FALSE(port.openFailed);
    EXPECT_EQ(provider.caller->inherited, kind.inherited);
    EXPECT_EQ(provider.caller->handshake, 3);
    // The FOSSIL kind hands back its initialise answer; the device kind
    // leaves the IRQ as given.
    EXPECT_EQ(irqArgument, kind.useFossil ? 0x1954 : 5);
    if (!kind.useFossil) {
      EXPECT_EQ(provider.caller->port, 2);
    }
  }
}

TEST_F(CommPortTest, BytesPassBothWaysAndPurgeDiscardsTheUnread) {
  Open(1, false);
  lines.caller->Send("ab");
  ASSERT_EQ(CommDataWaiting(comm), 1);
  EXPECT_EQ(CommReadChar(comm), 'a');
  CommPurgeInput(comm);
  EXPECT_EQ(CommDataWaiting(comm), 0);
  lines.caller->Send("\xFF");
  EXPECT_EQ(CommReadChar(comm), 255);
  CommSendText(comm, "hello\xFF");
  EXPECT_EQ(lines.caller->fromDoor, "hello\xFF");
}

TEST_F(CommPortTest, CarrierPolicyOneDropsSendsOnceTheCarrierIsLost) {
  Open(1, false);
  lines.caller->carrier = false;
  EXPECT_EQ(CommCarrierLost(comm), 1);
  CommSendText(comm, "dropped");
  CommSetCarrierMode(comm, 0);
  CommSendText(comm, "waited");
  EXPECT_EQ(lines.caller->fromDoor, "waited");
}

TEST_F(CommPortTest, HangUpIsDtrLowThenHigh) {
  Open(1, false);
  CommSetDtr(comm, 0);
  CommSetDtr(comm, 1);
  EXPECT_EQ(lines.caller->dtrChanges, (std::vector<bool>{false, true}));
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
  EXPECT_EQ(CommCarrierLost(comm), 0);
}

TEST_F(CommPortTest, ADeviceThatCannotBeOpenedCountsAsLostCarrier) {
  lines.serialOpens = false;
  Open(3, false);
  EXPECT_TRUE(comm.open);
  EXPECT_TRUE(comm.openFailed);
  EXPECT_EQ(CommCarrierLost(comm), 1);
  CommSendText(comm, "nobody");
  EXPECT_EQ(CommDataWaiting(comm), 0);
  EXPECT_EQ(CommReadChar(comm), 0);
  CommSetDtr(comm, 0);
  CommPurgeInput(comm);
  CommClose(comm);
  EXPECT_EQ(CommCarrierLost(comm), 0);
}

TEST(CommPortOnRealDevices, DevicesThatAreMissingOrNoTerminalAreNotOpened) {
  char fileName[] = "/tmp/novra-com-XXXXXX";
  Fd file(mkstemp(fileName));
  ScopedEnv missing("NOVRA_COM2", "/nonexistent/novra-tty");
  ScopedEnv regular("NOVRA_COM3", fileName);
  ScopedEnv none("NOVRA_COM5", nullptr);
  auto provider = MakePosixLineProvider({});
  for (int port : {2, 3, 5}) {
    CommPort comm;
    comm.provider = provider.get();
    int irq = 0;
    CommOpen(comm, port, irq, 8, 0, 0, 0, 2, false);
    EXPECT_TRUE(comm.openFailed) << port;
    EXPECT_EQ(CommCarrierLost(comm), 1) << port;
    CommClose(comm);
  }
  unlink(fileName);
}

}  // namespace
}  // namespace novra::testing
