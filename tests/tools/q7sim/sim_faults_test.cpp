// Fault injection: damaged packet streams still decode as far as they can, a mute
// module says nothing, a noisy line brings random bytes.
#include <gtest/gtest.h>

#include "tests/tools/q7sim/sim_fixture.h"

namespace {

struct FaultCase {
  const char* what;
  q7sim::Faults faults;
  double least_share;  // of the packets sent that must decode
  bool all_valid;      // every decoded packet is a true one
};

class SimFaultTest : public q7test::SimLinkTest {};

TEST_F(SimFaultTest, ReaderRecoversFromDamagedStreams) {
  q7sim::Faults split, stray, header, noise;
  split.split_packets = true;
  stray.stray_bytes = true;
  header.header_in_packet = true;
  noise.noise = true;
  const FaultCase cases[] = {
      {"split packets", split, 1.0, true},
      {"stray bytes", stray, 1.0, true},
      {"header in mid-packet", header, 0.8, true},
      {"noisy line", noise, 0.7, false},
  };
  for (const auto& c : cases) {
    q7sim::SimOptions options;
    options.faults = c.faults;
    start(options);
    send_module_command(42);
    send_module_command(65);
    auto packets = collect(5000);
    send_module_command(0);
    const auto tail = collect(100);
    packets.insert(packets.end(), tail.begin(), tail.end());
    const auto sent = static_cast<double>(module().packets_sent());
    ASSERT_GT(sent, 400) << c.what;
    EXPECT_GE(static_cast<double>(packets.size()), c.least_share * sent - 1) << c.what;
    EXPECT_LE(static_cast<double>(packets.size()), sent + (c.all_valid ? 0 : 20)) << c.what;
    if (c.all_valid) {
      for (const auto& p : packets) {
        EXPECT_LE(p.value1, 257) << c.what;
        EXPECT_EQ(p.aux1, 0) << c.what;
      }
    }
    if (c.least_share < 1.0) {
      EXPECT_LT(static_cast<double>(packets.size()), sent) << c.what;
    }
  }
}

TEST_F(SimFaultTest, MuteModuleSendsNothingButHearsEverything) {
  q7sim::SimOptions options;
  options.faults.no_answer = true;
  start(options);
  send_module_command(0x53);
  send_module_command(65);
  EXPECT_TRUE(bytes_within(1000).empty());
  ASSERT_EQ(module().byte_log().size(), 2u);
  EXPECT_TRUE(module().streaming());
}

TEST_F(SimFaultTest, NoisyLineBringsRandomBytes) {
  q7sim::SimOptions options;
  options.faults.noise = true;
  start(options);
  const auto bytes = bytes_within(5000);
  // About 40 a second: the program's "5 or more in 200 ms" sees a noisy line.
  EXPECT_GE(bytes.size(), 150u);
  EXPECT_LE(bytes.size(), 250u);
  bool high = false, low = false;
  for (int b : bytes) (b & 0x80 ? high : low) = true;
  EXPECT_TRUE(high && low);
}

TEST_F(SimFaultTest, FaultsCanBeSwitchedWhileRunning) {
  start();
  send_module_command(65);
  collect(500);
  module().faults().no_answer = true;
  collect(20);
  EXPECT_TRUE(collect(500).empty());
  module().faults().no_answer = false;
  EXPECT_FALSE(collect(500).empty());
}

}  // namespace
