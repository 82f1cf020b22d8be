// The venous refill study as the program records it: the simulated patient does a
// calf pump while DUALPPG acquires both legs, and the refill time read from the
// test files is the one the patient was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"
#include "tools/q7sim/vascular_module.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;

constexpr int kSweepRate = 2;
// Seconds a sample stands for at that rate: the module's ticks a packet.
constexpr double kSampleSeconds = 30.0 / q7sim::VascularModule::kTicksPerSecond;

// The refill time as read from the trace: the level (the mean over a breath, some
// five beats) at rest before the pump and at its lowest, and the recovery from
// there as the exponential it is: fitted where 80 % to 20 % of the dip is left, and
// the time it takes to come back within a tenth of the dip.
double refill_seconds(const TestCapture& c) {
  const int n = c.sample_count;
  const int half = static_cast<int>(2.25 / kSampleSeconds);
  std::vector<double> level(static_cast<std::size_t>(n), 0.0);
  for (int i = half; i + half < n; ++i) {
    double sum = 0;
    for (int k = i - half; k <= i + half; ++k) sum += c.channel1[k];
    level[static_cast<std::size_t>(i)] = sum / (2 * half + 1);
  }
  const int rest_end = static_cast<int>(4.0 / kSampleSeconds);
  const double rest = std::accumulate(level.begin() + half, level.begin() + rest_end, 0.0) / (rest_end - half);
  const auto lowest = std::min_element(level.begin() + rest_end, level.end() - half);
  const double dip = rest - *lowest;
  EXPECT_GT(dip, 60) << "the pump shows as a dip";
  // Least squares of ln(deficit) over time.
  double st = 0, sy = 0, stt = 0, sty = 0;
  int m = 0;
  for (auto it = lowest; it != level.end() - half; ++it) {
    const double deficit = rest - *it;
    if (deficit > 0.8 * dip || deficit < 0.2 * dip) continue;
    const double t = static_cast<double>(it - lowest) * kSampleSeconds;
    const double y = std::log(deficit / dip);
    st += t;
    sy += y;
    stt += t * t;
    sty += t * y;
    ++m;
  }
  EXPECT_GT(m, 20) << "the recovery is on the trace";
  const double slope = (m * sty - st * sy) / (m * stt - st * st);
  return -std::log(10.0) / slope;
}

TEST_F(DualTest, ACalfPumpGivesTheRefillTimeOnTheTestFiles) {
  q7test::StudyBuilder b;
  for (const char* side : {"RIGHT ", " LEFT "}) {
    auto r = q7test::ppg_step(side, "Without Tourniquet");
    r.sweep_rate = kSweepRate;
    r.baseline = 150;
    b.add(r);
  }
  write_study(b);
  q7sim::SimOptions options;
  options.refill_s = {12.0, 18.0};
  options.seed = 3;
  start_sim(options);
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .wait_ms(6000)
      .then([this] { module().calf_pump(); })
      .wait_ms(5000 + 30'000)
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture right = saved(1);
  const TestCapture left = saved(2);
  ASSERT_GT(+right.sample_count, static_cast<int>(40 / kSampleSeconds));
  ASSERT_LT(+right.sample_count, kCaptureSamples) << "the whole run in the ring, in order";
  EXPECT_NEAR(refill_seconds(right), 12.0, 1.2);
  EXPECT_NEAR(refill_seconds(left), 18.0, 1.8);
}

}  // namespace
