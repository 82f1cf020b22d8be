// The DUALPRES review: both captured traces with the cuff pressure under the
// newest visible sample (or the side's output value), scrolled one or five
// samples at a time, two marks per side and the time between them, and the
// output values typed on the on-screen keyboard.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/dual/review_keys.h"
#include "steps/dualpres/dualpres.h"
#include "records/step_records.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

// Runs the review loop: run_dualpres_review_screen draws the screen, then refreshes the readouts
// and handles one button event per pass until a navigation event goes back to its caller. In
// WVFRM, scroll keys and panel touches shift a side's window through its TestCapture; in the two
// mark modes they move mark1 or mark2 while the window stands still. Shared state is
// step().active, the sides the keys act on, and dualpres.review_mode. draw_dualpres_traces has to
// run before scrolling, since it sets the baseline rows that new columns are plotted against. Code
// reaches these rows by index, so their order must match the kPresReview constants.
ButtonDef dualpres_review_buttons[] = {
    {1, 0, 282, 73, 343, BUTTON_LABEL("FastLeft^dpp_post_scrfast_lt"), kLiveDown, 103, 6},
    {1, 74, 282, 140, 343, BUTTON_LABEL("SlowLeft^dpp_post_scrslow_lt"), kLiveLeft, 105, 4},
    {1, 0, 344, 212, 405, BUTTON_LABEL("Side^dpp_post_side"), kLivePlus, 106, 14},
    // Move has the free place under Set Output: at the foot of EXIT, where the
    // instrument once put it, a touch meant for EXIT would change the mode.
    {0, 481, 344, 639, 405, BUTTON_LABEL("Move"), kLiveInsert, 120, 0},
    {1, 246, 282, 319, 343, BUTTON_LABEL("FastRight^dpp_post_scrfast_rt"), kLiveUp, 102, 5},
    {1, 179, 282, 245, 343, BUTTON_LABEL("SlowRight^dpp_post_scrslow_rt"), kLiveRight, 104, 3},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kLiveEsc, 1, 17},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), kLivePageUp, 3, 9},
    {1, 427, 408, 639, 479, BUTTON_LABEL("Proceed^glbl_procd"), kLivePageDown, 0, 10},
    {1, 481, 282, 639, 343, BUTTON_LABEL("Set Output^dpp_post_setout"), kLiveF9, 122, 11},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), kLiveEnd, 121, 12},
    {1, 322, 344, 478, 405, BUTTON_LABEL("Do Over^dpp_post_dover"), kLiveDelete, 7, 18},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), kLiveSpace, 0, 13},
    {1, 322, 282, 478, 343, BUTTON_LABEL("View^dpp_post_view"), kLiveF1, 12, 15},
    {2, 8, 23, 303, 178, BUTTON_LABEL("CP"), kNoKeyBinding, 109, 0},
    {2, 336, 23, 631, 178, BUTTON_LABEL("CP"), kNoKeyBinding, 114, 0},
    BUTTON_TABLE_END};

