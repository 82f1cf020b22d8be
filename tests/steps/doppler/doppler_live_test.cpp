// The live screen fed packets the test chooses: where each sample is plotted, the
// status value that restarts the trace, the ring and the capture that unrolls it,
// and the test file the step leaves.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "kit/display.h"
#include "kit/input.h"
#include "trace/strip_chart.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// A step that plots exactly what arrives: no baseline line, no filter.
q7test::StudyBuilder plain_study(int width = 296) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.baseline_flags = 0x02;
  r.trace_width = static_cast<std::int16_t>(width);
  b.add(r);
  return b;
}

// Queues one first-channel packet per value, in order, with the other packet fields 0. The screen
// must then be given time to read them, so the scripts wait before they look at the result.
void queue(q7test::ScriptedPeer& peer, std::initializer_list<int> values) {
  for (int v : values) peer.queue(q7test::packet(v));
}

// Both ends are included: rows(77, 155) is a list of 79 rows.
std::vector<int> rows(int first, int last) {
  std::vector<int> out;
  for (int r = first; r <= last; ++r) out.push_back(r);
  return out;
}

// The script is only set up here; its steps play while run() has the screen open, so the checks
// inside it see the live record and those after run() see the file.
TEST_F(DopplerTest, SamplesArePlottedAtTheRightEdgeAndAStatusValueRestartsTheTrace) {
  auto b = plain_study();
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] { queue(scripted, {255, 0, 128}); })
      .wait_ms(20)
      .then([this] {
        // The newest column is the strip's 294 after the scroll; 295 is the cleared one.
        const int newest = kPanel1Left + 294;
        // 255 at row 0, 0 at row 155 (the jump fills the column), 128 at row 77.
        EXPECT_EQ(trace_rows(newest - 2), (std::vector<int> {0}));
        // A column is filled from the previous sample's row to its own. After 255 at row 0, the
        // sample 0 covers rows 0 to 155; the sample 128 then covers row 155 back up to 77.
        EXPECT_EQ(trace_rows(newest - 1), rows(0, 155));
        EXPECT_EQ(trace_rows(newest), rows(77, 155));
        EXPECT_TRUE(trace_rows(newest + 1).empty());
        EXPECT_EQ(+capture_record.sample_count, 3);
        EXPECT_EQ(+capture_record.window_end, 2);
        save_screen("doppler_live_three_samples");
        // 1500 is a status value, so it drops the three samples before it. 10 and 20 become
        // samples 0 and 1, which makes the count 2 and the window end 1.
        queue(scripted, {1500, 10, 20});
      })
      .wait_ms(20)
      .then([] {
        EXPECT_EQ(+capture_record.module_value, 1500);
        EXPECT_EQ(+capture_record.sample_count, 2);
        EXPECT_EQ(+capture_record.window_end, 1);
        EXPECT_EQ(+capture_record.channel1[0], 10);
        EXPECT_EQ(+capture_record.channel1[1], 20);
      })
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);

  const TestCapture c = saved(1);
  EXPECT_STREQ(c.study_name, "00000020.sty");
  EXPECT_EQ(+c.flags, 0);
  EXPECT_EQ(+c.sample_count, 2);
  EXPECT_EQ(+c.window_end, 1);
  // With fewer samples than columns the start is negative, here -295, and it is stored that way
  // rather than held at 0.
  EXPECT_EQ(+c.window_start, 1 - 296);
  EXPECT_EQ(+c.gain, 5);
  EXPECT_EQ(+c.baseline, 64);
  EXPECT_EQ(+c.probe, 16);
  EXPECT_EQ(+c.sweep_rate, 4);
  // The samples that followed the status value left it in place, so the file carries the last
  // status received.
  EXPECT_EQ(+c.module_value, 1500);
  EXPECT_EQ(+c.channel1[0], 10);
  EXPECT_EQ(+c.channel1[1], 20);
  EXPECT_EQ(+c.mark1, -1);
  // The time is read again after the run and must be equal, so this holds only while the host
  // clock still stands at the moment of the capture.
  EXPECT_EQ(+c.capture_time, static_cast<std::int32_t>(host::wall_time()));
}

