// The review of a pair: scrolling both sides (the ends only beep), the scroll keys
// greyed under the finger or hidden, Side with a side that has no result, and the
// pair site picker moving both captures to another pair.
#include <gtest/gtest.h>

#include <string>

#include "platform/surface.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "steps/doppler/location_picker.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;
namespace ev = dual_event;

// Review fixture: the first of two pairs already has both files, so run_ppg opens it in review.
// The second pair has none and serves as the target of the site picker.
class Review : public DualTest {
 protected:
  // Pairs of Great Toe and Index Finger; the first pair's files hold `right` and
  // `left` samples (0 with the no-result flag).
  void write_pair_files(int right, int left) {
    q7test::StudyBuilder b;
    q7test::add_pair(b, q7test::ppg_step, "Great Toe");
    q7test::add_pair(b, q7test::ppg_step, "Index Finger");
    write_study(b);
    write_capture(1, side_file(kProbePpgRight, right));
    write_capture(2, side_file(kProbePpgLeft, left));
  }
  // An empty capture also gets the no-result flag, so that a count of 0 stands for a side without
  // a result and not for a damaged file.
  static TestCapture side_file(int probe, int count) {
    TestCapture c = ramp_capture(probe, count);
    if (count == 0) c.flags = kCaptureNoResult;
    return c;
  }
  ButtonDef* row(DualReviewRow r) { return &dual_review_buttons[r]; }
};

