// The simulated module's test modes: the pressure transducers of the
// blood-pressure alignment screen (type-1 packets) and the Doppler test states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/tools/q7sim/sim_fixture.h"

namespace {

class SimAlignmentTest : public q7test::SimLinkTest {
 protected:
  // Reads type-1 packets for `ms`; the last one's values.
  bool last_alignment_packet(int ms, ModulePacketReader& out) {
    bool any = false;
    for (int i = 0; i < ms; ++i) {
      host::advance_clock_ms(1);
      while (read_alignment_packet(out) == 1) any = true;
    }
    return any;
  }
  // The bench set-up of the alignment screen, as it sends it.
  void bench_setup() {
    send_module_command(0);
    for (const auto& [c, v] : std::vector<std::pair<int, int>> {{47, -1},  {194, 128}, {195, 128}, {54, -1},
                                                               {183, 100}, {52, -1},   {22, -1},   {196, 128},
                                                               {197, 128}, {29, -1},   {158, 100}, {27, -1},
                                                               {23, -1},   {204, 250}, {205, 250}, {1, -1}}) {
      send_module_command(static_cast<std::int16_t>(c), static_cast<std::int16_t>(v));
    }
    send_module_command(65);
    send_module_command(95);
    send_module_command(89);
  }
};

TEST_F(SimAlignmentTest, AlignmentPacketsCarryRawCountsAndThePressureRead) {
  start();
  bench_setup();
  module().apply_pressure(q7sim::kRight, 300.0);
  ModulePacketReader p;
  ASSERT_TRUE(last_alignment_packet(500, p));
  EXPECT_EQ(p.header & 0x70, 0x10);
  EXPECT_NEAR(p.value1 - 6144, 128 + 3000, 2);  // the transducer: 128 counts + 10 a mmHg
  EXPECT_EQ(p.aux1, 300);
  EXPECT_NEAR(p.value2 - 6144, 128, 2);
  EXPECT_EQ(p.aux2, 0);
  // The live screens' reader sees no packet of this type.
  host::advance_clock_ms(100);
  EXPECT_EQ(read_module_packet(reader), 0);
}

TEST_F(SimAlignmentTest, NewCalibrationBytesMakeAMisalignedTransducerReadTrue) {
  q7sim::SimOptions options;
  options.transducer[q7sim::kRight] = {100.0, 9.8};  // 2940 counts over 300 mmHg
  start(options);
  bench_setup();
  ModulePacketReader p;
  module().apply_pressure(q7sim::kRight, 0.0);
  ASSERT_TRUE(last_alignment_packet(200, p));
  const int zero = p.value1 - 6144;
  EXPECT_NEAR(zero, 100, 2);
  module().apply_pressure(q7sim::kRight, 300.0);
  ASSERT_TRUE(last_alignment_packet(200, p));
  EXPECT_EQ(p.aux1, 291);  // (3040 - 128) / 10 with the record's default bytes
  const int full = p.value1 - 6144;
  EXPECT_NEAR(full, 3040, 2);

  // What the alignment screen computes from the two points: offset = the zero
  // point's low byte, span = ((P - Z) / 300 - 9.5) x 256 = 77.
  send_module_command(194, 100);
  send_module_command(195, 77);
  ASSERT_TRUE(last_alignment_packet(200, p));
  EXPECT_EQ(p.aux1, 300);
  module().apply_pressure(q7sim::kRight, 150.0);
  ASSERT_TRUE(last_alignment_packet(200, p));
  EXPECT_EQ(p.aux1, 150);
}

class SimDopplerTestStates : public q7test::SimLinkTest {
 protected:
  // The Doppler channel's value after 50 packets in the present state.
  int value_after_50_packets() {
    int seen = 0;
    while (seen < 50) {
      host::advance_clock_ms(1);
      while (read_module_packet(reader) == 1) ++seen;
    }
    return reader.value1;
  }
  void set_up_test_mode() {
    send_module_command(0);
    for (int c : {46, 48, 21, 23, 4, 5}) send_module_command(static_cast<std::int16_t>(c));
    send_module_command(31 + 6);
    send_module_command(178, 100);
    send_module_command(208, 0x22);
    send_module_command(65);
  }
};

// The Doppler alignment screen on dopalign.sty's step (gain 5, baseline 128,
// volume 3, sweep rate 4, no filter), its commands in its order.
class SimDopplerAlignmentScreen : public q7test::SimLinkTest {
 protected:
  void step_setup() {
    send_module_command(0);
    for (int c : {46, 48, 21, 23, 4, 5}) send_module_command(static_cast<std::int16_t>(c));
    send_module_command(21);
    send_module_command(59);  // volume 3
    send_module_command(31 + 5);
    send_module_command(178, 128);
    send_module_command(6 + 5);
    send_module_command(153, 128);
    send_module_command(208, 0);
    // The live loop: the volume again, then the sweep rate.
    send_module_command(21);
    send_module_command(59);
    flush_module_input();
    send_module_command(61 + 4);
  }
  // The screen's readouts: every 50th packet flips the phase. Entering phase 1 it
  // takes value1 as the reference and sends 3 and 4; entering phase 0 it shows the
  // difference and sends 5. `after_readout` may press a button between readouts.
  std::vector<int> readouts(std::size_t wanted, const std::function<void(std::size_t)>& after_readout = {}) {
    std::vector<int> out;
    int counter = 0;
    bool phase = false;
    int reference = 0;
    for (int ms = 0; out.size() < wanted && ms < 60'000; ++ms) {
      host::advance_clock_ms(1);
      while (read_module_packet(reader) == 1) {
        if (++counter < 50) continue;
        counter = 0;
        phase = !phase;
        if (phase) {
          reference = reader.value1;
          send_module_command(3);
          send_module_command(4);
        } else {
          out.push_back(std::abs(reader.value1 - reference));
          send_module_command(5);
          if (after_readout) after_readout(out.size());
        }
      }
    }
    return out;
  }
};

TEST_F(SimDopplerAlignmentScreen, AnAlignedModuleReads64FromTheFirstReadout) {
  start();
  step_setup();
  EXPECT_EQ(readouts(4), (std::vector<int> {64, 64, 64, 64}));
}

TEST_F(SimDopplerAlignmentScreen, GainDoesNotChangeTheDifference) {
  start();
  step_setup();
  // Gain UP twice between readouts: the oscillator comes in after the gain stage.
  const auto gain_up = [](std::size_t n) {
    if (n <= 2) send_module_command(static_cast<std::int16_t>(31 + 5 + n));
  };
  EXPECT_EQ(readouts(4, gain_up), (std::vector<int> {64, 64, 64, 64}));
  EXPECT_EQ(module().channel(q7sim::kRight).gain, 7);
}

TEST_F(SimDopplerAlignmentScreen, AMisalignedModuleReadsItsOwnStepFromTheFirstReadout) {
  q7sim::SimOptions options;
  options.doppler_test_step = 61;
  start(options);
  step_setup();
  EXPECT_EQ(readouts(3), (std::vector<int> {61, 61, 61}));
}

TEST_F(SimDopplerTestStates, AMisalignedModuleShowsAnotherDifference) {
  q7sim::SimOptions options;
  options.doppler_test_step = 61;
  start(options);
  set_up_test_mode();
  send_module_command(3);
  send_module_command(4);
  const int low = value_after_50_packets();
  send_module_command(5);
  EXPECT_EQ(value_after_50_packets() - low, 61);
}

TEST_F(SimDopplerTestStates, RightChannelModeCommandSwitchesTheOscillatorOff) {
  start();
  set_up_test_mode();
  send_module_command(3);
  const int level = value_after_50_packets();
  // A volume change sends 21 (the LEFT channel's mode): the test goes on.
  send_module_command(59);
  send_module_command(21);
  EXPECT_EQ(value_after_50_packets(), level);
  send_module_command(46);
  collect(500);
  // The flow signal again: pulses, not a steady level.
  const auto packets = collect(3000);
  EXPECT_GT(q7test::SimLinkTest::range(packets, &q7test::Packet::value1), 30);
}

}  // namespace
