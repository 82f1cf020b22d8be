// The simulated module's cuffs: inflation to a target and while held, the limit,
// deflation, venting, the calibration bytes, and the PVR status value.
#include <gtest/gtest.h>

#include "tests/tools/q7sim/sim_fixture.h"
#include "tools/q7sim/physiology.h"

namespace {

using q7test::Packet;

class SimCuffTest : public q7test::SimLinkTest {
 protected:
  void SetUp() override {
    SimLinkTest::SetUp();
    start();
    send_module_command(65);
  }
  // The time in ms after which a side's pressure first reached `mmhg`, or -1.
  static int first_at(const std::vector<Packet>& packets, int Packet::*aux, int mmhg) {
    for (const auto& p : packets) {
      if (p.*aux == mmhg) return static_cast<int>((p.time_us - packets.front().time_us) / 1000);
    }
    return -1;
  }
  static bool rising(const std::vector<Packet>& packets, int Packet::*aux) {
    for (std::size_t i = 1; i < packets.size(); ++i) {
      if (packets[i].*aux < packets[i - 1].*aux) return false;
    }
    return true;
  }
  static bool falling(const std::vector<Packet>& packets, int Packet::*aux) {
    for (std::size_t i = 1; i < packets.size(); ++i) {
      if (packets[i].*aux > packets[i - 1].*aux) return false;
    }
    return true;
  }
};

TEST_F(SimCuffTest, CuffInflatesToItsTargetHoldsAndDeflates) {
  send_module_command(183, 150);
  send_module_command(90);
  const auto up = collect(8000);
  EXPECT_TRUE(rising(up, &Packet::aux1));
  const int reached = first_at(up, &Packet::aux1, 150);
  EXPECT_GE(reached, 5500);  // 25 mmHg a second
  EXPECT_LE(reached, 6500);
  EXPECT_EQ(up.back().aux1, 150);
  EXPECT_EQ(q7test::SimLinkTest::range(up, &Packet::aux2), 0);  // the LEFT cuff stays empty
  EXPECT_EQ(up.back().aux2, 0);

  const auto held = collect(3000);
  EXPECT_EQ(q7test::SimLinkTest::range(held, &Packet::aux1), 0);
  EXPECT_EQ(held.back().aux1, 150);

  send_module_command(183, 0);
  send_module_command(91);
  const auto down = collect(60000);
  EXPECT_TRUE(falling(down, &Packet::aux1));
  const int empty = first_at(down, &Packet::aux1, 0);
  // A measured deflation of 3 mmHg a second, venting below 20 mmHg.
  EXPECT_GE(empty, 40000);
  EXPECT_LE(empty, 46000);
  const int at_120 = first_at(down, &Packet::aux1, 120);
  EXPECT_NEAR(at_120, 10000, 500);
}

TEST_F(SimCuffTest, HeldInflationStopsOnCommandOrAtTheLimit) {
  send_module_command(158, 200);
  send_module_command(86);  // LEFT, while held
  collect(2000);
  send_module_command(87);
  const auto stopped = collect(1000);
  EXPECT_NEAR(stopped.back().aux2, 50, 2);
  EXPECT_EQ(q7test::SimLinkTest::range(stopped, &Packet::aux2), 0);

  send_module_command(205, 80);
  send_module_command(86);
  const auto limited = collect(5000);
  EXPECT_EQ(limited.back().aux2, 80);
  EXPECT_TRUE(rising(limited, &Packet::aux2));

  send_module_command(88);  // deflate while held
  collect(2000);
  send_module_command(89);
  const auto after = collect(1000);
  EXPECT_NEAR(after.back().aux2, 70, 2);  // 5 mmHg a second
  EXPECT_EQ(q7test::SimLinkTest::range(after, &Packet::aux2), 0);
}

TEST_F(SimCuffTest, CalibrationBytesApplyToTheReportedPressure) {
  // Offset 148 instead of the transducer's 128: the module reads 2 mmHg low, so it
  // pumps 2 mmHg past its target.
  send_module_command(194, 148);
  send_module_command(183, 150);
  send_module_command(90);
  const auto packets = collect(8000);
  EXPECT_EQ(packets.back().aux1, 150);
  EXPECT_NEAR(module().cuff(q7sim::kRight).pressure(), 152.0, 0.05);

  // A span of 0 reads 9.5 counts a mmHg: 1648 raw counts read (1648 - 148) / 9.5.
  send_module_command(195, 0);
  collect(100);
  EXPECT_EQ(module().cuff(q7sim::kRight).reported_mmhg(), 158);
}

TEST_F(SimCuffTest, StopVentsBothCuffs) {
  send_module_command(183, 100);
  send_module_command(90);
  send_module_command(158, 100);
  send_module_command(84);
  collect(5000);
  ASSERT_GT(module().cuff(q7sim::kRight).pressure(), 99.0);
  send_module_command(0);
  collect(3000);
  EXPECT_EQ(module().cuff(q7sim::kRight).pressure(), 0.0);
  EXPECT_EQ(module().cuff(q7sim::kLeft).pressure(), 0.0);
}

TEST_F(SimCuffTest, PvrCuffReportsItsPulseAmplitudeOnceItHoldsItsTarget) {
  send_module_command(44);
  send_module_command(19);
  send_module_command(183, 65);
  send_module_command(90);
  send_module_command(158, 65);
  send_module_command(84);
  const auto packets = collect(8000);
  std::vector<Packet> right_status, left_status;
  for (const auto& p : packets) {
    if (p.value1 > 999) right_status.push_back(p);
    if (p.value2 > 999) left_status.push_back(p);
  }
  ASSERT_EQ(right_status.size(), 1u);
  ASSERT_EQ(left_status.size(), 1u);
  const double pickup = q7sim::pvr_pickup(65.0);
  EXPECT_NEAR(right_status[0].value1 & 0x1FFF, 520 * pickup, 1.0);
  EXPECT_NEAR(left_status[0].value2 & 0x1FFF, 480 * pickup, 1.0);
  // The cuff reaches 65 mmHg after 2.6 s and reports 1.5 s later.
  const auto after_start = right_status[0].time_us - packets.front().time_us;
  EXPECT_NEAR(static_cast<double>(after_start), 4.1e6, 0.1e6);
  // Every other value is a sample.
  for (const auto& p : packets) {
    if (p.time_us != right_status[0].time_us) {
      EXPECT_LE(p.value1, 257);
    }
  }
}

}  // namespace