namespace {

namespace ev = dual_event;
namespace pev = dualpres_event;

constexpr int kWindow = kStripColumns;  // samples shown: 296
constexpr int kMarkTop = kPanelTop;  // the lines span the panel
constexpr int kMarkBottom = kPanelTop + kStripRows - 1;
constexpr int kMarkColour[2] = {8, 9};
// The x also tells draw_dualpres_interval which side it serves: 320 and above is taken as left, so
// these two must stay on their own halves of the screen.
constexpr int kIntervalAt[2] = {248, 588};
constexpr int kIntervalY = 218;
// The leftmost sample shown is window start + 1, so the offset is one less than the first pixel of
// the pane. With window start 200, sample 201 falls on x 8 and sample 496 on x 303 of the right
// pane.
constexpr int kPanelX[2] = {7, 335};  // a mark's x: mark - window start + this
// The middle of each pane in whole pixels: (8 + 303) / 2 = 155 and (336 + 631) / 2 = 483. A touch
// to the right of it scrolls forward, any other scrolls back.
constexpr int kTouchSplit[2] = {155, 483};
constexpr LogicalPoint kReadoutAt[2] = {{176, 241}, {503, 241}};
constexpr LogicalPoint kTimeAt[2] = {{208, 218}, {528, 218}};
constexpr int kIntervalDivisor[5] = {1, 2, 5, 10, 25};
constexpr const char* kModeNames[3] = {"WVFRM", "MARK1", "MARK2"};
// The mode's name under the RIGHT panel, left of its interval: inside Back it
// would be painted over whenever Back is pressed.
constexpr int kModeColumn = 2;
constexpr int kModeRow = 218;

DualStep& step() { return dualpres.step; }
std::size_t at(int side) { return static_cast<std::size_t>(side); }
bool active(int side) { return (step().active & side_bit(side)) != 0; }
ButtonDef* row(int r) { return &dualpres_review_buttons[r]; }

// The right record's options byte decides for both sides; the left record's is not consulted.
bool marks_on() {
  return (record_u8(step(), kRightSide, offsetof(DualPresStepRecord, options)) & kPresMarksShown) != 0;
}

std::int16_t& mark_of(TestCapture& c, int mark) { return mark == 1 ? c.mark1 : c.mark2; }

void draw_mode_name() {
  const int fill = fill_colour, ink = text_colour;
  set_colors(0x0C10);
  // The segment selects the scan line: 80 bytes per line are 5 paragraphs of 16, so row 218 starts
  // at 0xA000 + 1090 = 0xA442. set_colors changes the shared fill and text colours, hence the save
  // and restore around it.
  put_text_segment(kModeNames[dualpres.review_mode], static_cast<std::uint16_t>(0xA000 + kModeRow * 5), kModeColumn);
  fill_colour = fill;
  text_colour = ink;
}

void draw_small_text(int x, int y, std::string_view text) {
  set_text_style(3, 4, 1);
  set_text_justify(5, 6);
  const int saved = line_colour;
  line_colour = 0;
  out_text_xy(x, y, text);
  line_colour = saved;
}

// ---- Scroll keys ------------------------------------------------------------------

ReviewScrollKeys scroll_keys;

void settle_scroll_keys() { settle_review_scroll_keys(step(), step().active, scroll_keys, true); }

// ---- Scrolling ----------------------------------------------------------------------

bool step_side_forward(int side) {
  TestCapture& c = dual_capture(side);
  // The window may advance until its newest sample is the last one captured; after that the side
  // reports that it did not move.
  if (c.window_end + 1 >= c.sample_count) return false;
  scroll_trace_strip(dual_surface(side), kWindow);
  // The strip has been shifted first, which frees the newest column for the sample about to enter.
  // Both indices use window_end before it is incremented, so the new sample is joined to its
  // predecessor.
  plot_trace_column(dual_surface(side), step().baseline_row[at(side)], c.channel1[c.window_end + 1],
                    c.channel1[c.window_end], kNewestBitMask, kNewestByteColumn);
  ++c.window_start;
  ++c.window_end;
  c.output_label[0] = 0;  // a value belongs to the window it was set for
  return true;
}

bool step_side_back(int side) {
  TestCapture& c = dual_capture(side);
  // Scrolling back ends with sample 0 in the newest column. The window start may therefore be
  // negative, and code that turns it into a sample index has to allow for that.
  if (c.window_end <= 0) return false;
  scroll_trace_strip_right(dual_surface(side), kWindow);
  // The old window start is the sample just left of the strip, so it becomes the leftmost one once
  // both ends are decremented. Byte column 38 - 296 / 8 = 1 with mask 0x80 is that leftmost pixel.
  // A negative index plots nothing, and sample 0 is joined to itself.
  const int i = c.window_start;
  if (i >= 0 && i < c.sample_count)
    plot_trace_column(dual_surface(side), step().baseline_row[at(side)], c.channel1[i], c.channel1[i > 0 ? i - 1 : 0],
                      0x80, 38 - kWindow / 8);
  --c.window_start;
  --c.window_end;
  c.output_label[0] = 0;
  return true;
}

// The sides move independently: one that has reached its end does not hold the other back, and the
// beep sounds only when neither could move. The result lets a multi-step caller stop early.
bool scroll_sides(std::uint16_t sides, bool forward, bool redraw) {
  bool moved = false;
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    if (!(forward ? step_side_forward(side) : step_side_back(side))) continue;
    moved = true;
    if (redraw) finish_dual_panel(step(), side);
  }
  if (!moved) beep_once();
  return moved;
}

void finish_sides(std::uint16_t sides) {
  for (int side : {kRightSide, kLeftSide})
    if (sides & side_bit(side)) finish_dual_panel(step(), side);
}