// The count goes from 3 back to 0 when 4000 arrives, and the capture is taken before another
// sample comes. This is the case where the ring has old contents but the record has no samples.
TEST_F(DopplerTest, CaptureRightAfterAStatusValueStoresNoSamples) {
  auto b = plain_study();
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] { queue(scripted, {30, 40, 50, 4000}); })
      .wait_ms(20)
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .then([this] {
        // The window end is already 0, so there is nothing earlier to scroll to and both backward
        // keys are off.
        EXPECT_EQ(doppler_review_buttons[kReviewSlowBack].state, kButtonOff);
        EXPECT_EQ(doppler_review_buttons[kReviewFastBack].state, kButtonOff);
        // The ring still holds the samples from before the restart.
        EXPECT_EQ(drawn_columns(), 0) << "a capture of no samples shows no trace";
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.sample_count, 0);
  // A window end of 0 also describes a capture of one sample, so only the sample count tells an
  // empty capture apart.
  EXPECT_EQ(+c.window_end, 0);
  EXPECT_EQ(+c.window_start, -296);
  // The mask keeps the low 13 bits. 4000 is below 8192, so it comes through unchanged.
  EXPECT_EQ(+c.module_value, 4000 & 0x1FFF);
}

// Fixes the boundary from both sides: 999 is stored as it came, although it lies far above the 255
// that plots at the top row, while 1000 is kept as a status and never enters the samples.
TEST_F(DopplerTest, NineHundredNinetyNineIsASampleAndAThousandRestartsTheTrace) {
  auto b = plain_study();
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] { queue(scripted, {10, 999}); })
      .wait_ms(20)
      .then([this] {
        EXPECT_EQ(+capture_record.sample_count, 2);
        EXPECT_EQ(+capture_record.channel1[1], 999);
        // Still 0, because no status value has arrived yet; 999 must not be taken for one.
        EXPECT_EQ(+capture_record.module_value, 0);
        queue(scripted, {1000});
      })
      .wait_ms(20)
      .then([this] {
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(+capture_record.window_end, 0);
        EXPECT_EQ(+capture_record.module_value, 1000);
        queue(scripted, {30});
      })
      .wait_ms(20)
      .then([] {
        // The first sample after a restart goes to index 0 and leaves the window end at 0. The
        // count rises to 1 but the end does not move, unlike for later samples.
        EXPECT_EQ(+capture_record.sample_count, 1);
        EXPECT_EQ(+capture_record.window_end, 0);
        EXPECT_EQ(+capture_record.channel1[0], 30);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(DopplerTest, TheProbeSwitchRestartsTheTrace) {
  auto b = plain_study();
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] { queue(scripted, {10, 20, 30}); })
      .wait_ms(20)
      .then([] { EXPECT_EQ(+capture_record.sample_count, 3); })
      .click(doppler_event::kProbe)
      .then([this] {
        // No packet has been queued since the click, so the new probe and the emptied record come
        // from the key itself and not from a status value.
        EXPECT_EQ(+capture_record.probe, 15);
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(+capture_record.window_end, 0);
        queue(scripted, {40});
      })
      .wait_ms(20)
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.probe, 15);
  // Only the 40 sent after the switch is stored, at index 0; the three samples taken with the
  // other probe are gone.
  EXPECT_EQ(+c.sample_count, 1);
  EXPECT_EQ(+c.channel1[0], 40);
}

