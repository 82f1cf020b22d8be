// The review screen over a step's test file: scrolling by one and five samples,
// the beeps at the ends, and the ways out with what each leaves on disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "trace/strip_chart.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// Sets up a study of one valid step with the scripted module. Each test then writes a capture for
// that step before run(), and since the file exists the step opens on the review screen instead of
// the live one.
struct DopplerReview : DopplerTest {
  void SetUp() override {
    DopplerTest::SetUp();
    q7test::StudyBuilder b;
    b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
    write_study(b);
    start_scripted();
  }
  // The count keeps running, so the tests note it before a key and compare the difference.
  int beeps() const { return host::headless::beep_count(); }
  std::uint8_t state(DopplerReviewRow r) const { return doppler_review_buttons[r].state; }
};

// The newest sample is 99 and the window ends at 96. Fast forward tries five single steps: 97, 98
// and 99 succeed, and the other two beep.
TEST_F(DopplerReview, ForwardAtTheNewestBeepsAndFastForwardMovesWhatIsLeft) {
  write_capture(1, 100, 96);
  int before = 0;
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(root.read(file_of_step(1)).size(), kTestCaptureSize) << "kept while the review is open";
        EXPECT_EQ(state(kReviewFastForward), kButtonOn);
        before = beeps();
      })
      .click(doppler_event::kFastForward)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 99);
        EXPECT_EQ(+capture_record.window_start, 99 - 296);
        EXPECT_EQ(beeps() - before, 2) << "three moved, two could not";
        EXPECT_EQ(state(kReviewSlowForward), kButtonOff);
        EXPECT_EQ(state(kReviewFastForward), kButtonOff) << "greyed while held, gone after";
        before = beeps();
      })
      .click(doppler_event::kSlowForward)  // gone from the screen; its key still works
      .then([&] {
        // A step that cannot move leaves the window as it was and gives one beep.
        EXPECT_EQ(+capture_record.window_end, 99);
        EXPECT_EQ(beeps() - before, 1);
      })
      .click(doppler_event::kSlowBack)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 98);
        EXPECT_EQ(state(kReviewSlowForward), kButtonOn);
        EXPECT_EQ(state(kReviewFastForward), kButtonOn);
      })
      .click(kNavNext);
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.window_end, 98);
  EXPECT_EQ(+c.window_start, 98 - 296);
  EXPECT_EQ(+c.sample_count, 100);
  // This word is 2 after Next out of step 1; after Back out of the same step it is 0.
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 2);
}

// The start is 3 - 296 = -293. Sample i is drawn in column i - start - 1, so sample 0 is in column
// 292 and sample 3 in 295, with empty columns to the left of them.
TEST_F(DopplerReview, BackwardFromAWindowThatStartsBeforeTheFirstSample) {
  write_capture(1, 10, 3);  // window start 3 - 296: negative
  int before = 0;
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(drawn_columns(), 4) << "samples 0..3 at the right of the window";
        EXPECT_FALSE(trace_rows(kPanel1Left + 292).empty());
        EXPECT_TRUE(trace_rows(kPanel1Left + 291).empty());
      })
      .click(doppler_event::kSlowBack)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 2);
        EXPECT_EQ(drawn_columns(), 3) << "nothing new enters while the start is negative";
        EXPECT_TRUE(trace_rows(kPanel1Left).empty());
        before = beeps();
      })
      .click(doppler_event::kFastBack)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 0);
        // From 2 the five steps reach 1 and 0, and the three that are left beep.
        EXPECT_EQ(beeps() - before, 3);
        EXPECT_EQ(state(kReviewSlowBack), kButtonOff);
        EXPECT_EQ(state(kReviewFastBack), kButtonOff);
        // The window is at the oldest sample, but samples 1 to 9 still lie ahead, so the forward
        // keys stay on.
        EXPECT_EQ(state(kReviewFastForward), kButtonOn);
        save_screen("doppler_review_at_oldest");
      })
      .click(kNavView);
  EXPECT_EQ(run(1, 1, 1), kNavView);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(1).window_end, 0) << "View writes the file too";
}

// The window first shows samples 304 to 599. Five steps back move both ends together, to 594 and
// 298, and five earlier samples come in at the left.
TEST_F(DopplerReview, ScrollingBackBringsTheEarlierSamplesIn) {
  write_capture(1, 600, 599);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .then([&] { EXPECT_EQ(drawn_columns(), 296); })
      .click(doppler_event::kFastBack)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 594);
        EXPECT_EQ(+capture_record.window_start, 594 - 296);
        // The window's left column is sample 299 drawn against 298, as a fresh
        // drawing of the window would show it.
        const auto left = trace_rows(kPanel1Left);
        draw_review_trace();
        EXPECT_EQ(trace_rows(kPanel1Left), left);
        EXPECT_FALSE(left.empty());
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(1).window_end, 594);
}

