// The veins of the simulated patient: the PPG level's dip after a calf pump and
// its refill, a PVR cuff that fills the limb between venous and diastolic pressure
// and lets it empty in the outflow time, and the PVR value a held inflation gives
// once the cuff stands still.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/tools/q7sim/sim_fixture.h"
#include "tools/q7sim/cli.h"

namespace {

using q7test::Packet;

// The limb here refills in 20 s and empties in 3 s. The dip grows in a straight line over the five
// seconds of the pump, then shrinks exponentially so that a tenth is left after one refill time.
TEST(VenousLimb, TheCalfPumpsDipRefillsToATenthInTheRefillTime) {
  q7sim::VenousLimb limb(20.0, 3.0);
  EXPECT_EQ(limb.ppg_level(10.0), 0.0) << "at rest";
  limb.calf_pump(10.0);
  // Asking for a time before the pump's start gives the resting level, even though the pump is
  // already set.
  EXPECT_EQ(limb.ppg_level(9.9), 0.0);
  EXPECT_NEAR(limb.ppg_level(12.5), -0.5, 1e-12) << "halfway through the five strokes";
  EXPECT_NEAR(limb.ppg_level(15.0), -1.0, 1e-12) << "the deepest at the pump's end";
  EXPECT_NEAR(limb.ppg_level(35.0), -0.1, 1e-12) << "a tenth of the dip left after the refill time";
  // Ten seconds into the refill 10^-0.5 of the dip is left, about 0.32, so the level lies between
  // the two bounds.
  EXPECT_GT(limb.ppg_level(25.0), -1.0);
  EXPECT_LT(limb.ppg_level(25.0), -0.1);
}

// The filling depends on the cuff's pressure at each step, so the phases below run in order on one
// limb and each starts from what the last one left.
TEST(VenousLimb, ACuffBetweenVenousAndDiastolicFillsAndItsReleaseEmptiesInTheOutflowTime) {
  q7sim::VenousLimb limb(20.0, 3.0);
  constexpr double dt = 1.0 / 592;
  const auto run = [&](double seconds, double cuff, double diastolic = 76.0) {
    // The cast drops a fraction of a step, so a run may end up to 1/592 s short. The tolerances
    // below allow for it.
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) limb.step(dt, cuff, diastolic);
  };
  run(10.0, 0.0);
  EXPECT_EQ(limb.filling(), 0.0);
  run(60.0, 50.0);
  // The filling the cuff would hold for good: its pressure above the venous one, as a share of the
  // span that fills the limb.
  const double held = (50.0 - q7sim::VenousLimb::kVenousMmhg) / q7sim::VenousLimb::kFullAboveMmhg;
  // Sixty seconds are three time constants of 20 s, so 1 - e^-3, or 95 % of the held filling, is
  // reached.
  EXPECT_NEAR(limb.filling(), held * (1 - std::exp(-3.0)), 0.01);
  const double full = limb.filling();
  run(3.0, 0.0);
  // One outflow time of 3 s without cuff pressure leaves a tenth.
  EXPECT_NEAR(limb.filling(), full * 0.1, 0.005);
  // Above the diastolic pressure nothing comes in.
  q7sim::VenousLimb shut(20.0, 3.0);
  // Twenty seconds at 90 mmHg over a diastolic 76: the filling must stay at exactly zero, not
  // merely small.
  for (int i = 0; i < 592 * 20; ++i) shut.step(dt, 90.0, 76.0);
  EXPECT_EQ(shut.filling(), 0.0);
}

class SimVenous : public q7test::SimLinkTest {
 protected:
  // The member pointer picks the channel: value1 is the RIGHT leg, value2 the LEFT. An empty
  // window gives 0 instead of a division by zero.
  static double mean(const std::vector<Packet>& packets, int Packet::*channel) {
    double sum = 0;
    for (const auto& p : packets) sum += p.*channel;
    return packets.empty() ? 0 : sum / static_cast<double>(packets.size());
  }
};