// A record width of 100 gives a panel of 88 columns: the capture's window is the
// panel's, so the review shows exactly what the live panel showed.
TEST_F(DopplerTest, CaptureWindowIsThePanelsWidth) {
  auto b = plain_study(100);
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] {
        // A panel of n units is 16 * n + 8 columns wide, so 5 units give 88, the nearest such
        // width below the record's 100.
        EXPECT_EQ(trace_panel1_units, 5);
        // The values swing between 20 and 220, so each column after the first has a tall stroke
        // and an empty column can only mean that nothing was drawn there.
        for (int i = 0; i < 150; ++i) scripted.queue(q7test::packet(i % 2 ? 20 : 220));
      })
      .wait_ms(40)
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .then([this] {
        EXPECT_EQ(+capture_record.window_end, 149);
        // The start is the sample just before the first one shown: 149 - 88 = 61, so the panel
        // shows samples 62 to 149, which is 88 columns.
        EXPECT_EQ(+capture_record.window_start, 149 - 88);
        EXPECT_EQ(drawn_columns(), 88);
        EXPECT_FALSE(trace_rows(kPanel1Left).empty());
        EXPECT_FALSE(trace_rows(kPanel1Left + 87).empty());
        EXPECT_TRUE(trace_rows(kPanel1Left + 88).empty());
      })
      .click(kNavNext);
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.window_start, 149 - 88);
}

// The ring holds 2960 samples, so 3000 packets overwrite the first 40. While live, the write
// position has wrapped to 2999 % 2960 = 39; the capture turns the ring so that the oldest sample
// left, number 40, is at index 0 and the newest at 2959.
TEST_F(DopplerTest, AFullRingIsUnrolledOldestFirst) {
  auto b = plain_study(200);
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] {
        // The values stay between 0 and 249, below the 1000 that would restart the trace and empty
        // the ring.
        for (int i = 0; i < 3000; ++i) scripted.queue(q7test::packet(i % 250));
      })
      .wait_ms(400)
      .then([] {
        EXPECT_EQ(+capture_record.sample_count, 2960);
        EXPECT_EQ(+capture_record.window_end, (3000 - 1) % 2960);
      })
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .then([this] { save_screen("doppler_review_ring"); })
      .click(kNavNext);
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.sample_count, 2960);
  EXPECT_EQ(+c.window_end, 2959);
  EXPECT_EQ(+c.window_start, 2959 - 200);
  // Index 0 must hold 40 and index 2959 must hold 2999 % 250 = 249. A ring stored without
  // unrolling would have packet 2960, value 210, at index 0.
  for (int i = 0; i < 2960; ++i) ASSERT_EQ(+c.channel1[i], (i + 40) % 250) << i;
}

