// COM ports on a pseudo-terminal: line settings, non-blocking reads, bytes both
// ways, exclusive use and the error messages.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "devices/com_ports.h"
#include "platform/settings.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"

namespace {

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    host::set_setting("com", "1", pty.device());
  }
  void TearDown() override { host::reload_settings(); }

  // The line settings as the device sees them, read through a descriptor of our own.
  termios device_settings() const {
    termios t {};
    EXPECT_EQ(::tcgetattr(device_fd, &t), 0);
    return t;
  }
  void open_device_view() { device_fd = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

  q7test::TempRoot root;
  q7test::PtyPair pty;
  q7test::MessageLog messages;
  host::SerialPort slot;
  int device_fd = -1;

 public:
  ~ComPortTest() override {
    if (device_fd >= 0) ::close(device_fd);
  }
};

TEST_F(ComPortTest, OpensRaw9600EightNoneOneWithoutFlowControl) {
  open_device_view();  // before the port is opened exclusively
  ASSERT_GE(device_fd, 0);
  ASSERT_EQ(open_com_port(slot, 1), 0);
  EXPECT_TRUE(slot.is_open());
  const termios t = device_settings();
  EXPECT_EQ(::cfgetispeed(&t), B9600);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ComPortTest, ReadWithNothingWaitingReturnsNoByteAtOnce) {
  ASSERT_EQ(open_com_port(slot, 1), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_com_byte(slot), kNoByteWaiting);
  EXPECT_EQ(read_com_byte(slot), kNoByteWaiting);
  // A read that waited for a byte would not come back at all; this bound only
  // tells a wait from none.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(ComPortTest, EveryByteValueRoundTripsUnchanged) {
  ASSERT_EQ(open_com_port(slot, 1), 0);
  std::vector<std::uint8_t> all;
  // The bytes a cooked line would eat or change first, then every value.
  for (std::uint8_t b : {0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x03, 0x1A, 0x00, 0xFF}) all.push_back(b);
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));

  for (std::uint8_t b : all) write_com_byte(slot, b);
  EXPECT_EQ(pty.read(all.size()), all);

  pty.write(all);
  std::vector<std::uint8_t> got;
  for (int polls = 0; got.size() < all.size() && polls < 100000; ++polls) {
    const std::uint16_t b = read_com_byte(slot);
    if (b != kNoByteWaiting) got.push_back(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(got, all);
  EXPECT_EQ(read_com_byte(slot), kNoByteWaiting);
}

TEST_F(ComPortTest, PortIsNotShared) {
  ASSERT_EQ(open_com_port(slot, 1), 0);
  host::SerialPort second;
  EXPECT_EQ(open_com_port(second, 1), 1);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: Error opening COM port: com1:"});
}

TEST_F(ComPortTest, PortLeftOpenByAProgramThatDiedOpensAgain) {
  open_device_view();  // the simulator's hold on its terminal side
  ASSERT_GE(device_fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::SerialPort port;
    const bool opened = port.open_com(1) == host::SerialStatus::kOk;
    ::_exit(opened ? 0 : 1);  // dies without closing anything
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The terminal must not stay exclusive: that would keep every later opener out
  // but a privileged one, for as long as the simulator runs.
  int exclusive = -1;
  ASSERT_EQ(::ioctl(device_fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(open_com_port(slot, 1), 0);
  EXPECT_TRUE(messages.boxes().empty());
  // It is still not shared while open.
  host::SerialPort second;
  EXPECT_EQ(second.open_com(1), host::SerialStatus::kOpenFailed);
}

TEST_F(ComPortTest, ClosedPortOpensAgain) {
  ASSERT_EQ(open_com_port(slot, 1), 0);
  close_com_port(slot);
  EXPECT_FALSE(slot.is_open());
  EXPECT_EQ(read_com_byte(slot), kNoByteWaiting);
  host::SerialPort again;
  EXPECT_EQ(open_com_port(again, 1), 0);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ComPortTest, OpeningAgainClosesWhatTheSlotHeld) {
  ASSERT_EQ(open_com_port(slot, 1), 0);
  EXPECT_EQ(open_com_port(slot, 1), 0);  // the first handle is closed before the second open
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ComPortTest, MissingDeviceFailsWithMessageAndLeavesSlotEmpty) {
  host::set_setting("com", "2", root.file("no-such-tty"));
  EXPECT_EQ(open_com_port(slot, 2), 1);
  EXPECT_FALSE(slot.is_open());
  write_com_byte(slot, 0x41);  // an empty slot takes nothing and reads nothing
  EXPECT_EQ(read_com_byte(slot), kNoByteWaiting);
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: Error opening COM port: com2:"});
}

TEST_F(ComPortTest, NumberWithoutDeviceFailsToOpen) {
  host::set_setting("com", "3", "");
  EXPECT_EQ(open_com_port(slot, 3), 1);
  EXPECT_EQ(open_com_port(slot, 0), 1);
  EXPECT_EQ(messages.boxes(), (std::vector<std::string>{"message_box - Error: Error opening COM port: com3:",
                                                        "message_box - Error: Error opening COM port: com0:"}));
}

TEST_F(ComPortTest, DeviceThatIsNoTerminalFailsToConfigureAndStaysOpen) {
  // A file of our own: a shared one such as /dev/null may be locked by anyone.
  root.write("not-a-terminal", "");
  host::set_setting("com", "4", root.file("not-a-terminal"));
  EXPECT_EQ(open_com_port(slot, 4), 1);
  EXPECT_TRUE(slot.is_open());  // closed with its link, as any open port
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: Error configuring COM port: com4:"});
  close_com_port(slot);
  EXPECT_FALSE(slot.is_open());
}

// The screen keeps its short text; stderr and the debug output name the host
// device and why it could not be used.
TEST_F(ComPortTest, AFailureNamesTheDeviceAndTheReason) {
  root.write("not-a-terminal", "");
  host::SerialPort holder;
  ASSERT_EQ(holder.open_com(1), host::SerialStatus::kOk);
  struct Case {
    int com;
    std::string device;  // what host.ini names
    const char* box;
    std::string said;
  };
  const Case cases[] = {
      {1, pty.device(), "Error opening COM port: com1:", pty.device() + ": in use by another program"},
      {2, root.file("no-such-tty"), "Error opening COM port: com2:", root.file("no-such-tty") + ": no such device"},
      {3, "", "Error opening COM port: com3:", "has no device (host.ini [com] 3 names none)"},
      {4, root.file("not-a-terminal"), "Error configuring COM port: com4:",
       root.file("not-a-terminal") + ": not a serial line"},
  };
  std::vector<std::string> debug;
  const int listener = host::add_debug_listener([&](std::string_view line) { debug.emplace_back(line); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com);
    host::set_setting("com", std::to_string(c.com), c.device);
    debug.clear();
    host::SerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_com_port(port, c.com), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string name = "com" + std::to_string(c.com) + ":";
    EXPECT_EQ(err, "q7win: COM port " + name + " " + c.said + "\n");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "open_com_port - " + name + " " + c.said), debug.end())
        << testing::PrintToString(debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(), std::string("message_box - Error: ") + c.box), debug.end())
        << testing::PrintToString(debug);
  }
  host::remove_debug_listener(listener);
}

// A device the user may not open names the group that may, as the device's file
// says (dialout when the system keeps it to root). Tried as an unprivileged user:
// the superuser opens anything.
TEST_F(ComPortTest, APortTheUserMayNotOpenNamesTheGroupThatMay) {
  root.write("guarded-tty", "");
  const std::string device = root.file("guarded-tty");
  const group* dialout = ::getgrnam("dialout");
  if (::geteuid() == 0 && dialout) {
    ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
  }
  ASSERT_EQ(::chmod(device.c_str(), ::geteuid() == 0 ? 0660 : 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  const group* owner = st.st_gid != 0 ? ::getgrgid(st.st_gid) : nullptr;
  const std::string expected = device + ": permission denied; is the user in the group " +
                               (owner ? owner->gr_name : "dialout") + "?";
  // The root folder must let the unprivileged user reach the file.
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    host::SerialPort port;
    const bool refused = port.open_device(device) == host::SerialStatus::kOpenFailed;
    const std::string said = device + ": " + port.open_failure();
    if (::write(pipe_fds[1], said.data(), said.size()) < 0) ::_exit(3);
    ::_exit(refused ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(said, expected);
}

TEST_F(ComPortTest, BaudCanBeChangedTo2400) {
  open_device_view();
  ASSERT_EQ(open_com_port(slot, 1), 0);
  EXPECT_EQ(set_com_port_baud(slot, 2400), 0);
  const termios t = device_settings();
  EXPECT_EQ(::cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(set_com_port_baud(slot, 12345), 1);
  host::SerialPort closed;
  EXPECT_EQ(set_com_port_baud(closed, 2400), 1);
}

struct DeviceCase {
  int com;
  const char* device;
};

TEST(ComDevicePath, ComesFromHostIniElseTheStandardDevice) {
  q7test::TempRoot root;
  root.write("host.ini", "[com]\n2 = /dev/ttyUSB0\n3 =\n");
  host::reload_settings();
  const DeviceCase cases[] = {
      {1, "/dev/ttyS0"}, {4, "/dev/ttyS3"}, {9, "/dev/ttyS8"}, {2, "/dev/ttyUSB0"}, {3, ""}, {0, ""}, {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::com_device_path(c.com), c.device) << "COM" << c.com;
  q7test::ScopedEnv env("Q7_COM_1", "/dev/pts/77");
  EXPECT_EQ(host::com_device_path(1), "/dev/pts/77");
  host::reload_settings();
}

}  // namespace
