// The review of DUALPPG and DUALPVR: both captured traces, each side scrolled one
// or five samples at a time through its capture, the side the keys act on, the
// pair site picker and the ways out.
#include <array>
#include <string>

#include "platform/debug.h"
#include "kit/display.h"
#include "kit/input.h"
#include "steps/dual/dual_step.h"
#include "steps/dual/review_keys.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"

ButtonDef dual_review_buttons[] = {
    {1, 0, 282, 73, 343, BUTTON_LABEL("FastLeft^dpp_post_scrfast_lt"), kLiveDown, 103, 6},
    {1, 74, 282, 140, 343, BUTTON_LABEL("SlowLeft^dpp_post_scrslow_lt"), kLiveLeft, 105, 4},
    {1, 246, 282, 319, 343, BUTTON_LABEL("FastRight^dpp_post_scrfast_rt"), kLiveUp, 102, 5},
    {1, 179, 282, 245, 343, BUTTON_LABEL("SlowRight^dpp_post_scrslow_rt"), kLiveRight, 104, 3},
    {1, 0, 344, 212, 405, BUTTON_LABEL("Side^dpp_post_side"), kLivePlus, 106, 14},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), kLiveEnd, 120, 12},
    {1, 322, 344, 478, 405, BUTTON_LABEL("Do Over^dpp_post_dover"), kLiveDelete, 7, 18},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), kLivePageUp, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), kLivePageDown, 0, 10},
    {1, 427, 408, 639, 479, BUTTON_LABEL("Proceed^glbl_procd"), kLiveSpace, 0, 13},
    {1, 322, 282, 478, 343, BUTTON_LABEL("View^dpp_post_view"), kLiveF1, 12, 15},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kLiveEsc, 1, 17},
    BUTTON_TABLE_END};

namespace {

namespace ev = dual_event;

ButtonDef* row(DualReviewRow r) { return &dual_review_buttons[r]; }

// One sample forward: the strip moves left and the next sample enters at the
// right. False at the newest sample.
bool step_forward(DualStep& d, int side) {
  TestCapture& c = dual_capture(side);
  if (c.window_end + 1 >= c.sample_count) return false;
  scroll_trace_strip(dual_surface(side), dual_panel_width(side));
  plot_trace_column(dual_surface(side), d.baseline_row[static_cast<std::size_t>(side)], c.channel1[c.window_end + 1],
                    c.channel1[c.window_end], kNewestBitMask, kNewestByteColumn);
  ++c.window_start;
  ++c.window_end;
  return true;
}

// One sample back: the strip moves right and the sample before the window enters
// at its left edge (nothing for an index before the first sample). False at the
// oldest sample.
bool step_back(DualStep& d, int side) {
  TestCapture& c = dual_capture(side);
  if (c.window_end <= 0) return false;
  const int width = dual_panel_width(side);
  scroll_trace_strip_right(dual_surface(side), width);
  // The panel's window: a file written for another width keeps its start, but the
  // trace neither overruns the panel nor jumps.
  const int i = c.window_end - width;
  if (i >= 0 && i < c.sample_count) {
    plot_trace_column(dual_surface(side), d.baseline_row[static_cast<std::size_t>(side)], c.channel1[i],
                      c.channel1[i > 0 ? i - 1 : 0], 0x80, 38 - width / 8);
  }
  --c.window_start;
  --c.window_end;
  return true;
}

void draw_review(DualStep& d) {
  load_background(d.program->review_background);
  draw_dual_step_screen(d, dual_review_buttons);
  draw_dual_traces(d);
}

}  // namespace

bool scroll_dual_review(DualStep& d, int direction, int steps, std::uint16_t active) {
  bool any = false;
  std::array<bool, 2> involved {};
  for (int n = 0; n < steps; ++n) {
    bool moved = false;
    for (int side : {kRightSide, kLeftSide}) {
      if (!(active & side_bit(side))) continue;
      if (direction == 1 ? step_forward(d, side) : step_back(d, side)) {
        moved = true;
        involved[static_cast<std::size_t>(side)] = true;
      }
    }
    if (!moved) break;
    any = true;
  }
  if (!any) beep_once();
  for (int side : {kRightSide, kLeftSide})
    if (involved[static_cast<std::size_t>(side)]) finish_dual_panel(d, side);
  return any;
}

int run_dual_review_screen(DualStep& d) {
  ButtonDef* table = dual_review_buttons;
  for (;;) {
    // The review's sides start from both, without those that have no result.
    std::uint16_t& active = d.active;
    active = first_review_sides();
    ReviewScrollKeys keys;
    keys.rows = {row(kDualReviewFastLeft), row(kDualReviewSlowLeft), row(kDualReviewFastRight),
                 row(kDualReviewSlowRight)};
    // Before the table is drawn: the rows' states alone, which the drawing shows.
    settle_review_scroll_keys(d, active, keys, false);
    draw_review(d);
    draw_review_side_indicator(active);
    host::debug_printf("%s - review of pair %d: sides %d", d.program->name, d.frame->current, active);
    bool redraw = false;
    while (!redraw) {
      settle_review_scroll_keys(d, active, keys, true);
      get_stopwatch().ops.update();
      const int e = wait_button(table);
      switch (e) {
        case kNavNext:
        case kNavExit:
        case kNavPastLast:
        case kNavBack:
        case kNavDoOver:
        case kNavView:
          wait_release(table);
          return e;
        case ev::kFastRight:
        case ev::kFastRight | kRepeatFlag:
          keys.last = ev::kFastRight;
          scroll_dual_review(d, 1, 5, active);
          break;
        case ev::kFastLeft:
        case ev::kFastLeft | kRepeatFlag:
          keys.last = ev::kFastLeft;
          scroll_dual_review(d, 2, 5, active);
          break;
        case ev::kSlowRight:
        case ev::kSlowRight | kRepeatFlag:
          keys.last = ev::kSlowRight;
          scroll_dual_review(d, 1, 1, active);
          break;
        case ev::kSlowLeft:
        case ev::kSlowLeft | kRepeatFlag:
          keys.last = ev::kSlowLeft;
          scroll_dual_review(d, 2, 1, active);
          break;
        case ev::kSide:
          active = next_review_sides(active);
          draw_review_side_indicator(active);
          break;
        case ev::kPicker:
          wait_release(table);
          pick_site_pair_name(d);
          redraw = true;
          break;
        case -ev::kFastRight:
        case -ev::kFastLeft:
        case -ev::kSlowRight:
        case -ev::kSlowLeft: release_review_scroll_key(keys, -e); break;
        default: break;
      }
    }
  }
}
