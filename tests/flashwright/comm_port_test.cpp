// The programmer's serial port on a pseudo-terminal standing in for COM2.
#include "flashwright/comm_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flashwright/isp_programming.h"
#include "tests/flashwright/fixture.h"

namespace {

using ::testing::ElementsAre;

// The fixture keeps its own descriptor on the terminal side, so a test can read the line settings
// before, during and after the code under test has the port open.
class CommPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name stays empty when no pseudo-terminal could be created; the other steps need one.
    ASSERT_FALSE(pty.name().empty());
    // Start from a cooked terminal so that the raw set-up and its undoing show.
    termios cooked{};
    ::tcgetattr(pty.terminal_fd(), &cooked);
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_oflag |= OPOST;
    // 38400 differs from the 9600 that opening sets, so a restored speed can be told from one left
    // behind.
    cfsetospeed(&cooked, B38400);
    ::tcsetattr(pty.terminal_fd(), TCSANOW, &cooked);
    ::setenv("FLASHWRIGHT_COM2", pty.name().c_str(), 1);
  }
  termios Settings() {
    termios t{};
    ::tcgetattr(pty.terminal_fd(), &t);
    return t;
  }
  // Constructing the root clears the environment, so the COM2 variable can only be set afterwards,
  // in SetUp.
  fwtest::TempRoot root;
  fwtest::PseudoTerminal pty;
};

TEST_F(CommPortTest, OpensRaw9600EightNoneOneWithoutFlowControl) {
  CommPortSlot slot;
  ASSERT_EQ(OpenCommPort(slot, 2), 0);
  EXPECT_GE(slot.fd, 0);
  const termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // With both at zero a read returns at once with whatever has arrived, even nothing.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  CloseCommPort(slot);
}

TEST_F(CommPortTest, WritesTheByteAndCloseRestoresTheSettingsAndEmptiesTheSlot) {
  CommPortSlot slot;
  ASSERT_EQ(OpenCommPort(slot, 2), 0);
  EXPECT_EQ(WriteCommByte(slot, 0x0A), 0);  // no translation of a line feed
  CloseCommPort(slot);
  EXPECT_EQ(slot.fd, -1);
  EXPECT_THAT(pty.Drain(), ElementsAre(0x0A));
  const termios t = Settings();
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  // Writing to an emptied slot reports 1 instead of touching a descriptor.
  EXPECT_EQ(WriteCommByte(slot, 0x00), 1);
}

TEST_F(CommPortTest, IsNotSharedWhileOpenAndFreeAfterClose) {
  CommPortSlot first;
  CommPortSlot second;
  ASSERT_EQ(OpenCommPort(first, 2), 0);
  // The second open fails within the same process too, so exclusion does not depend on who holds
  // the port.
  EXPECT_EQ(OpenCommPort(second, 2), 1);
  EXPECT_EQ(second.fd, -1);
  CloseCommPort(first);
  ASSERT_EQ(OpenCommPort(second, 2), 0);
  CloseCommPort(second);
}

TEST_F(CommPortTest, PortsThatCannotBeOpenedLeaveTheSlotEmpty) {
  root.Write("plain-file", "x");
  for (const std::string& device : {root.file("missing"), root.file("plain-file"), root.path()}) {
    ::setenv("FLASHWRIGHT_COM2", device.c_str(), 1);
    CommPortSlot slot;
    // A stale descriptor number shows that a failed open itself writes -1 and does not merely
    // leave the slot alone.
    slot.fd = 99;
    EXPECT_EQ(OpenCommPort(slot, 2), 1) << device;
    EXPECT_EQ(slot.fd, -1) << device;
  }
}

TEST_F(CommPortTest, BootModeRequestIsOneByte3DAndLeavesThePortClosed) {
  // The port is exclusive, so the second byte arrives only if the first request closed it again.
  SendBootModeRequest();
  SendBootModeRequest();
  EXPECT_THAT(pty.Drain(), ElementsAre(0x3D, 0x3D));
  CommPortSlot slot;
  ASSERT_EQ(OpenCommPort(slot, 2), 0);
  CloseCommPort(slot);
}

TEST_F(CommPortTest, BootModeRequestWithoutCom2DoesNothing) {
  ::setenv("FLASHWRIGHT_COM2", root.file("missing").c_str(), 1);
  SendBootModeRequest();
  EXPECT_TRUE(pty.Drain().empty());
}

}  // namespace