TEST_F(DopplerTest, NarrowPanelShowsOnlyItsWidth) {
  auto b = plain_study(200);
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] {
        // 12 units are 16 * 12 + 8 = 200 columns, so here the panel is exactly as wide as the
        // record asks.
        EXPECT_EQ(trace_panel1_units, 12);
        for (int i = 0; i < 400; ++i) scripted.queue(q7test::packet(i % 2 ? 20 : 220));
      })
      .wait_ms(60)
      .then([this] {
        // The 200 visible columns start at the panel's left edge and end 200 on.
        EXPECT_FALSE(trace_rows(kPanel1Left).empty());
        // In the live panel the newest sample is in the last column but one, 198 of 0 to 199,
        // because the last one is kept clear for the next sample.
        EXPECT_FALSE(trace_rows(kPanel1Left + 198).empty());
        EXPECT_TRUE(trace_rows(kPanel1Left + 199).empty()) << "the cleared newest column";
        EXPECT_TRUE(trace_rows(kPanel1Left + 200).empty()) << "beyond the panel";
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(DopplerTest, FilteredSamplesAreWhatIsPlottedAndStored) {
  auto b = plain_study();
  // This is a copy of the step's record, so the changed filter code takes effect only once it is
  // put back into the study below.
  auto r = record_as<DopplerStepRecord>(b.records[1]);
  r.filter_code = 5;  // 3.5 Hz: filtered in the program at sweep rate 4
  b.records[1] = to_study_record(r);
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([this] {
        // One sample of 40 and then a steady 200 give the filter a single step to follow, so the
        // stored curve should climb from the one level to the other.
        queue(scripted, {40});
        for (int i = 0; i < 60; ++i) queue(scripted, {200});
      })
      .wait_ms(40)
      .click(doppler_event::kCapture)
      .wait_table(doppler_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  // The count is 1 + 60, so filtering drops no sample. The test stops here if it is wrong, since
  // the checks below read up to index 60.
  ASSERT_EQ(+c.sample_count, 61);
  // The first sample has nothing before it to be smoothed with and is stored unchanged.
  EXPECT_EQ(+c.channel1[0], 40);
  EXPECT_LT(+c.channel1[1], 200) << "smoothed, not the raw step";
  EXPECT_LT(+c.channel1[5], c.channel1[20]);
  EXPECT_GT(+c.channel1[60], 150) << "and on its way to the new level";
}

}  // namespace

namespace {

TEST_F(DopplerTest, StopwatchShowsOnlyWhenTheStepAsksForIt) {
  auto b = plain_study();
  auto r = record_as<DopplerStepRecord>(b.records[1]);
  r.stopwatch = 1;
  b.add(r);  // step 2 shows it, step 1 does not
  write_study(b);
  start_scripted();
  const host::Colour digit = host::rgb(button_colours.text_grey, button_colours.text_grey, button_colours.text_grey);
  // Counts the pixels of the digit colour in the area of the units digit. Any count above 0 means
  // the stopwatch is drawn, so the test does not depend on which digit it shows.
  auto digit_pixels = [&] {
    int n = 0;
    // The units digit, moved by the screen's offset to the right of the panel.
    const int o = kDopplerStopwatchOffset;
    for (int y = 209 - o / 2; y <= 240 - o / 2; ++y)
      for (int x = 285 + o; x <= 307 + o; ++x) n += pixel(x, y) == digit;
    return n;
  };
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .wait_ms(10)
      .then([&] { EXPECT_EQ(digit_pixels(), 0); })
      .click(kNavPastLast)  // the live screen's Next
      .wait_table(doppler_live_buttons)
      .wait_ms(10)
      .then([&] {
        // Both steps use the same button table, so waiting for it does not tell them apart; the
        // current step number shows that step 2 is the one on the screen.
        EXPECT_EQ(doppler.frame->current, 2);
        EXPECT_GT(digit_pixels(), 0);
        save_screen("doppler_live_stopwatch");
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// Calls the restore directly, with no step running, so it sets the background, the panel width and
// the strips itself. The argument is a set of bits: 1 for the wide strip, 2 for the half one.
TEST_F(DopplerTest, RestoringThePanelsCopiesTheBackgroundUnderThem) {
  load_background("loc_bkgd");  // no black under either panel
  trace_panel2_units = 12;
  // Both strips start out black, so a later match with the background can only come from the
  // restore, and a strip that stays black was not touched.
  clear_trace_strip(trace_dc_wide, kStripColumns);
  clear_trace_strip(trace_dc_half, kStripColumns);
  restore_trace_panels(1);
  // A panel narrower than the strip uses the strip's rightmost columns, so strip column left + x
  // belongs to panel column x on the background.
  const int w = panel_width(trace_panel2_units), left = kStripColumns - w;
  int differ = 0, frame = 0;
  for (int y = 0; y < kStripRows; ++y)
    for (int x = 0; x < w; ++x) {
      differ += trace_dc_wide->pixel(left + x, y) != background_dc->pixel(kPanel1Left + x, kPanelTop + y);
      frame += trace_dc_half->pixel(left + x, y) != host::rgb(0, 0, 0);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(frame, 0) << "bit 1 was not asked for";
  // If the background were black at this corner too, a wrong copy into the half strip could go
  // unnoticed in the check above.
  EXPECT_NE(background_dc->pixel(kPanel2Left, kPanelTop), host::rgb(0, 0, 0));
  restore_trace_panels(2);
  for (int y = 0; y < kStripRows; ++y)
    for (int x = 0; x < w; ++x)
      differ += trace_dc_half->pixel(left + x, y) != background_dc->pixel(kPanel2Left + x, kPanelTop + y);
  EXPECT_EQ(differ, 0);
}

}  // namespace
