// One step of the sample carotid study, run the way the study runner runs it,
// against the simulated module: live traces, the capture, the review, and the test
// file that the step leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kit/display.h"
#include "kit/dos_memory.h"
#include "trace/strip_chart.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// The carotid study's DOPPLER steps come first, from step 1.
int doppler_steps(const q7test::TempRoot& root) {
  const auto file = root.read("c/studies/00000020.sty");
  int n = 0;
  // Step n + 1 starts at byte (n + 1) * 300 and must be there whole: for n = 0 the file needs 600
  // bytes and byte 300 gives the type. The size is tested first, so a short file ends the count
  // instead of being read past its end.
  while (static_cast<std::size_t>((n + 2) * 300) <= file.size() && file[static_cast<std::size_t>((n + 1) * 300)] == kTestDoppler)
    ++n;
  return n;
}

TEST_F(DopplerTest, CarotidStepFromLiveTracesToItsTestFile) {
  write_carotid_study();
  const int steps = doppler_steps(root);
  // The script goes on to step 2, so a single step would leave it waiting for a second live
  // screen.
  ASSERT_GE(steps, 2);
  start_sim();

  int panel_columns_with_trace = 0;
  std::set<int> rows_seen;
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .wait_ms(31'000)  // a full ring at sweep rate 4
      .then([&] {
        for (int x = kPanel1Left; x < kPanel1Left + 294; ++x) {
          const auto r = trace_rows(x);
          panel_columns_with_trace += !r.empty();
          // The union over all columns measures the trace's height: a flat line adds the same few
          // rows each time.
          rows_seen.insert(r.begin(), r.end());
        }
        EXPECT_EQ(+capture_record.sample_count, 2960);
        save_screen("doppler_live_carotid");
      })
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .then([&] { save_screen("doppler_review_carotid"); })
      .click(doppler_event::kFastBack)
      .click(doppler_event::kFastBack)
      .click(kNavNext)
      .wait_table(doppler_live_buttons)  // step 2, a new capture
      .then([&] {
        EXPECT_EQ(doppler.frame->current, 2);
        EXPECT_EQ(std::string(step_side_and_site(doppler.frame->record)), "RIGHT Internal Carotid");
      })
      .click(kNavExit);
  // The script's lambdas run inside this call, so the counters they capture by reference hold
  // their results only once it returns.
  EXPECT_EQ(run(1, steps, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);

  EXPECT_EQ(panel_columns_with_trace, 294) << "every column of the panel holds trace";
  EXPECT_GT(rows_seen.size(), 40u) << "a pulsatile waveform, not a flat line";

  const TestCapture c = saved(1);
  EXPECT_STREQ(c.study_name, "00000020.sty");
  EXPECT_EQ(+c.flags, 0);
  EXPECT_EQ(+c.sample_count, 2960);
  // The newest sample is 2959 and the two Fast Back clicks together moved the window back 10, so
  // it ends at 2949 and starts 296 earlier, at 2653.
  EXPECT_EQ(+c.window_end, 2959 - 10);
  EXPECT_EQ(+c.window_start, 2959 - 10 - 296);
  EXPECT_EQ(+c.gain, 5);
  EXPECT_EQ(+c.sweep_rate, 4);
  EXPECT_EQ(+c.probe, 16);
  EXPECT_EQ(+c.baseline, 64);
  EXPECT_EQ(+c.module_value, 0);
  // Both start outside the range checked below, so the first sample in range replaces them.
  int lo = 1000, hi = -1;
  for (int i = 0; i < 2960; ++i) {
    lo = std::min<int>(lo, c.channel1[i]);
    hi = std::max<int>(hi, c.channel1[i]);
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 257);
  EXPECT_GT(hi - lo, 40) << "the stored samples are the waveform";
  EXPECT_FALSE(root.exists(file_of_step(2))) << "EXIT from the live screen writes nothing";
  // The step word keeps the step that EXIT left, though that step has no file.
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 2);
  EXPECT_EQ(module().bytes_lost(), 0u);
}

}  // namespace
