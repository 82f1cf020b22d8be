// DUALPRES acquiring: the cuff pressures in the readouts and with the samples, the
// over-range mark, a LEFT side on the 8 MHz probe, the armed capture, and the
// capture's finish.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/steps/dualpres/dualpres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualPresTest;
using q7test::InputScript;
namespace ev = dual_event;

constexpr int kReadoutY = 241;
constexpr int kRightReadoutX = 202;

TEST_F(DualPresTest, CuffPressuresReachTheReadoutsEveryHalfSecondAndTheCapture) {
  write_pair();
  start_sim();
  InputScript s;
  s.wait_table(dualpres_live_buttons)
      .then([&] {
        module().apply_pressure(q7sim::kRight, 120.0);
        module().apply_pressure(q7sim::kLeft, 60.0);
      })
      .wait_ms(100)
      .then([] { EXPECT_EQ(dualpres.pressure_shown[kRightSide], -1) << "nothing before the first tick"; })
      .wait_ms(1000)
      .then([] {
        EXPECT_NEAR(dualpres.pressure_shown[kRightSide], 120, 2);
        EXPECT_NEAR(dualpres.pressure_shown[kLeftSide], 60, 2);
      })
      .click(kNavNext)
      .wait_table(dualpres_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture right = saved(1), left = saved(2);
  ASSERT_GT(+right.sample_count, 100);
  EXPECT_NEAR(+right.channel2[right.window_end], 120, 2);
  EXPECT_NEAR(+left.channel2[left.window_end], 60, 2);
}

TEST_F(DualPresTest, APressureAboveTheLimitPlus100ShowsOverRange) {
  write_pair([](DualPresStepRecord& r, DualPresStepRecord& l) {
    r.pressure_limit = 100;
    l.pressure_limit = 200;
  });
  start_scripted();
  InputScript s;
  s.wait_table(dualpres_live_buttons)
      .then([&] { scripted.queue(q7test::module_packet(50, 50, 201, 201)); })
      .wait_ms(600)
      .then([&] {
        EXPECT_TRUE(shows_bitmap("glbl_ind_ovr", kRightReadoutX - 3, kReadoutY + 4)) << "201 is above 100 + 100";
        EXPECT_FALSE(shows_bitmap("glbl_ind_ovr", 528 - 3, kReadoutY + 4)) << "but not above 200 + 100";
        EXPECT_EQ(dualpres.pressure_shown[kLeftSide], 201);
      })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// A LEFT side on the 8 MHz probe takes the RIGHT channel's values through the
// LEFT filter: at gain 6 (a filter of its own bank) the two sides differ, and the
// LEFT trace is what that filter makes of value1, whatever value2 holds.
TEST_F(DualPresTest, ALeftSideOnTheDopplerProbeRecordsTheRightChannel) {
  write_pair([](DualPresStepRecord& r, DualPresStepRecord& l) {
    r.sweep_rate = 3;  // filters at setting 3: the software filter runs at rates 3 and 4
    l.sweep_rate = 3;
    r.gain = 2;
    l.gain = 6;
  });
  TestCapture right = ramp_capture(kPresProbePpgRight, 2960);
  TestCapture left = ramp_capture(kPresProbeDoppler8, 2960);
  right.sweep_rate = left.sweep_rate = 3;
  right.gain = 2;
  left.gain = 6;
  write_capture(1, right);
  write_capture(2, left);
  start_scripted();
  const int values[] = {10, 200, 30, 180, 60, 90, 140, 20, 250, 5};
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .click(kNavDoOver)
      .wait_table(dualpres_live_buttons)
      .click(dualpres_event::kLeftDoOver)
      .then([&] {
        for (int v : values) scripted.queue(q7test::module_packet(v, 999, 0, 33));
      })
      .wait_ms(100)
      .click(dualpres_event::kLeftPane)
      .click(dualpres_event::kLeftKeep)
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // What the LEFT filter makes of the RIGHT channel.
  TraceFilter f;
  set_trace_filter(11, 3, f);
  const TestCapture got = saved(2);
  ASSERT_EQ(+got.sample_count, 10);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(+got.channel1[i], filter_trace_sample(values[i], f));
    EXPECT_EQ(+got.channel2[i], 33) << "the LEFT cuff's pressure";
  }
  EXPECT_EQ(+got.probe, kPresProbeDoppler8);
}

// Armed: the first CAPTURE marks the stop one full ring on; the screen ends by
// itself on the packet that reaches it. A third press ends it at once.
struct ArmedCase {
  const char* name;
  int presses;
  int packets_after;  // packets queued after the presses
  bool ends_by_itself;
  int count;           // samples of the LEFT capture
};

void PrintTo(const ArmedCase& c, std::ostream* out) { *out << c.name; }

const ArmedCase kArmed[] = {
    {"OnePressEnds2959SamplesLater", 1, 2959 + 40, true, 2960},
    {"TwoPressesStillWaitForTheRing", 2, 2959 + 40, true, 2960},
    {"ThreePressesEndAtOnce", 3, 0, false, 100},
};

class DualPresArmed : public DualPresTest, public testing::WithParamInterface<ArmedCase> {};

TEST_P(DualPresArmed, CaptureEndsWhenTheRingIsFullOrOnTheThirdPress) {
  const ArmedCase& c = GetParam();
  write_pair([](DualPresStepRecord& r, DualPresStepRecord&) { r.options = kPresArmedCapture | kPresMarksShown; });
  start_scripted();
  InputScript s;
  s.wait_table(dualpres_live_buttons).then([&] {
    for (int i = 0; i < 100; ++i) scripted.queue(q7test::module_packet(i % 200, (i * 7) % 200, 10, 20));
  });
  s.wait_ms(50).then([] { EXPECT_EQ(+capture_record_left.sample_count, 100); });
  for (int p = 0; p < c.presses; ++p) s.click(kNavNext);
  s.then([&] {
    EXPECT_EQ(dualpres.armed, c.presses);
    for (int i = 0; i < c.packets_after; ++i)
      scripted.queue(q7test::module_packet(i % 200, (i * 3) % 200, 10, 20 + i % 50));
  });
  s.wait_table(dualpres_review_buttons).click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture left = saved(2);
  EXPECT_EQ(+left.sample_count, c.count);
  if (c.ends_by_itself) {
    // It ended on the 2959th packet after the press: the rest stayed on the line.
    EXPECT_EQ(scripted.to_deliver.size(), 40u * 7);
    EXPECT_EQ(+left.mark1, 2959) << "the stop point, the newest sample";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DualPresArmed, testing::ValuesIn(kArmed),
                         [](const testing::TestParamInfo<ArmedCase>& i) { return std::string(i.param.name); });

// Back from the review with RIGHT held and its mark 1 set, LEFT acquiring again:
// CAPTURE only stamps the acquiring side's time; nothing is armed and the screen
// stays until the operator leaves it.
TEST_F(DualPresTest, APressWithMark1AlreadySetOnlySetsTheTimes) {
  write_pair([](DualPresStepRecord& r, DualPresStepRecord&) { r.options = kPresArmedCapture; });
  TestCapture right = ramp_capture(kPresProbePpgRight, 2960);
  right.mark1 = 500;
  right.capture_time = 1000;
  write_capture(1, right);
  write_capture(2, ramp_capture(kPresProbePpgLeft, 2960));
  start_scripted();
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .click(kNavDoOver)
      .wait_table(dualpres_live_buttons)
      .click(dualpres_event::kLeftDoOver)
      .then([] { capture_record_left.capture_time = 0; })
      .click(kNavNext)
      .wait_ms(200)
      .then([] {
        EXPECT_EQ(dualpres.armed, 0);
        EXPECT_GT(+capture_record_left.capture_time, 1000) << "the acquiring side's time";
        EXPECT_EQ(+capture_record.capture_time, 1000) << "not the held side's";
        EXPECT_EQ(+capture_record_left.mark1, -1) << "no stop point";
      })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(1).mark1, 500);
}

// finish_dualpres_capture on its own.
struct FinishCase {
  const char* name;
  int count, window_end, mark1, mark2;
  int want_mark1, want_mark2, want_end;
  int first_sample;  // the sample that becomes index 0
};

void PrintTo(const FinishCase& c, std::ostream* out) { *out << c.name; }

const FinishCase kFinishes[] = {
    // Full ring, newest at 1000: the oldest (1001) becomes 0; the stop at ring
    // position 999 (one before the press at 1000) is the newest sample, 2959.
    {"FullRingStoppedMidRing", 2960, 999, 999, -1, 2959, 2959, 2959, 1000},
    {"FullRingMarkBeforeTheEnd", 2960, 1000, 500, -1, 2459, 2959, 2959, 1001},
    {"FullRingNoMark", 2960, 2959, -1, -1, 0, 2959, 2959, 0},
    {"FewerSamples", 120, 119, -1, -1, 0, 119, 119, 0},
    {"FewerSamplesKeepTheirStop", 120, 119, 40, 70, 40, 70, 119, 0},
};

class FinishCapture : public testing::TestWithParam<FinishCase> {};

TEST_P(FinishCapture, PutsTheRingInTimeOrderAndSetsTheMarks) {
  const FinishCase& c = GetParam();
  static TestCapture cap;
  cap = TestCapture {};
  cap.sample_count = static_cast<std::int16_t>(c.count);
  cap.window_end = static_cast<std::int16_t>(c.window_end);
  cap.mark1 = static_cast<std::int16_t>(c.mark1);
  cap.mark2 = static_cast<std::int16_t>(c.mark2);
  for (int i = 0; i < kCaptureSamples; ++i) {
    cap.channel1[i] = static_cast<std::int16_t>(i);
    cap.channel2[i] = static_cast<std::int16_t>(i + 5000);
  }
  finish_dualpres_capture(cap);
  EXPECT_EQ(+cap.mark1, c.want_mark1);
  EXPECT_EQ(+cap.mark2, c.want_mark2);
  EXPECT_EQ(+cap.window_end, c.want_end);
  EXPECT_EQ(+cap.window_start, c.want_end - 296);
  EXPECT_EQ(+cap.channel1[0], c.first_sample);
  EXPECT_EQ(+cap.channel2[0], c.first_sample + 5000);
  EXPECT_EQ(+cap.channel1[c.want_end], c.window_end) << "the newest sample last";
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishCapture, testing::ValuesIn(kFinishes),
                         [](const testing::TestParamInfo<FinishCase>& i) { return std::string(i.param.name); });

}  // namespace