// The window from the strip's left edge: samples window start + 1 to window end,
// one column each; indices outside the capture leave their columns empty.
void plot_window(int side) {
  const TestCapture& c = dual_capture(side);
  const int count = std::min<int>(c.sample_count, kCaptureSamples);
  int byte_column = 38 - kWindow / 8;
  int mask = 0x80;
  // With window_end 100 the loop runs from -195 to 100: the first 195 columns stay empty, sample 0
  // takes the 196th and sample 100 the last. The mask moves on even for skipped indices, which
  // keeps later samples in their proper columns.
  for (int i = c.window_end - kWindow + 1; i <= c.window_end; ++i) {
    if (i >= 0 && i < count)
      plot_trace_column(dual_surface(side), step().baseline_row[at(side)], c.channel1[i],
                        c.channel1[i > 0 ? i - 1 : 0], mask, byte_column);
    mask >>= 1;
    if (mask == 0) {
      mask = 0x80;
      ++byte_column;
    }
  }
}

// ---- Marks --------------------------------------------------------------------------

bool move_side_mark(int side, int mark, bool forward) {
  TestCapture& c = dual_capture(side);
  std::int16_t& m = mark_of(c, mark);
  // A mark outside the window is brought in at the edge it would enter from, and that counts as
  // one step. With a window of 201 to 496 and the mark at 50, a forward step gives 201 and a back
  // step 496; five forward steps give 205.
  const bool outside = m > c.window_end || m <= c.window_start;
  if (forward) {
    if (outside) {
      // The window start can be negative after scrolling back, so the entry point is held at
      // sample 0 or later.
      m = static_cast<std::int16_t>(std::max(c.window_start + 1, 0));
    } else if (m < c.sample_count - 1 && m != c.window_end) {
      // An inside mark stops at the window's edge as well as at the capture's end, so moving a
      // mark does not scroll the trace.
      ++m;
    } else {
      return false;
    }
  } else {
    if (outside) {
      m = c.window_end;
    } else if (m > 0 && m != c.window_start + 1) {
      --m;
    } else {
      return false;
    }
  }
  return true;
}

// The mark is chosen per side, with 1 meaning mark1 and any other number mark2. As in
// scroll_sides, one side may stop while the other goes on, and the beep means that neither moved.
bool move_marks(bool redraw, int right_mark, int left_mark, bool forward) {
  bool moved = false;
  for (int side : {kRightSide, kLeftSide}) {
    if (!active(side)) continue;
    if (!move_side_mark(side, side == kRightSide ? right_mark : left_mark, forward)) continue;
    moved = true;
    if (redraw) finish_dual_panel(step(), side);
  }
  if (!moved) beep_once();
  return moved;
}

void draw_mark_line(int side, int mark_value, int colour) {
  const TestCapture& c = dual_capture(side);
  // A mark scrolled out of the window keeps its sample number and is merely not drawn, so it shows
  // again when the window returns to it.
  if (mark_value <= c.window_start || mark_value > c.window_start + kWindow) return;
  const int x = mark_value - c.window_start + kPanelX[side];
  const int saved = line_colour;
  line_colour = colour;
  draw_line(x, kMarkTop, x, kMarkBottom);
  line_colour = saved;
}

// mark2 is drawn last and covers mark1 where they coincide. The interval call can also write the
// capture's result and output label, so finishing a panel may change data as well as pixels.
void finish_panel(int side) {
  mark_dirty(side == kRightSide ? kDirtyPanel1 : kDirtyPanel2);
  if (!marks_on()) return;
  const TestCapture& c = dual_capture(side);
  draw_mark_line(side, c.mark1, kMarkColour[0]);
  draw_mark_line(side, c.mark2, kMarkColour[1]);
  draw_dualpres_interval(c.mark1 - c.mark2, kIntervalAt[side]);
}

// ---- The screen -------------------------------------------------------------------------

void draw_review() {
  load_background(step().program->review_background);
  draw_dualpres_step_screen(dualpres_review_buttons);
  draw_dualpres_traces();
}

// The labels shown, so that a label is drawn when it changes rather than on every
// pass; a pressure after a label is always drawn again.
std::array<std::string, 2> label_shown;