TEST_F(SimVenous, ACalfPumpLowersBothPpgLevelsUntilTheyRefill) {
  q7sim::SimOptions o;
  o.refill_s = {10.0, 20.0};
  start(o);
  send_module_command(42);
  send_module_command(17);
  send_module_command(36);  // gain 5 on both
  send_module_command(11);
  send_module_command(178, 128);
  send_module_command(153, 128);
  // The fastest sweep rate sends a packet every 6/592 s, so a window of one second averages nearly
  // a hundred values.
  send_module_command(65);
  collect(2000);
  const auto rest = collect(3000);
  module().calf_pump();
  collect(5000 - 500);
  // This window runs from 4.5 s to 5.5 s after the pump's start, around the deepest point at 5 s.
  const auto deepest = collect(1000);
  collect(12'000 - 500);  // 10 s after the pump: the RIGHT leg back to a tenth
  const auto later = collect(1000);
  for (int Packet::*channel : {&Packet::value1, &Packet::value2}) {
    EXPECT_LT(mean(deepest, channel), mean(rest, channel) - 60) << "the dip";
  }
  const double right_dip = mean(rest, &Packet::value1) - mean(deepest, &Packet::value1);
  const double right_left = mean(rest, &Packet::value1) - mean(later, &Packet::value1);
  // Dividing one drop by the other cancels the gain and the baseline, so the ratio can be held
  // against the refill curve.
  EXPECT_NEAR(right_left / right_dip, 0.1, 0.05);
  const double left_dip = mean(rest, &Packet::value2) - mean(deepest, &Packet::value2);
  const double left_left = mean(rest, &Packet::value2) - mean(later, &Packet::value2);
  // With a refill time of 20 s, ten seconds leave 10^-0.5 of the dip, about 0.32, where the RIGHT
  // leg has a tenth.
  EXPECT_NEAR(left_left / left_dip, std::exp(-std::log(10.0) * 10.0 / 20.0), 0.06) << "the LEFT leg is slower";
}

TEST_F(SimVenous, APvrCuffHeldAtFiftyRaisesTheTraceAndItsReleaseLowersItAgain) {
  q7sim::SimOptions o;
  o.outflow_s = {2.0, 2.0};
  start(o);
  send_module_command(44);
  send_module_command(33);  // gain 2
  send_module_command(178, 20);
  send_module_command(65);
  send_module_command(183, 50);
  send_module_command(90);
  collect(4000);
  const auto early = collect(2000);
  // Veins fill slowly: the early window ends 6 s after the inflate command, and the filled one
  // starts 46 s after it.
  collect(40'000);
  const auto filled = collect(2000);
  EXPECT_GT(module().limb(q7sim::kRight).filling(), 0.6);
  EXPECT_GT(mean(filled, &Packet::value1), mean(early, &Packet::value1) + 20);
  send_module_command(91);  // deflate to the target it stands at: it lets go
  // Four seconds are two outflow times, which would leave a hundredth. The slack covers the time
  // the cuff takes to let go.
  collect(4000);
  EXPECT_LT(module().limb(q7sim::kRight).filling(), 0.1);
}

TEST_F(SimVenous, AHeldInflationThatStopsReportsThePvrValueOnce) {
  start();
  send_module_command(44);
  send_module_command(65);
  send_module_command(92);  // inflate while held
  // About 60 mmHg in 2.4 s means the cuff rises by some 25 mmHg a second.
  collect(2400);
  send_module_command(93);  // stop: the cuff stands at about 60 mmHg
  const auto packets = collect(4000);
  std::vector<Packet> status;
  for (const auto& p : packets)
    if (p.value1 > 999) status.push_back(p);
  // An assertion, because the lines below read the first entry.
  ASSERT_EQ(status.size(), 1u);
  const double pressure = module().cuff(q7sim::kRight).pressure();
  EXPECT_NEAR(pressure, 60.0, 3.0);
  // The mask takes off the bits above the low thirteen, which hold the PVR value.
  EXPECT_NEAR(status[0].value1 & 0x1FFF, 520 * q7sim::pvr_pickup(pressure), 1.0);
  // The report comes about 1.5 s after the stop, counted from the first packet that followed it.
  EXPECT_NEAR(static_cast<double>(status[0].time_us - packets.front().time_us), 1.5e6, 0.1e6);
  // An empty cuff that stops reports nothing.
  send_module_command(0);
  send_module_command(65);
  std::size_t more = 0;
  for (const auto& p : collect(4000)) more += p.value1 > 999;
  EXPECT_EQ(more, 0u);
}

TEST(SimVenousCommandLine, RefillAndOutflowTimesAndTheCalfPump) {
  q7sim::CliOptions o;
  std::string error;
  const char* argv[] = {"q7sim", "--refill", "12,18.5", "--outflow", "2,3"};
  ASSERT_TRUE(q7sim::parse_arguments(5, argv, o, error)) << error;
  EXPECT_EQ(o.sim.refill_s[q7sim::kRight], 12.0);
  EXPECT_EQ(o.sim.refill_s[q7sim::kLeft], 18.5);
  EXPECT_EQ(o.sim.outflow_s[q7sim::kLeft], 3.0);
  // Refused in turn: a time of zero, a single number for two legs, a time past the upper limit,
  // and text that is no number.
  for (const char* bad : {"0,5", "5", "5,700", "x,5"}) {
    q7sim::CliOptions n;
    const char* args[] = {"q7sim", "--refill", bad};
    EXPECT_FALSE(q7sim::parse_arguments(3, args, n, error)) << bad;
    EXPECT_NE(error.find("--refill"), std::string::npos);
  }
  q7sim::VascularModule module;
  bool quit = false;
  EXPECT_EQ(q7sim::apply_control_line(module, "calf-pump", quit), "ok");
  // The whole line has to match. A command with a word too many is not run but comes back behind a
  // question mark.
  EXPECT_EQ(q7sim::apply_control_line(module, "calf-pump now", quit), "? calf-pump now");
  EXPECT_NE(std::string(q7sim::help_text()).find("calf-pump"), std::string::npos);
}

}  // namespace