// Ten samples put the window end at 9, the newest. A key that cannot move the window beeps once
// and changes nothing; one that moves it, even by less than its full step, is silent.
TEST_F(Review, TheEndsOnlyBeep) {
  write_pair_files(10, 10);
  start_sim();
  int beeps = 0;
  InputScript s;
  s.wait_table(dual_review_buttons)
      .then([&] {
        // At the newest sample the forward keys are gone; their keys still work.
        EXPECT_EQ(row(kDualReviewSlowRight)->state, kButtonOff);
        EXPECT_EQ(row(kDualReviewFastRight)->state, kButtonOff);
        // Later checks count from this value, so beeps made while the screen opened do not matter.
        beeps = host::headless::beep_count();
      })
      .click(ev::kSlowRight)
      .then([&] {
        EXPECT_EQ(host::headless::beep_count(), beeps + 1);
        EXPECT_EQ(+capture_record.window_end, 9);
      })
      .click(ev::kFastLeft)
      .click(ev::kFastLeft)
      .then([&] {
        // Five and then the four left: the second press moved, so no beep.
        EXPECT_EQ(host::headless::beep_count(), beeps + 1);
        // The first press goes from 9 to 4; the second would reach -1 and stops at 0. The start
        // lies 296 columns before the end, which gives -296.
        EXPECT_EQ(+capture_record.window_end, 0);
        EXPECT_EQ(+capture_record_left.window_end, 0);
        EXPECT_EQ(+capture_record.window_start, -296);
        // At the oldest sample the keys change places: the backward ones go and the forward ones
        // return.
        EXPECT_EQ(row(kDualReviewSlowLeft)->state, kButtonOff);
        EXPECT_EQ(row(kDualReviewSlowRight)->state, kButtonOn);
      })
      .click(ev::kSlowLeft)
      .then([&] {
        EXPECT_EQ(host::headless::beep_count(), beeps + 2);
        EXPECT_EQ(+capture_record.window_end, 0);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // What the review left is written back.
  EXPECT_EQ(+saved(1).window_end, 0);
  // RIGHT's end and LEFT's start are read from the files, which shows that Exit saves the scrolled
  // window of both sides.
  EXPECT_EQ(+saved(2).window_start, -296);
}

// A capture of fewer samples than the panel is wide starts its window before the
// first sample: those columns stay empty, and the trace ends at the panel's edge.
TEST_F(Review, ColumnsBeforeTheFirstSampleStayEmpty) {
  write_pair_files(50, 296);
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .then([&] {
        EXPECT_EQ(+capture_record.window_start, 49 - 296);
        // With 50 samples on 296 columns the first 246 have nothing to show. The ASSERT leaves
        // only this lambda, at the first column that was drawn on.
        for (int x = kPanel1Left; x < kPanel1Left + 296 - 50; ++x) ASSERT_TRUE(trace_rows(x).empty()) << x;
        // The lower bounds leave a few columns of slack for both traces; the separate check of
        // column 295 makes sure that RIGHT's trace reaches the edge.
        EXPECT_GE(drawn_columns(kRightSide), 45);
        EXPECT_FALSE(trace_rows(kPanel1Left + 295).empty());
        EXPECT_GE(drawn_columns(kLeftSide), 280);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// Both windows first step back from 19 to 18 so that the forward keys are shown. FastRight then
// has one sample left to go and stops at 19, the end.
TEST_F(Review, AKeyThatReachesTheEndIsGreyedUnderTheFingerAndGoesOnRelease) {
  write_pair_files(20, 20);
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .click(ev::kSlowLeft)
      .then([&] {
        EXPECT_EQ(row(kDualReviewSlowRight)->state, kButtonOn);
        EXPECT_EQ(row(kDualReviewFastRight)->state, kButtonOn);
      })
      .press(ev::kFastRight)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 19);
        EXPECT_EQ(row(kDualReviewFastRight)->state, kButtonGreyed) << "pressed last";
        // SlowRight is blocked by the same end but is not under the finger, so it goes at once.
        EXPECT_EQ(row(kDualReviewSlowRight)->state, kButtonOff);
      })
      .release()
      .wait_ms(50)
      .then([&] {
        EXPECT_EQ(row(kDualReviewFastRight)->state, kButtonOff);
        EXPECT_EQ(row(kDualReviewSlowRight)->state, kButtonOff);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// A side without a result can never become active: the review opens on RIGHT alone and Side has
// nowhere else to turn.
TEST_F(Review, SideKeepsTheRightSideAloneWhenTheLeftHasNoResult) {
  write_pair_files(20, 0);
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .then([&] {
        EXPECT_EQ(dualppg.active, kRightBit);
        EXPECT_TRUE(shows_bitmap("dpp_post_ind_side_right", 221, 366));
      })
      .click(ev::kSide)
      .then([&] {
        EXPECT_EQ(dualppg.active, kRightBit);
        EXPECT_TRUE(shows_bitmap("dpp_post_ind_side_right", 221, 366));
        EXPECT_EQ(drawn_columns(kLeftSide), 0) << "a side without result shows its panel's picture";
      })
      .click(ev::kSlowLeft)
      .then([&] { EXPECT_EQ(+capture_record.window_end, 18); })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// One full turn of Side, with a scroll in the middle to show that the keys move only the active
// side.
TEST_F(Review, SideStepsThroughBothRightAndLeft) {
  write_pair_files(20, 20);
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .then([&] { EXPECT_EQ(dualppg.active, kBothSides); })
      .click(ev::kSide)
      .then([&] { EXPECT_TRUE(shows_bitmap("dpp_post_ind_side_right", 221, 366)); })
      .click(ev::kSide)
      .then([&] {
        EXPECT_EQ(dualppg.active, kLeftBit);
        EXPECT_TRUE(shows_bitmap("dpp_post_ind_side_left", 221, 366));
      })
      .click(ev::kSlowLeft)
      .then([&] {
        // LEFT alone is active, so its window moves from 19 to 18 while RIGHT stays where it was.
        EXPECT_EQ(+capture_record.window_end, 19);
        EXPECT_EQ(+capture_record_left.window_end, 18);
      })
      .click(ev::kSide)
      .then([&] { EXPECT_EQ(dualppg.active, kBothSides); })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// After OK the captures belong to steps 3 and 4, and leaving must write them there without
// touching the files they were read from.
TEST_F(Review, ThePickersOkWritesTheChosenPairsFilesAndLeavesTheFirstPairsAlone) {
  // Different counts for the two sides, so that a swap of RIGHT and LEFT would show in the files
  // of the chosen pair.
  write_pair_files(30, 40);
  // Read before the run as whole files, since the later comparison is byte for byte.
  const q7test::Bytes first_right = root.read(file_of_step(1));
  const q7test::Bytes first_left = root.read(file_of_step(2));
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .click(ev::kPicker)
      .wait_table(location_picker_buttons)
      .then([] { EXPECT_EQ(location_picker_buttons[kPickerUp].state, kButtonOff); })
      .click(picker_event::kDown)
      .then([] { EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff) << "pair 3 is the last"; })
      .click(picker_event::kOk)
      .wait_table(dual_review_buttons)
      .then([] {
        // Both records must carry the new site; if only one had moved, the two sides would name
        // different places.
        EXPECT_STREQ(reinterpret_cast<const char*>(dualppg.frame->record.bytes + 8), "Index Finger");
        EXPECT_STREQ(reinterpret_cast<const char*>(dualppg.frame->record_left.bytes + 8), "Index Finger");
      })
      .click(kNavNext);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  // The chosen pair is the last of the four steps, so Next leaves the range with 1 + 4 = 5.
  EXPECT_EQ(step_word(), 5);
  EXPECT_EQ(root.read(file_of_step(1)), first_right);
  EXPECT_EQ(root.read(file_of_step(2)), first_left);
  // RIGHT's 30 samples arrive in step 3 and LEFT's 40 in step 4, each with its own probe.
  EXPECT_EQ(+saved(3).sample_count, 30);
  EXPECT_EQ(+saved(4).sample_count, 40);
  EXPECT_EQ(+saved(4).probe, kProbePpgLeft);
}

// Moving the choice in the picker must have no effect until OK: after Cancel the step word is
// still 1 and the second pair has no files.
TEST_F(Review, ThePickersCancelKeepsThePair) {
  write_pair_files(30, 40);
  start_sim();
  InputScript s;
  s.wait_table(dual_review_buttons)
      .click(ev::kPicker)
      .wait_table(location_picker_buttons)
      .click(picker_event::kDown)
      .click(picker_event::kCancel)
      .wait_table(dual_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(step_word(), 1);
  EXPECT_FALSE(has_file(3));
  EXPECT_FALSE(has_file(4));
}

}  // namespace