TEST_F(DopplerReview, AnEmptyCaptureShowsNoTraceAndNoKeyMovesIt) {
  // A file of no samples may still carry old samples in its arrays.
  write_capture(1, 0, 0);
  q7test::Bytes file = root.read(file_of_step(1));
  const std::int16_t stale = 200;
  // A capture built with a count of 0 has zeros in its arrays, so ten samples of 200 are written
  // straight into the file's bytes, two bytes each from the start of the first channel.
  for (int i = 0; i < 10; ++i) std::memcpy(&file[offsetof(TestCapture, channel1) + 2 * i], &stale, 2);
  root.write(file_of_step(1), file);
  int before = 0;
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(drawn_columns(), 0) << "a capture of no samples shows no trace";
        for (DopplerReviewRow r : {kReviewFastBack, kReviewSlowBack, kReviewFastForward, kReviewSlowForward})
          EXPECT_EQ(state(r), kButtonOff) << r;
        before = beeps();
      })
      // Gone from the screen, their keys still work: each step that cannot move beeps.
      .click(doppler_event::kSlowBack)
      .click(doppler_event::kFastBack)
      .click(doppler_event::kSlowForward)
      .click(doppler_event::kFastForward)
      .then([&] {
        // One beep for each slow key and five for each fast one: 1 + 5 + 1 + 5.
        EXPECT_EQ(beeps() - before, 12);
        EXPECT_EQ(+capture_record.window_end, 0);
        // The start must not drift either: it stays a full window before the end.
        EXPECT_EQ(+capture_record.window_start, -296);
        EXPECT_EQ(drawn_columns(), 0);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(1).sample_count, 0);
}

TEST_F(DopplerReview, DoOverDeletesTheFileAndCapturesAgainWithTheSameSettings) {
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(kNavDoOver)
      .wait_table(doppler_live_buttons)
      .then([&] {
        // The file goes as soon as the step is done over, not when a new capture replaces it, so
        // leaving the live screen now leaves the step with no file.
        EXPECT_FALSE(root.exists(file_of_step(1)));
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(+capture_record.gain, 5);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(root.exists(file_of_step(1))) << "EXIT from the live screen writes nothing";
}

TEST_F(DopplerReview, BackFromTheFirstStepWritesTheFileAndReturns3) {
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons).click(kNavBack);
  // With no step before this one the run ends and hands Back to its caller.
  EXPECT_EQ(run(1, 1, 1), kNavBack);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists(file_of_step(1)));
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 0);
}

// A record's trace width of 100 is not 16 units and 8: its panel is 88 columns.
// The review shows the panel's width ending at the window end, whatever window the
// file was written with, and each scroll leaves what a fresh drawing shows.
TEST_F(DopplerTest, ReviewWindowIsThePanelsWidthForAnyRecordWidth) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.trace_width = 100;
  b.add(r);
  write_study(b);
  start_scripted();
  // The file's window runs from 400 to 500, 100 long, while the panel has 88 columns and so shows
  // samples 413 to 500.
  write_capture(1, 600, 500, 100);  // a window of the record's width, not the panel's
  // Reads the strip as the scroll left it, draws the whole window again and compares the two. It
  // replaces what is on the screen, so it belongs after the scroll being checked.
  auto as_freshly_drawn = [this] {
    const auto scrolled = strip_rows();
    draw_review_trace();
    flush_dirty_panels();
    return scrolled == strip_rows();
  };
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(panel_width(trace_panel1_units), 88);
        EXPECT_EQ(drawn_columns(), 88);
        EXPECT_FALSE(trace_rows(kPanel1Left).empty()) << "the panel's left edge";
        EXPECT_FALSE(trace_rows(kPanel1Left + 87).empty()) << "the window end at its right edge";
        EXPECT_TRUE(trace_rows(kPanel1Left + 88).empty()) << "beyond the panel";
      })
      .click(doppler_event::kSlowForward)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 501);
        EXPECT_TRUE(as_freshly_drawn());
      })
      .click(doppler_event::kFastBack)
      .then([&] {
        // Five back from 501. The window stays well inside the 600 samples in both directions, so
        // no step is refused and all 88 columns stay filled.
        EXPECT_EQ(+capture_record.window_end, 496);
        EXPECT_TRUE(as_freshly_drawn());
        EXPECT_EQ(drawn_columns(), 88);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.window_end, 496);
  // Scrolling moves the start along with the end, here to 396, and does not cut the stored window
  // to the 88 columns shown.
  EXPECT_EQ(c.window_end - c.window_start, 100) << "the file keeps its own window length";
}

}  // namespace

namespace {

// The edges belong to the button, so two that share one column overlap: a right edge of 10 meets a
// left edge of 10 but not one of 11.
bool overlap(const ButtonDef& a, const ButtonDef& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

TEST(DopplerTables, ScrollKeysSitSideBySide) {
  const DopplerReviewRow keys[] = {kReviewFastBack, kReviewSlowBack, kReviewSlowForward, kReviewFastForward};
  for (DopplerReviewRow a : keys) {
    for (DopplerReviewRow b : keys) {
      // A key overlaps itself, so it is not compared with itself.
      if (a == b) continue;
      EXPECT_FALSE(overlap(doppler_review_buttons[a], doppler_review_buttons[b])) << a << " " << b;
    }
  }
}

TEST(DopplerTables, LiveKeysLieOnTheScreen) {
  // A row with a negative left edge ends the table. The limits are the last column and row of a
  // 640 by 480 screen.
  for (const ButtonDef* row = doppler_live_buttons; row->left >= 0; ++row) {
    EXPECT_LE(row->right, 639) << row->label;
    EXPECT_LE(row->bottom, 479) << row->label;
  }
  // The volume-up key reaches the last column exactly, so moving it right by even one would put it
  // off the screen.
  EXPECT_EQ(doppler_live_buttons[kLiveVolumeUp].right, 639);
  EXPECT_FALSE(overlap(doppler_live_buttons[kLiveVolumeUp], doppler_live_buttons[kLiveVolumeDown]));
}

}  // namespace