void draw_readouts() {
  for (int side : {kRightSide, kLeftSide}) {
    const TestCapture& c = dual_capture(side);
    int& cache = dualpres.pressure_shown[at(side)];
    const std::string label(c.output_label, strnlen(c.output_label, sizeof c.output_label));
    const LogicalPoint p = kReadoutAt[side];
    if (!label.empty()) {
      if (label == label_shown[at(side)]) continue;
      label_shown[at(side)] = label;
      // No pressure equals this value, so the cache cannot match the first one read after the
      // label is cleared, and that pressure replaces the label on screen.
      cache = std::numeric_limits<int>::min();
      draw_pressure_readout(label.c_str(), 0, cache, dualpres.threshold[at(side)], p.x, p.y, 1);
      continue;
    }
    label_shown[at(side)].clear();
    // The pressure comes from the same index as the newest visible trace sample. -1 is passed when
    // there is no capture or the index falls outside the buffer.
    const int value = c.sample_count > 0 && c.window_end >= 0 && c.window_end < kCaptureSamples
                          ? c.channel2[c.window_end]
                          : -1;
    draw_pressure_readout(nullptr, value, cache, dualpres.threshold[at(side)], p.x, p.y, 1);
  }
}

// Runs at entry and after each full redraw inside the loop. It puts the active sides back to the
// first choice and forgets the shown labels, which the redraw has wiped, but leaves review_mode
// alone, so a chosen mark mode survives Set Output.
void start_screen() {
  DualStep& d = step();
  d.active = first_review_sides();
  label_shown = {};
  draw_review_side_indicator(d.active);
  scroll_keys = ReviewScrollKeys {};
  scroll_keys.rows = {row(kPresReviewFastLeft), row(kPresReviewSlowLeft), row(kPresReviewFastRight),
                      row(kPresReviewSlowRight)};
  scroll_keys.last = ev::kSlowLeft;
  // The table is drawn already: each key is drawn as it settles.
  settle_scroll_keys();
  // No gain scales: the interval and its caption stand where they would be.
  if (marks_on()) {
    draw_mode_name();
    for (const LogicalPoint& p : kTimeAt) draw_small_text(p.x, p.y, "TIME:");
  }
}

void cycle_review_sides() {
  step().active = next_review_sides(step().active);
  draw_review_side_indicator(step().active);
}

// One side's value on the on-screen keyboard; the brachial site takes numbers only.
void enter_output(int side) {
  const StudyRecord& rec = dual_record(step(), side);
  TestCapture& c = dual_capture(side);
  // The keyboard edits a zero-filled copy, and the last byte is left out of the copy so that the
  // text is terminated even if the stored label fills its field.
  char text[sizeof c.output_label] = {};
  std::memcpy(text, c.output_label, sizeof text - 1);
  keyboard_entry_bold(side == kRightSide ? "Set RIGHT Output to:" : "Set LEFT Output to:", text, 4, 1,
                      dualpres_digits_only(rec) ? 1 : 0);
  std::memcpy(c.output_label, text, sizeof c.output_label);
  c.output_label[sizeof c.output_label - 1] = 0;
  load_background(step().program->review_background);
}

void set_output() {
  // The press that chose Set Output has to end first, or it could carry over into the keyboard.
  // Live input is restored only after the last active side has been entered, right before left.
  wait_release(dualpres_review_buttons);
  set_normal_input();
  for (int side : {kRightSide, kLeftSide})
    if (active(side)) enter_output(side);
  set_live_input();
  draw_review();
}

// A scroll in WVFRM: `steps` samples of the sides, the panels finished after.
void scroll_review(std::uint16_t sides, bool forward, int steps) {
  if (steps == 1) {
    scroll_sides(sides, forward, true);
    return;
  }
  // Intermediate steps change only the strips and window positions; the panels are finished once
  // at the end. A side that runs out after three of five steps keeps those three.
  for (int n = 0; n < steps; ++n)
    if (!scroll_sides(sides, forward, false)) break;
  finish_sides(sides);
}

// Called only in a mark mode, so the mode number, 1 or 2, serves directly as the mark number for
// both sides.
void move_review_marks(bool forward, int steps) {
  const int m = dualpres.review_mode;
  if (steps == 1) {
    move_marks(true, m, m, forward);
    return;
  }
  for (int n = 0; n < steps; ++n)
    if (!move_marks(false, m, m, forward)) break;
  finish_sides(step().active);
}

int pointer_x() { return get_pointer_position() & 0xFFFF; }

