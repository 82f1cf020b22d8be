// DUALPVR against the simulated module: cuffs inflated to their target or held
// until the key is let go, the pressures recorded under each trace, and the
// module's PVR value (word 30) in each side's test file.
#include <gtest/gtest.h>

#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"
#include "tools/q7sim/physiology.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;
namespace ev = dual_event;

// One click starts an inflation to target. The 6000 ms let the simulated cuffs settle near 65
// before the review opens, so the newest sample is taken at that pressure.
TEST_F(DualTest, CuffsAtTheirTargetAreRecordedWithTheirPvrValue) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::pvr_step, "Calf");  // target 65
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(dualpvr_live_buttons)
      .click(ev::kInflate)
      .wait_ms(6000)
      .then([] {
        EXPECT_NEAR(dualpvr.pressure_shown[kRightSide], 65, 2);
        EXPECT_NEAR(dualpvr.pressure_shown[kLeftSide], 65, 2);
      })
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  // The expected value is the side's amplitude, 520 for RIGHT and 480 for LEFT, times the pickup
  // at the target pressure.
  const double pickup = q7sim::pvr_pickup(65.0);
  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    const TestCapture c = saved(step);
    EXPECT_EQ(+c.probe, step == 1 ? kProbePvrRight : kProbePvrLeft);
    // An ASSERT, because window_end is used as an index below and means nothing in an empty
    // capture.
    ASSERT_GT(+c.sample_count, 50);
    EXPECT_NEAR(+c.channel2[c.window_end], 65, 2) << "the cuff pressure under the newest sample";
    EXPECT_NEAR(+c.module_value, (step == 1 ? 520 : 480) * pickup, 25);
  }
}

TEST_F(DualTest, AHeldInflationYieldsWord30OnceTheCuffStandsStill) {
  q7test::StudyBuilder b;
  for (const char* side : {"RIGHT ", " LEFT "}) {
    auto r = q7test::pvr_step(side, "Thigh");
    // In this mode the cuff inflates only while the key is down, so the 2400 ms hold decides the
    // pressure, not a target.
    r.cuff_mode = kCuffWhileHeld;
    b.add(r);
  }
  write_study(b);
  start_sim();
  InputScript s;
  // Right after the release word 30 still reads 0; the value is looked for again 2500 ms later,
  // with the cuff at rest.
  s.wait_table(dualpvr_live_buttons)
      .click(113)  // the LEFT side held: its cuff stays empty
      .press(ev::kInflate)
      .hold_ms(2400)
      .release()
      .then([] { EXPECT_EQ(+capture_record.module_value, 0); })
      .wait_ms(2500)
      .then([this] {
        EXPECT_GT(module().cuff(q7sim::kRight).pressure(), 40.0);
        EXPECT_EQ(module().cuff(q7sim::kLeft).pressure(), 0.0);
        EXPECT_GT(+capture_record.module_value, 100);
      })
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  // Taken from the saved trace, since the pressure a hold reaches is not known beforehand; the
  // pickup at that pressure gives the expected value.
  const double pressure = saved(1).channel2[saved(1).window_end];
  EXPECT_NEAR(+saved(1).module_value, 520 * q7sim::pvr_pickup(pressure), 25);
  // The held LEFT side took no part in the inflation, so its file has no value.
  EXPECT_EQ(+saved(2).module_value, 0);
}

}  // namespace
