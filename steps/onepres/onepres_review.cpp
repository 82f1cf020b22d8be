// The ONEPRES review screen: the captured trace scrolled one or five samples at a
// time, the cuff pressure at the window's end (or the value the operator typed),
// Set Output, the location picker and the ways out.
#include <cstring>
#include <string>

#include "platform/window.h"
#include "kit/display.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/doppler/location_picker.h"
#include "steps/doppler/single_step_screen.h"
#include "records/test_capture.h"
#include "steps/onepres/onepres.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

// Lets the operator move through a finished capture and returns the code of the key that leaves.
// The screen turns on capture_record.window_end: scrolling moves it, the readout takes the
// pressure stored at it, and the scroll buttons go off when it meets either end of the samples. A
// label typed through Set Output replaces that pressure until the next scroll that moves. The rows
// follow OnePresReviewRow, and codes 102 to 105 mean scrolling here, not gain and baseline as on
// the live screen.
ButtonDef onepres_review_buttons[] = {
    {1, 0, 221, 74, 282, BUTTON_LABEL("\x1b\x1b^sdp_scrfast_lt"), 0x0002, 103, 6},
    {1, 74, 221, 148, 282, BUTTON_LABEL("\x1b^sdp_scrslow_lt"), 0x0008, 105, 4},
    {1, 262, 221, 336, 282, BUTTON_LABEL("\x1a\x1a^sdp_scrfast_rt"), 0x0001, 102, 5},
    {1, 195, 221, 269, 282, BUTTON_LABEL("\x1a^sdp_scrslow_rt"), 0x0004, 104, 3},
    {1, 338, 221, 640, 282, BUTTON_LABEL("Set Output^sdp_setout"), 0x4000, 121, 11},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), 0x1000, 120, 12},
    {1, 338, 343, 640, 404, BUTTON_LABEL("Do Over^sdp_dover"), 0x0100, 7, 18},
    {1, 132, 408, 275, 480, BUTTON_LABEL("Back^glbl_back"), 0x0020, 3, 9},
    {1, 275, 408, 427, 480, BUTTON_LABEL("Next^glbl_next"), 0x0040, 0, 10},
    {1, 427, 408, 639, 480, BUTTON_LABEL("Proceed^glbl_procd"), 0x0400, 0, 13},
    {1, 0, 343, 337, 404, BUTTON_LABEL("View^sdp_view"), 0x8000, 12, 15},
    {1, 0, 408, 132, 480, BUTTON_LABEL("EXIT^glbl_exit"), 0x0200, 1, 17},
    BUTTON_TABLE_END};

