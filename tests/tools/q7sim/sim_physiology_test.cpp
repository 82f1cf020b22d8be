// The signals behind the simulated module's channels: pulse rate, gain, baseline,
// invert and clipping, and what the cuffs do to the flow.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/q7sim/sim_fixture.h"
#include "tools/q7sim/cli.h"

namespace {

using q7test::Packet;

// Sends numeric commands to a fresh simulated module, collects the packets it streams under
// virtual time, and judges the signal by its range, extremes or pulse count. Each test sets up its
// channels first and then sends 65 to start the stream; a change of gain, filter or cuff pressure
// is followed by a new collection that is compared with the earlier one. Commands 42 to 46 and 178
// shape the trace read in value1, 17 and 153 the one in value2. Thresholds are loose because the
// checks concern the shape of the signal, not exact samples.
class SimSignalTest : public q7test::SimLinkTest {
 protected:
  void SetUp() override {
    // The base sets up the virtual clock and the port configuration, which must exist before
    // start() opens the link.
    SimLinkTest::SetUp();
    start();
  }
  // Pulses in a trace: upward crossings of the middle of its range, with some
  // hysteresis against noise.
  static int pulses(const std::vector<Packet>& packets, int Packet::*channel) {
    int lo = 1 << 30, hi = -(1 << 30);
    for (const auto& p : packets) {
      lo = std::min(lo, p.*channel);
      hi = std::max(hi, p.*channel);
    }
    // The band grows with the trace but never drops below 2, so a trace spanning four counts or
    // less yields no pulses.
    const int mid = (lo + hi) / 2, band = std::max(2, (hi - lo) / 8);
    int count = 0;
    bool high = false;
    for (const auto& p : packets) {
      // For a trace from 60 to 140, mid is 100 and band 10: a pulse counts on rising above 110,
      // and the next one only after a fall below 90. A trace that begins high counts that pulse
      // too.
      if (!high && p.*channel > mid + band) {
        high = true;
        ++count;
      } else if (high && p.*channel < mid - band) {
        high = false;
      }
    }
    return count;
  }
  static int count_of(const std::vector<Packet>& packets, int Packet::*channel, int value) {
    return static_cast<int>(
        std::count_if(packets.begin(), packets.end(), [&](const Packet& p) { return p.*channel == value; }));
  }
  // Inflates a cuff to a target and waits until it has settled.
  void inflate(int target_command, int inflate_command, int mmhg) {
    send_module_command(static_cast<std::int16_t>(target_command), static_cast<std::int16_t>(mmhg));
    send_module_command(static_cast<std::int16_t>(inflate_command));
    // The wait grows with the target: 160 mmHg gives 7900 ms. Packets read meanwhile are dropped,
    // so the caller's next collect() starts with the settled cuff.
    collect(mmhg * 40 + 1500);
  }
};

TEST_F(SimSignalTest, PulsesComeAboutSeventyAMinute) {
  send_module_command(42);
  send_module_command(35);
  send_module_command(178, 60);
  send_module_command(65);
  collect(1000);
  const auto minute = collect(60'000);
  const int n = pulses(minute, &Packet::value1);
  EXPECT_GE(n, 66);
  EXPECT_LE(n, 74);
  EXPECT_GT(q7test::SimLinkTest::range(minute, &Packet::value1), 40);
}

TEST_F(SimSignalTest, OtherHeartRateIsFollowed) {
  q7sim::SimOptions options;
  options.heart_rate_bpm = 50;
  // This replaces the module started in SetUp(), so channel commands have to come after it.
  start(options);
  send_module_command(17);  // LEFT PPG
  send_module_command(10);
  send_module_command(65);
  const int n = pulses(collect(60'000), &Packet::value2);
  EXPECT_GE(n, 47);
  EXPECT_LE(n, 53);
}

TEST_F(SimSignalTest, GainScalesTheTrace) {
  send_module_command(42);
  // The low baseline leaves headroom for the larger gain; samples clipped at the top would make
  // the measured ratio too small.
  send_module_command(178, 40);
  send_module_command(35);  // gain 4: x2
  send_module_command(65);
  const int low = q7test::SimLinkTest::range(collect(5000), &Packet::value1);
  send_module_command(37);  // gain 6: x4
  const int high = q7test::SimLinkTest::range(collect(5000), &Packet::value1);
  EXPECT_GT(low, 30);
  EXPECT_NEAR(static_cast<double>(high) / low, 2.0, 0.3);
}

TEST_F(SimSignalTest, InvertTurnsThePulsesDownFromTheBaseline) {
  send_module_command(42);
  // A high baseline gives inverted pulses room to fall. A sample below the scale would read 257
  // and break the upper limit checked below.
  send_module_command(178, 200);
  send_module_command(36);
  send_module_command(49);
  send_module_command(65);
  const auto packets = collect(5000);
  int lo = 1000, hi = 0;
  for (const auto& p : packets) {
    lo = std::min(lo, p.value1);
    hi = std::max(hi, p.value1);
  }
  EXPECT_LE(hi, 205);
  EXPECT_LE(lo, 200 - 40);
  send_module_command(48);
  const auto upright = collect(5000);
  hi = 0;
  for (const auto& p : upright) hi = std::max(hi, p.value1);
  EXPECT_GE(hi, 200 + 40);
}

TEST_F(SimSignalTest, OffScaleSamplesClipTo256And257) {
  send_module_command(46);
  send_module_command(41);  // gain 10: x16
  send_module_command(178, 200);
  send_module_command(65);
  const auto over = collect(3000);
  EXPECT_GT(count_of(over, &Packet::value1, 256), 0);
  send_module_command(49);
  // Still inverted, the pulses now fall from 40 and run off the bottom of the scale.
  send_module_command(178, 40);
  const auto under = collect(3000);
  EXPECT_GT(count_of(under, &Packet::value1, 257), 0);
  for (const auto& p : under) EXPECT_LE(p.value1, 257);
}

TEST_F(SimSignalTest, DopplerFlowStopsWhileTheCuffIsAboveSystolic) {
  q7sim::SimOptions options;
  options.systolic = {132.0, 126.0};
  start(options);
  send_module_command(46);
  send_module_command(36);
  send_module_command(178, 60);
  send_module_command(65);
  // Measured before any inflation, as the reference for the partly open cuff.
  const int open = q7test::SimLinkTest::range(collect(3000), &Packet::value1);
  EXPECT_GT(open, 60);

  // 160 lies above both systolic pressures, 132 and 126.
  inflate(183, 90, 160);
  const int occluded = q7test::SimLinkTest::range(collect(3000), &Packet::value1);
  EXPECT_LE(occluded, 6);

  // Between diastolic and systolic only the peak of each beat gets through.
  send_module_command(183, 110);
  send_module_command(91);
  // The fall from 160 to 110 needs time; measuring earlier could still find the flow stopped.
  collect(20000);
  const int partial = q7test::SimLinkTest::range(collect(3000), &Packet::value1);
  EXPECT_GT(partial, 15);
  EXPECT_LT(partial, open);

  // Command 0 also ends the stream, so 65 must follow before packets arrive again.
  send_module_command(0);
  send_module_command(65);
  collect(3000);
  EXPECT_GT(q7test::SimLinkTest::range(collect(3000), &Packet::value1), 60);
}

TEST_F(SimSignalTest, PpgFollowsTheCuffOnItsOwnSide) {
  send_module_command(42);
  send_module_command(17);
  send_module_command(36);
  send_module_command(11);
  send_module_command(178, 60);
  send_module_command(153, 60);
  send_module_command(65);
  inflate(158, 84, 160);  // the LEFT cuff
  const auto packets = collect(3000);
  // value1 is the control: it shows that the stream and the pulse go on while value2 goes flat.
  EXPECT_GT(q7test::SimLinkTest::range(packets, &Packet::value1), 40);
  EXPECT_LE(q7test::SimLinkTest::range(packets, &Packet::value2), 8);
}

// After exercise a leg's pressure drops: the same cuff pressure that let the
// pulse through now holds it back, on that side only.
TEST_F(SimSignalTest, LoweredSystolicIsStoppedByALowerCuff) {
  send_module_command(42);
  send_module_command(17);
  send_module_command(36);
  send_module_command(11);
  send_module_command(178, 60);
  send_module_command(153, 60);
  send_module_command(65);
  inflate(158, 84, 105);  // the LEFT cuff, below its systolic 126
  const auto before = collect(3000);
  bool quit = false;
  // 105 mmHg was below 126 but is above 90, so the unchanged cuff now stops the pulse.
  EXPECT_EQ(q7sim::apply_control_line(module(), "systolic left 90", quit), "ok");
  EXPECT_EQ(module().systolic(q7sim::kLeft), 90.0);
  collect(1000);
  const auto after = collect(3000);
  EXPECT_GE(pulses(before, &Packet::value2), 2);
  // Zero demands a nearly flat trace, since pulses() finds its threshold from the trace's own
  // range.
  EXPECT_EQ(pulses(after, &Packet::value2), 0);
  EXPECT_GE(pulses(after, &Packet::value1), 2) << "the RIGHT side keeps its pressure";
}

TEST_F(SimSignalTest, PvrTraceNeedsAnInflatedCuff) {
  send_module_command(44);
  send_module_command(37);
  send_module_command(178, 60);
  send_module_command(65);
  EXPECT_LE(q7test::SimLinkTest::range(collect(3000), &Packet::value1), 4);
  inflate(183, 90, 65);
  const auto packets = collect(5000);
  std::vector<Packet> samples;
  // Larger values are kept out, as a single one would stretch the range and lift the midpoint that
  // pulses() uses.
  for (const auto& p : packets) {
    if (p.value1 <= 999) samples.push_back(p);
  }
  EXPECT_GT(q7test::SimLinkTest::range(samples, &Packet::value1), 40);
  // Five seconds at about 70 beats a minute hold between five and six beats.
  EXPECT_GE(pulses(samples, &Packet::value1), 5);
}

TEST_F(SimSignalTest, ModuleFilterSmoothsTheTrace) {
  send_module_command(46);
  send_module_command(37);
  send_module_command(178, 60);
  send_module_command(65);
  const int sharp = q7test::SimLinkTest::range(collect(5000), &Packet::value1);
  send_module_command(208, 0x77);  // the slowest filter on both channels
  // Drops the packets from the changeover, whose leftover swing would widen the smoothed range.
  collect(2000);
  const int smooth = q7test::SimLinkTest::range(collect(5000), &Packet::value1);
  EXPECT_LT(smooth, sharp / 3);
}

}  // namespace
