/*
 * Checks the host clock under a virtual clock, where sleeping and spinning move time forward
 * themselves, and once against real time. The installed clock is shared by the process, so the
 * fixture removes it after its tests.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct VirtualClock : testing::Test {
  void SetUp() override { host::install_virtual_clock(); }
  void TearDown() override { host::remove_virtual_clock(); }
};

TEST_F(VirtualClock, TwentyOneSecondWaitsTakeNoRealTime) {
  const auto real_start = std::chrono::steady_clock::now();
  const std::uint32_t start = host::tick_ms();
  for (int i = 0; i < 20; ++i) host::sleep_ms(1000);
  EXPECT_EQ(host::tick_ms() - start, 20000u);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(1));
}

TEST_F(VirtualClock, CounterSpinAdvancesToItsTarget) {
  const std::uint64_t start = host::perf_counter();
  host::spin_until_counter(start + 250);
  EXPECT_EQ(host::perf_counter(), start + 250);
  host::spin_until_counter(start);  // already past: nothing moves
  EXPECT_EQ(host::perf_counter(), start + 250);
}

TEST_F(VirtualClock, TickCountWrapsAt32Bits) {
  // Replaces the clock from SetUp with one 5 ms short of 2^32 ms, given in microseconds. The tick
  // count goes from 4294967291 to 5, and the unsigned difference is still 10.
  host::install_virtual_clock((std::uint64_t{1} << 32) * 1000 - 5000);
  const std::uint32_t before = host::tick_ms();
  host::sleep_ms(10);
  EXPECT_EQ(static_cast<std::uint32_t>(host::tick_ms() - before), 10u);
  EXPECT_LT(host::tick_ms(), before);
}

TEST_F(VirtualClock, WallTimeFollowsTheTicks) {
  host::set_virtual_wall_time(1000000);
  host::sleep_ms(61000);
  EXPECT_EQ(host::wall_time(), 1000061);
}

TEST(RealClock, SleepWaitsAtLeastItsTime) {
  const std::uint64_t start = host::micros();
  host::sleep_ms(5);
  EXPECT_GE(host::micros() - start, 5000u);
}

}  // namespace