namespace {

namespace ev = onepres_event;

ButtonDef* row(OnePresReviewRow r) { return &onepres_review_buttons[r]; }

// Built at each use from the current baseline_row, which draw_review_screen works out before the
// window is drawn.
SingleTrace review_trace() { return {onepres_window_width(), onepres.baseline_row}; }

// The typed value, or the cuff pressure under the window's newest sample.
void draw_review_readout() {
  const TestCapture& c = capture_record;
  // The length is bounded because a label that fills its array need not end in a zero.
  const std::string label(c.output_label, strnlen(c.output_label, sizeof c.output_label));
  int value = 0;
  // The low nine bits are the pressure, 0 to 511: a stored 0x278 shows as 0x078, which is 120. An
  // index outside the capture shows 0.
  if (c.window_end >= 0 && c.window_end < kCaptureSamples) value = c.channel2[c.window_end] & 0x1FF;
  draw_pressure_readout(label.empty() ? nullptr : label.c_str(), value, onepres.pressure_shown, onepres.threshold,
                        421, 117, 1);
}

void scroll(bool forward, int steps, OnePresReviewRow pressed, OnePresReviewRow other) {
  bool moved = false;
  // The step is called before moved is tested; the other way round, the first success would skip
  // the remaining steps. If five are asked and two succeed, the window moves by two and there is
  // no beep.
  for (int i = 0; i < steps; ++i)
    moved = (forward ? single_trace_step_forward(review_trace()) : single_trace_step_back(review_trace())) || moved;
  if (!moved) {
    host::beep();
    return;
  }
  mark_dirty(kDirtyPanel1);
  const TestCapture& c = capture_record;
  if (forward) {
    // Having moved forward, there is room behind, so both back buttons return.
    show_button(row(kOneReviewSlowBack));
    show_button(row(kOneReviewFastBack));
    // With 300 samples the newest is index 299, and 299 + 1 reaches the count. The pressed key is
    // greyed until its release, while its partner, not being pressed, is hidden at once.
    if (c.window_end + 1 >= c.sample_count) {
      hide_button(row(other));
      grey_pressed_button(row(pressed));
    }
  } else {
    show_button(row(kOneReviewSlowForward));
    show_button(row(kOneReviewFastForward));
    if (c.window_end <= 0) {
      hide_button(row(other));
      grey_pressed_button(row(pressed));
    }
  }
  // A typed value belongs to the window it was typed for.
  capture_record.output_label[0] = 0;
  // Forgets the cached pressure, so the readout is drawn for the new window even when the number
  // is the same.
  onepres.pressure_shown = -1;
}

void draw_review_screen() {
  const TestCapture& c = capture_record;
  load_background("sdp_bkgd_post");
  draw_single_step_screen(onepres_review_buttons, onepres.frame->record);
  // The row comes from the capture's own baseline and has to be known before the trace is drawn on
  // it.
  get_baseline_row(c.baseline, record_as<OnePresStepRecord>(onepres.frame->record).baseline_flags,
                   onepres.baseline_row);
  draw_single_trace_window(review_trace());
  draw_gain_scale(c.gain, 0, 439, 51);
  // The new background has wiped the readout, so its cache must not claim that it is still there.
  onepres.pressure_shown = -1;
}

void set_output() {
  // The key is let go before the input mode changes for the keyboard; live input returns once the
  // entry is over.
  wait_release(onepres_review_buttons);
  set_normal_input();
  TestCapture& c = capture_record;
  char text[sizeof c.output_label] = {};
  // One byte less than the array is copied, so the zero from the initialiser still ends the text.
  std::memcpy(text, c.output_label, sizeof text - 1);
  keyboard_entry_bold("Set Output to:", text, 4, 1, site_takes_digits_only(onepres.frame->record) ? 1 : 0);
  std::memcpy(c.output_label, text, sizeof c.output_label);
  c.output_label[sizeof c.output_label - 1] = 0;
  set_live_input();
  // The keyboard has covered the screen, so it is drawn again in full, which also brings up the
  // new label.
  draw_review_screen();
}

void set_review_buttons() {
  const TestCapture& c = capture_record;
  // A capture of one sample has window_end 0 and is at both ends, so the four scroll buttons are
  // off.
  const bool at_oldest = c.window_end <= 0;
  const bool at_newest = c.window_end + 1 >= c.sample_count;
  row(kOneReviewFastBack)->state = at_oldest ? kButtonOff : kButtonOn;
  row(kOneReviewSlowBack)->state = at_oldest ? kButtonOff : kButtonOn;
  row(kOneReviewFastForward)->state = at_newest ? kButtonOff : kButtonOn;
  row(kOneReviewSlowForward)->state = at_newest ? kButtonOff : kButtonOn;
}

}  // namespace

int run_onepres_review_screen() {
  ButtonDef* table = onepres_review_buttons;
  // States are set first because the drawing below works from the same table.
  set_review_buttons();
  draw_review_screen();
  for (;;) {
    get_stopwatch().ops.update();
    // Called on each pass; pressure_shown tells it what is already on the screen.
    draw_review_readout();
    const int e = wait_button(table);
    switch (e) {
      case kNavNext:
      case kNavExit:
      case kNavPastLast:
      case kNavBack:
      case kNavDoOver:
      case kNavView:
        // The key is let go here, so the next screen does not meet it still pressed.
        wait_release(table);
        return e;
      case ev::kSlowBack:
      // Repeats scroll like presses, so a held key keeps the window moving until it reaches the
      // end.
      case ev::kSlowBack | kRepeatFlag: scroll(false, 1, kOneReviewSlowBack, kOneReviewFastBack); break;
      case ev::kFastBack:
      case ev::kFastBack | kRepeatFlag: scroll(false, 5, kOneReviewFastBack, kOneReviewSlowBack); break;
      case ev::kSlowForward:
      case ev::kSlowForward | kRepeatFlag: scroll(true, 1, kOneReviewSlowForward, kOneReviewFastForward); break;
      case ev::kFastForward:
      case ev::kFastForward | kRepeatFlag: scroll(true, 5, kOneReviewFastForward, kOneReviewSlowForward); break;
      case ev::kPicker:
        wait_release(table);
        pick_site_name(*onepres.frame);
        // The picker draws over this screen and may change the site, so the whole of it is drawn
        // again.
        draw_review_screen();
        break;
      case ev::kSetOutput: set_output(); break;
      // A scroll key greyed at the end of the trace stays so until this release.
      case -ev::kFastBack: clear_greyed_button(row(kOneReviewFastBack)); break;
      case -ev::kSlowBack: clear_greyed_button(row(kOneReviewSlowBack)); break;
      case -ev::kFastForward: clear_greyed_button(row(kOneReviewFastForward)); break;
      case -ev::kSlowForward: clear_greyed_button(row(kOneReviewSlowForward)); break;
      default: break;
    }
  }
}