// A scroll key in any mode; false for any other event.
bool scroll_key(int e) {
  const bool wave = dualpres.review_mode == 0;
  // Dropping the repeat flag makes a held key act like a fresh press. Release events are negative
  // codes, which match no key here and go on to the switch in the review loop.
  const int key = e & ~kRepeatFlag;
  if (key != ev::kFastRight && key != ev::kFastLeft && key != ev::kSlowRight && key != ev::kSlowLeft) return false;
  const bool forward = key == ev::kFastRight || key == ev::kSlowRight;
  const int steps = key == ev::kFastRight || key == ev::kFastLeft ? 5 : 1;
  if (!wave) {
    move_review_marks(forward, steps);
    return true;
  }
  scroll_review(step().active, forward, steps);
  scroll_keys.last = key;
  settle_scroll_keys();
  return true;
}

// A touch or hold on a side's panel.
void panel_touched(int side) {
  if (!active(side)) return;
  if (dualpres.review_mode == 0) {
    scroll_sides(side_bit(side), pointer_x() > kTouchSplit[side], true);
    scroll_keys.last = 0;
    settle_scroll_keys();
    return;
  }
  // The mark follows the finger on this side alone.
  const std::uint16_t saved = step().active;
  // set_dualpres_mark_at_touch works out its side from the active mask, so the mask is narrowed
  // for the call and then put back; otherwise a touch on the left pane with both sides active
  // would move the right mark.
  step().active = side_bit(side);
  set_dualpres_mark_at_touch(dualpres.review_mode);
  step().active = saved;
}

}  // namespace

void draw_dualpres_step_screen(ButtonDef* table) {
  DualStep& d = step();
  get_stopwatch().ops.set_offset(0);
  set_colors(0x0C10);
  clear_screen();
  clear_trace_strip(trace_dc_wide, kWindow);
  clear_trace_strip(trace_dc_half, kWindow);
  mark_dirty(kDirtyPanel1);
  mark_dirty(kDirtyPanel2);
  set_text_style(3, 4, 2);
  set_text_justify(7, 6);
  // The site name is a 24-byte field starting at byte 8 of the right record. It need not end in a
  // zero, so its length is bounded.
  const char* site = reinterpret_cast<const char*>(dual_record(d, kRightSide).bytes + 8);
  draw_status_text(std::string_view(site, strnlen(site, 24)));
  if (table != dualpres_review_buttons) draw_dual_gain_scales(d, kBothSides);
  draw_buttons(table);
  if (table != dualpres_live_buttons) return;
  for (int side : {kRightSide, kLeftSide}) {
    const ButtonDef& pane = table[side == kRightSide ? kPresLiveRightPane : kPresLiveLeftPane];
    if (d.frozen[at(side)] && pane.state == kButtonGreyed) mark_dirty(side == kRightSide ? kDirtyPanel1 : kDirtyPanel2);
  }
}

void draw_dualpres_traces() {
  DualStep& d = step();
  dualpres.pressure_shown = {-1, -1};
  for (int side : {kRightSide, kLeftSide}) {
    const TestCapture& c = dual_capture(side);
    if (c.flags & kCaptureNoResult) {
      restore_trace_panels_of_width(side_bit(side), kWindow);
    } else {
      clear_trace_strip(dual_surface(side), kWindow);
      // The baseline row is stored in the step because step_side_forward and step_side_back plot
      // against it later. It must be set before plot_window, or the columns would be placed from
      // an earlier capture's row.
      get_baseline_row(c.baseline, record_u8(d, side, offsetof(DualPresStepRecord, baseline_flags)),
                       d.baseline_row[at(side)]);
      plot_window(side);
    }
    finish_dual_panel(d, side);
  }
}

void finish_dualpres_right_panel() { finish_panel(kRightSide); }
void finish_dualpres_left_panel() { finish_panel(kLeftSide); }

void dualpres_interval_text(int difference, int sweep_rate, char (&text)[16]) {
  // Marks lie within one capture; anything further is held at a full ring.
  const int n = std::min(std::abs(difference), kCaptureSamples - 1) + 1;
  const int divisor = kIntervalDivisor[std::clamp(sweep_rate, 0, 4)] * kWindow;
  int v = n * 750 / divisor;
  if (n * 750 % divisor >= divisor / 2) ++v;
  std::snprintf(text, sizeof text, "%d.%d", v / 10, v % 10);
}

