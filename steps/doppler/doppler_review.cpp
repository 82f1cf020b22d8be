// The DOPPLER review screen: the captured trace, scrolled one or five samples at a
// time through the 2960 stored samples, with the location picker and the ways out.
#include <algorithm>

#include "platform/window.h"
#include "kit/display.h"
#include "kit/input.h"
#include "steps/doppler/doppler.h"
#include "steps/doppler/location_picker.h"
#include "steps/doppler/single_step_screen.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "records/test_capture.h"
#include "trace/trace_readouts.h"

// The one-sample forward key sits beside the five-sample one, as the two back
// keys do, rather than over its left edge.
ButtonDef doppler_review_buttons[] = {
    {1, 0, 221, 73, 281, BUTTON_LABEL("\x1b\x1b^sdp_scrfast_lt"), 0x0002, 103, 6},
    {1, 74, 221, 147, 281, BUTTON_LABEL("\x1b^sdp_scrslow_lt"), 0x0008, 105, 4},
    {1, 262, 221, 335, 281, BUTTON_LABEL("\x1a\x1a^sdp_scrfast_rt"), 0x0001, 102, 5},
    {1, 188, 221, 261, 281, BUTTON_LABEL("\x1a^sdp_scrslow_rt"), 0x0004, 104, 3},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), 0x1000, 120, 12},
    {1, 338, 343, 639, 403, BUTTON_LABEL("Do Over^sdp_dover"), 0x0100, 7, 18},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), 0x0020, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), 0x0040, 0, 10},
    {1, 427, 408, 639, 479, BUTTON_LABEL("proceed^glbl_procd"), 0x0400, 0, 13},
    {1, 0, 343, 337, 403, BUTTON_LABEL("View^sdp_view"), 0x8000, 12, 15},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), 0x0200, 1, 17},
    BUTTON_TABLE_END};

namespace {

// The enumerator is used directly as the table index, so the rows must stay in the enumerators'
// order.
ButtonDef* row(DopplerReviewRow r) { return &doppler_review_buttons[r]; }

// Built afresh on each call because both values can change: the width follows trace_panel1_units
// and draw_review_trace refreshes the baseline row.
SingleTrace review_trace() { return {doppler_window_width(), doppler.baseline_row}; }
bool step_back() { return single_trace_step_back(review_trace()); }
bool step_forward() { return single_trace_step_forward(review_trace()); }

// Moves sample by sample, so a fast press near the start goes as far as it can: from window_end 3,
// three of the five steps succeed and two beep, leaving window_end at 0.
void scroll_back(int steps, DopplerReviewRow pressed, DopplerReviewRow other) {
  bool moved = false;
  for (int i = 0; i < steps; ++i) {
    if (step_back())
      moved = true;
    else
      host::beep();
  }
  if (!moved) return;
  mark_dirty(kDirtyPanel1);
  // A step back leaves at least one newer sample, so both forward buttons apply again.
  show_button(row(kReviewSlowForward));
  show_button(row(kReviewFastForward));
  if (capture_record.window_end <= 0) {
    // The oldest sample is reached. The pressed button is greyed rather than hidden, and its
    // release event clears it in the review loop.
    hide_button(row(other));
    grey_pressed_button(row(pressed));
  }
}

// Mirror of scroll_back: with 2960 samples and window_end 2957, five steps give two moves and
// three beeps, ending on index 2959.
void scroll_forward(int steps, DopplerReviewRow pressed, DopplerReviewRow other) {
  bool moved = false;
  for (int i = 0; i < steps; ++i) {
    if (step_forward())
      moved = true;
    else
      host::beep();
  }
  if (!moved) return;
  mark_dirty(kDirtyPanel1);
  show_button(row(kReviewSlowBack));
  show_button(row(kReviewFastBack));
  if (capture_record.window_end + 1 >= capture_record.sample_count) {
    hide_button(row(other));
    grey_pressed_button(row(pressed));
  }
}

// The order matters: draw_single_step_screen clears the screen, so the trace has to be drawn after
// it.
void draw_review_screen() {
  load_background("sdw_post_bkgd");
  draw_single_step_screen(doppler_review_buttons, doppler.frame->record, kDopplerStopwatchOffset);
  draw_review_trace();
}

}  // namespace

// Changes only the table's states, so it has to run before the buttons are drawn. With one stored
// sample, window_end 0 and sample_count 1, both tests hold and all four scroll buttons go off.
void set_review_buttons() {
  const TestCapture& c = capture_record;
  const bool at_oldest = c.window_end <= 0;
  const bool at_newest = c.window_end + 1 >= c.sample_count;
  row(kReviewFastBack)->state = at_oldest ? kButtonOff : kButtonOn;
  row(kReviewSlowBack)->state = at_oldest ? kButtonOff : kButtonOn;
  row(kReviewFastForward)->state = at_newest ? kButtonOff : kButtonOn;
  row(kReviewSlowForward)->state = at_newest ? kButtonOff : kButtonOn;
}

void draw_review_trace() {
  const TestCapture& c = capture_record;
  // Must come before review_trace(), which copies doppler.baseline_row as it stands. It needs
  // doppler.frame, which is set in begin and cleared in end.
  get_baseline_row(c.baseline, doppler.frame->record.bytes[kDopplerBaselineFlags], doppler.baseline_row);
  draw_single_trace_window(review_trace());
  draw_gain_scale(c.gain, 0, 439, 51);
}

int run_doppler_review_screen() {
  namespace ev = doppler_event;
  ButtonDef* table = doppler_review_buttons;
  set_review_buttons();
  draw_review_screen();
  for (;;) {
    // wait_button can return without an event, which ends in the default case, so the stopwatch
    // keeps being updated while nothing is pressed.
    get_stopwatch().ops.update();
    const int e = wait_button(table);
    switch (e) {
      case kNavNext:
      case kNavExit:
      case kNavPastLast:
      case kNavBack:
      case kNavDoOver:
      case kNavView:
        // run_single_capture_step acts on the returned code: it writes the capture for all of
        // these except Do Over.
        wait_release(table);
        return e;
      case ev::kSlowBack:
      case ev::kSlowBack | kRepeatFlag: scroll_back(1, kReviewSlowBack, kReviewFastBack); break;
      case ev::kFastBack:
      case ev::kFastBack | kRepeatFlag: scroll_back(5, kReviewFastBack, kReviewSlowBack); break;
      case ev::kSlowForward:
      case ev::kSlowForward | kRepeatFlag: scroll_forward(1, kReviewSlowForward, kReviewFastForward); break;
      case ev::kFastForward:
      case ev::kFastForward | kRepeatFlag: scroll_forward(5, kReviewFastForward, kReviewSlowForward); break;
      case ev::kPicker:
        wait_release(table);
        // The result can be ignored: Cancel has already restored frame.current, and after OK the
        // redraw takes the new side and site from the record. The redraw is needed either way, as
        // the picker paints over the lower half of the screen.
        pick_site_name(*doppler.frame);
        draw_review_screen();
        break;
      // A negative code is the release of that button, and ends the grey state set when scrolling
      // reached an end.
      case -ev::kFastBack: clear_greyed_button(row(kReviewFastBack)); break;
      case -ev::kSlowBack: clear_greyed_button(row(kReviewSlowBack)); break;
      case -ev::kFastForward: clear_greyed_button(row(kReviewFastForward)); break;
      case -ev::kSlowForward: clear_greyed_button(row(kReviewSlowForward)); break;
      default: break;
    }
  }
}
