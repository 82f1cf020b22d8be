// The pause between passes of the program's input loop: what ends a wait, how
// long it may last, and that tests (the headless window under the virtual clock)
// see exactly the loop's own pause.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/wake_sources.h"
#include "platform/window.h"
#include "platform/window_backend.h"

namespace {

using host::detail::PauseInputs;
using host::detail::pause_timeout_us;

struct TimeoutCase {
  const char* what;
  PauseInputs in;
  std::int64_t want_us;
};

PauseInputs inputs(std::uint32_t longest_ms, std::uint64_t now_us) {
  PauseInputs in;
  in.longest_ms = longest_ms;
  in.now_us = now_us;
  return in;
}

TEST(PauseTimeout, EndsAtWhatComesFirst) {
  const std::uint32_t kUntil = host::kUntilSomethingHappens;
  std::vector<TimeoutCase> cases;
  cases.push_back({"nothing at all: the longest wait", inputs(kUntil, 5'000'250), 100'000});
  cases.push_back({"the loop's own limit", inputs(1, 5'000'250), 1'000});
  cases.push_back({"five milliseconds while inactive", inputs(5, 0), 5'000});
  {
    PauseInputs in = inputs(kUntil, 5'000'250);
    in.timer_due_ms = {5'040, 5'010};
    cases.push_back({"the nearest window timer, to the microsecond", in, 9'750});
  }
  {
    PauseInputs in = inputs(kUntil, 5'000'250);
    in.timer_due_ms = {4'990};
    cases.push_back({"a timer already due: no wait", in, 0});
  }
  {
    PauseInputs in = inputs(kUntil, 5'000'250);
    in.polled = true;
    in.timer_due_ms = {5'010};
    cases.push_back({"a polled source keeps it to 1 ms", in, 1'000});
  }
  {
    PauseInputs in = inputs(kUntil, 5'000'250);
    in.wake_in_ms = 3;
    in.timer_due_ms = {5'010};
    cases.push_back({"a polled timer's due time", in, 2'750});
  }
  {
    PauseInputs in = inputs(kUntil, 5'000'250);
    in.present_due_us = 6'000;
    in.timer_due_ms = {5'010};
    cases.push_back({"a held-back picture", in, 6'000});
  }
  {
    // The tick count wraps at 2^32 ms; a timer due just after the wrap is near.
    PauseInputs in = inputs(kUntil, (std::uint64_t {0xFFFFFFFF} * 1000) + 500);
    in.timer_due_ms = {4};
    cases.push_back({"a timer due after the tick count wraps", in, 4'500});
  }
  for (const TimeoutCase& c : cases) EXPECT_EQ(pause_timeout_us(c.in), c.want_us) << c.what;
}

TEST(WakeTimes, TheNearestAheadCountsAndPassedOnesAreForgotten) {
  host::set_wake_time(1, 1'000);
  host::set_wake_time(2, 1'300);
  EXPECT_EQ(host::next_wake_in_ms(900), 100);
  EXPECT_EQ(host::next_wake_in_ms(1'000), 300);  // the first is due now: dropped
  host::set_wake_time(1, 1'100);
  EXPECT_EQ(host::next_wake_in_ms(1'000), 100);
  host::clear_wake_time(1);
  EXPECT_EQ(host::next_wake_in_ms(1'000), 300);
  EXPECT_EQ(host::next_wake_in_ms(1'300), -1);
  EXPECT_EQ(host::next_wake_in_ms(1'000), -1);  // once dropped, gone
  // Across the wrap of the tick count.
  host::set_wake_time(3, 20);
  EXPECT_EQ(host::next_wake_in_ms(0xFFFFFFF0u), 36);
  host::clear_wake_time(3);
}

bool watched(int fd) {
  const auto fds = host::wake_source_state().descriptors;
  return std::count(fds.begin(), fds.end(), fd) == 1;
}

// A pseudo-terminal stands in for a serial device.
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    device = name;
  }
  void TearDown() override { ::close(master); }
  int master = -1;
  std::string device;
};

TEST_F(PtyPort, AnOpenSerialPortWakesTheWaitsAndSaysWhatItHoldsAlready) {
  host::SerialPort port;
  ASSERT_EQ(port.open_device(device), host::SerialStatus::kOk);
  // The port's descriptor is the one open on the device: find it among ours.
  const auto fds = host::wake_source_state().descriptors;
  ASSERT_EQ(fds.size(), 1u);
  const int fd = fds[0];
  EXPECT_FALSE(host::wake_source_state().buffered);
  EXPECT_FALSE(host::wake_source_state().polled);

  ASSERT_EQ(::write(master, "abc", 3), 3);
  int first = -1;
  for (int tries = 0; tries < 1000 && (first = port.read_byte()) < 0; ++tries) ::usleep(1000);
  ASSERT_EQ(first, 'a');
  // The rest came in with it: a wait would find nothing new on the descriptor.
  EXPECT_TRUE(host::wake_source_state().buffered);
  EXPECT_EQ(port.read_byte(), 'b');
  EXPECT_EQ(port.read_byte(), 'c');
  EXPECT_FALSE(host::wake_source_state().buffered);

  host::SerialPort moved(std::move(port));
  EXPECT_TRUE(watched(fd));
  moved.close();
  EXPECT_FALSE(watched(fd));
  EXPECT_TRUE(host::wake_source_state().descriptors.empty());
}

// Bytes the terminal holds for the port, not yet read.
int held(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

bool readable(int fd, int timeout_ms) {
  pollfd p {fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
}

// A reader that needs more than one byte is woken only once they are all there,
// yet reads whatever is there at once; opening again wakes at every byte.
TEST_F(PtyPort, AWakeThresholdHoldsTheWakeNotTheRead) {
  host::SerialPort port;
  ASSERT_EQ(port.open_device(device), host::SerialStatus::kOk);
  const int fd = host::wake_source_state().descriptors.at(0);
  EXPECT_EQ(port.wake_threshold(), 1);
  port.set_wake_threshold(4);
  EXPECT_EQ(port.wake_threshold(), 4);
  ASSERT_EQ(::write(master, "abc", 3), 3);
  for (int tries = 0; tries < 5000 && held(fd) < 3; ++tries) ::usleep(1000);
  ASSERT_EQ(held(fd), 3);
  EXPECT_FALSE(readable(fd, 0)) << "three of four";
  ASSERT_EQ(::write(master, "d", 1), 1);
  EXPECT_TRUE(readable(fd, 5000)) << "all four";
  for (const char c : std::string("abcd")) EXPECT_EQ(port.read_byte(), c);
  EXPECT_EQ(port.read_byte(), -1);

  // Fewer than the threshold are read all the same.
  ASSERT_EQ(::write(master, "xy", 2), 2);
  for (int tries = 0; tries < 5000 && held(fd) < 2; ++tries) ::usleep(1000);
  EXPECT_FALSE(readable(fd, 0));
  EXPECT_EQ(port.read_byte(), 'x');
  EXPECT_EQ(port.read_byte(), 'y');

  // Nor is the port watched before the bytes still missing could have come on
  // the line, one at a time at 9600 baud, ten bits each: the last of them wakes.
  host::install_virtual_clock(5'000'000);
  const auto watched_from = [fd] {
    const auto state = host::wake_source_state();
    EXPECT_EQ(std::count(state.descriptors.begin(), state.descriptors.end(), fd) + state.later.size(), 1u);
    return state.later.empty() ? std::uint64_t {0} : state.later[0].second - host::micros();
  };
  EXPECT_EQ(watched_from(), 3u * 1041) << "four missing";
  ASSERT_EQ(::write(master, "12", 2), 2);
  for (int tries = 0; tries < 5000 && held(fd) < 2; ++tries) ::usleep(1000);
  EXPECT_EQ(watched_from(), 1041u) << "two missing";
  ASSERT_EQ(::write(master, "3", 1), 1);
  for (int tries = 0; tries < 5000 && held(fd) < 3; ++tries) ::usleep(1000);
  EXPECT_EQ(watched_from(), 0u) << "the last one wakes";
  host::remove_virtual_clock();
  for (const char c : std::string("123")) EXPECT_EQ(port.read_byte(), c);

  for (const int bytes : {0, 1}) {
    port.set_wake_threshold(bytes);
    EXPECT_EQ(port.wake_threshold(), 1);
    ASSERT_EQ(::write(master, "z", 1), 1);
    EXPECT_TRUE(readable(fd, 5000)) << bytes;
    EXPECT_EQ(port.read_byte(), 'z');
  }
  port.set_wake_threshold(1000);
  EXPECT_EQ(port.wake_threshold(), 255);
  port.close();
  ASSERT_EQ(port.open_device(device), host::SerialStatus::kOk);
  EXPECT_EQ(port.wake_threshold(), 1);
  const int again = host::wake_source_state().descriptors.at(0);
  ASSERT_EQ(::write(master, "q", 1), 1);
  EXPECT_TRUE(readable(again, 5000)) << "a new open wakes at every byte";
}

class NoPeer : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t) override {}
  int deliver_byte() override { return -1; }
};

TEST(WakeSources, ASimulatedDeviceAndAPolledSourceAreFoundOnlyByPolling) {
  EXPECT_FALSE(host::wake_source_state().polled);
  {
    host::PolledSource polled;
    EXPECT_TRUE(host::wake_source_state().polled);
  }
  EXPECT_FALSE(host::wake_source_state().polled);
  NoPeer peer;
  host::attach_serial_peer(7, &peer);
  host::SerialPort port;
  ASSERT_EQ(port.open_com(7), host::SerialStatus::kOk);
  EXPECT_TRUE(host::wake_source_state().polled);
  EXPECT_TRUE(host::wake_source_state().descriptors.empty());
  port.close();
  EXPECT_FALSE(host::wake_source_state().polled);
  host::attach_serial_peer(7, nullptr);
}

void no_proc(const host::Message&) {}

// Tests see the loop's own pause, whatever the wait on a display would be.
TEST(HeadlessPause, PausesExactlyTheLoopsOwnTime) {
  host::install_virtual_clock();
  host::select_window_backend(host::WindowBackend::Headless);
  ASSERT_TRUE(host::create_main_window("pause", 640, 480, no_proc));
  host::set_timer(1, 10);
  struct Case {
    std::uint32_t pause_ms, longest_ms;
    std::uint64_t advance_us;
  } cases[] = {
      {1, host::kUntilSomethingHappens, 1000},
      {0, 1, host::kVirtualYieldMicros},
      {5, 5, 5000},
      {1, 1, 1000},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = host::micros();
    host::pause_between_passes(c.pause_ms, c.longest_ms);
    EXPECT_EQ(host::micros() - before, c.advance_us) << c.pause_ms << " " << c.longest_ms;
  }
  host::destroy_main_window();
  host::remove_virtual_clock();
}

}  // namespace