void draw_dualpres_interval(int difference, int x) {
  char text[16];
  // The sweep rate of a capture read back was checked with its file.
  dualpres_interval_text(difference, capture_record.sweep_rate, text);
  fill_rect_colour(x, kIntervalY, x + 32, kIntervalY + 7, fill_colour);
  draw_small_text(x, kIntervalY, text);
  // With this option the interval becomes the side's output: result takes the whole text,
  // output_label its first four characters. Scrolling clears the label, and the next interval
  // drawn fills it again.
  if (!(record_u8(step(), kRightSide, offsetof(DualPresStepRecord, options)) & kPresIntervalAsOutput)) return;
  TestCapture& c = dual_capture(x >= 320 ? kLeftSide : kRightSide);
  std::memset(c.result, 0, sizeof c.result);
  std::memcpy(c.result, text, std::strlen(text));
  std::memset(c.output_label, 0, sizeof c.output_label);
  std::memcpy(c.output_label, text, std::min<std::size_t>(std::strlen(text), 4));
}

bool scroll_dualpres_review_forward(bool redraw_marks) { return scroll_sides(step().active, true, redraw_marks); }
bool scroll_dualpres_review_back(bool redraw_marks) { return scroll_sides(step().active, false, redraw_marks); }

bool move_dualpres_mark_forward(bool redraw, int right_mark, int left_mark) {
  return move_marks(redraw, right_mark, left_mark, true);
}
bool move_dualpres_mark_back(bool redraw, int right_mark, int left_mark) {
  return move_marks(redraw, right_mark, left_mark, false);
}

void set_dualpres_mark_at_touch(int mark) {
  // Any mask other than left alone, including both sides, selects the right capture.
  const int side = step().active == kLeftBit ? kLeftSide : kRightSide;
  int column = pointer_x() - (side == kRightSide ? 7 : 335);
  // This reverses the drawing formula. A right-pane touch at x 155 is column 148, which with
  // window start 200 gives sample 348; touches beyond the pane's edges are held to the first or
  // last visible column.
  column = std::clamp(column, 1, kWindow);
  TestCapture& c = dual_capture(side);
  mark_of(c, mark) = static_cast<std::int16_t>(std::max(c.window_start + column, 0));
  finish_dual_panel(step(), side);
  host::debug_printf("DUALPRES - %s mark %d at sample %d", side == kRightSide ? "RIGHT" : "LEFT", mark,
                     mark_of(c, mark));
}

int run_dualpres_review_screen() {
  DualStep& d = step();
  ButtonDef* table = dualpres_review_buttons;
  // The table is global and keeps its state between runs, so the Move row is set from this pair's
  // options before draw_review paints the table.
  row(kPresReviewMove)->state = marks_on() ? kButtonOn : kButtonOff;
  dualpres.review_mode = 0;
  draw_review();
  for (;;) {
    start_screen();
    host::debug_printf("DUALPRES - review of pair %d: sides %d", d.frame->current, d.active);
    bool restart = false;
    while (!restart) {
      draw_readouts();
      get_stopwatch().ops.update();
      const int e = wait_button(table);
      // Scroll keys are taken first because their meaning depends on the mode. They leave the
      // switch only the release events, which arrive as the negated key code.
      if (scroll_key(e)) continue;
      switch (e) {
        case kNavNext:
        case kNavExit:
        case kNavPastLast:
        case kNavBack:
        case kNavDoOver:
        case kNavView: wait_release(table); return e;
        case ev::kSide: cycle_review_sides(); break;
        case pev::kMove:
          if (!marks_on()) break;  // its key reaches it while it is hidden
          // Cycles WVFRM, MARK1, MARK2 and back to WVFRM. Without the test above, a hidden mode
          // change would make the scroll keys move marks that are not drawn.
          dualpres.review_mode = (dualpres.review_mode + 1) % 3;
          draw_mode_name();
          host::debug_printf("DUALPRES - review mode %d", dualpres.review_mode);
          break;
        case pev::kPicker:
          wait_release(table);
          pick_site_pair_name(d);
          draw_review();
          // The redraw has removed the side indicator, mode name and captions, so the inner loop
          // is left and start_screen draws them again.
          restart = true;
          break;
        case pev::kSetOutput:
          set_output();
          restart = true;
          break;
        case pev::kRightPane:
        case pev::kRightPane | kRepeatFlag: panel_touched(kRightSide); break;
        case pev::kLeftPane:
        case pev::kLeftPane | kRepeatFlag: panel_touched(kLeftSide); break;
        case -ev::kFastRight:
        case -ev::kFastLeft:
        case -ev::kSlowRight:
        case -ev::kSlowLeft: release_review_scroll_key(scroll_keys, -e); break;
        default: break;
      }
    }
  }
}
