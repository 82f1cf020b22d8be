#include "steps/doppler/single_step_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "steps/step_frame.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"

void draw_single_step_screen(ButtonDef* table, const StudyRecord& record, int stopwatch_offset) {
  set_colors(0x0C10);  // fill: the background; text: colour 12
  clear_screen();
  get_stopwatch().ops.set_offset(stopwatch_offset);
  draw_status_text(std::string(step_side_and_site(record)));
  draw_buttons(table);
}

// A label already in the wanted form just takes its state.
void set_mute_label(ButtonDef* r, bool enable, const char* name) {
  const char want = enable ? '^' : '|';
  const char from = enable ? '|' : '^';
  if (char* mark = std::strchr(r->label, from)) {
    *mark = want;
  } else if (!std::strchr(r->label, want)) {
    host::debug_printf("drawscreen: Failed to %s %s button. Delimiter (%c) not found.\n",
                       enable ? "enable disabled" : "disable enabled", name, from);
    return;
  }
  r->state = enable ? kButtonOn : kButtonOff;
}

int push_single_trace_sample(const SingleTrace& trace, int v, std::int16_t& previous) {
  TestCapture& c = capture_record;
  if (c.sample_count < kCaptureSamples) {
    if (c.sample_count == 0) {
      previous = static_cast<std::int16_t>(v);
      --c.window_end;
    }
    ++c.sample_count;
  }
  ++c.window_end;
  if (c.window_end < 0 || c.window_end >= kCaptureSamples) c.window_end = 0;
  plot_trace_column(trace_dc_wide, trace.baseline_row, v, previous, kNewestBitMask, kNewestByteColumn);
  c.channel1[c.window_end] = static_cast<std::int16_t>(v);
  previous = static_cast<std::int16_t>(v);
  scroll_trace_to_window(trace_dc_wide, trace.width, kPanel1Left);
  return c.window_end;
}

namespace {

// Only the capture's own samples are drawn: the arrays past the count hold what
// was there before (a ring restarted by a status value, or a file's leftovers).
bool stored(int i) { return i >= 0 && i < std::min<int>(capture_record.sample_count, kCaptureSamples); }

// The window is the panel's width ending at the window end. For a capture taken
// here that is window start + 1..window end; a file written for another width
// keeps its start but the trace neither overruns the panel nor jumps.
int before_window(const SingleTrace& t) { return capture_record.window_end - t.width; }

// The left edge of the window: byte column 38 - width / 8, bit mask 0x80.
int left_byte_column(const SingleTrace& t) { return 38 - t.width / 8; }

void plot(const SingleTrace& t, int i, int bit_mask, int byte_column) {
  if (!stored(i)) return;
  const std::int16_t* s = capture_record.channel1;
  plot_trace_column(trace_dc_wide, t.baseline_row, s[i], s[i > 0 ? i - 1 : 0], bit_mask, byte_column);
}

}  // namespace

void draw_single_trace_window(const SingleTrace& t) {
  clear_trace_strip(trace_dc_wide, t.width);
  int byte_column = left_byte_column(t);
  int mask = 0x80;
  for (int i = before_window(t) + 1; i <= capture_record.window_end; ++i) {
    plot(t, i, mask, byte_column);
    mask >>= 1;
    if (mask == 0) {
      mask = 0x80;
      ++byte_column;
    }
  }
  mark_dirty(kDirtyPanel1);
}

bool single_trace_step_back(const SingleTrace& t) {
  TestCapture& c = capture_record;
  if (c.window_end <= 0) return false;
  scroll_trace_strip_right(trace_dc_wide, t.width);
  plot(t, before_window(t), 0x80, left_byte_column(t));
  --c.window_start;
  --c.window_end;
  return true;
}

bool single_trace_step_forward(const SingleTrace& t) {
  TestCapture& c = capture_record;
  if (c.window_end + 1 >= c.sample_count) return false;
  scroll_trace_strip(trace_dc_wide, t.width);
  plot(t, c.window_end + 1, kNewestBitMask, kNewestByteColumn);
  ++c.window_end;
  ++c.window_start;
  return true;
}

int run_single_capture_step(StepFrame& f, const SingleCaptureStep& s) {
  // A test file that fails its checks may still have been read over the capture:
  // the values the previous step left must survive it.
  const std::int16_t kept_gain = capture_record.gain, kept_baseline = capture_record.baseline,
                     kept_probe = capture_record.probe;
  const int found = read_test_capture(f.files, f.current);
  if (found == kNavFailed) return kNavFailed;

  int code;
  const std::int16_t reviewed_step = f.current;
  if (found == 0) {
    // The file stays on disk while it is reviewed: a kill or a failed write-back
    // must leave the old capture. Do Over is what deletes it (the frame does).
    code = s.review();
  } else {
    capture_record.gain = kept_gain;
    capture_record.baseline = kept_baseline;
    capture_record.probe = kept_probe;
    s.start_new_capture(f);
    code = s.live();
    if (s.after_live) s.after_live();
    if (code != 0) return code;
    code = s.review();
  }
  if (code == kNavNext || code == kNavExit || code == kNavPastLast || code == kNavBack || code == kNavView) {
    // A capture the picker moved to another step leaves its old step only once
    // it is safely written under the new one.
    if (write_test_capture(f.files, f.current) == 0 && found == 0 && f.current != reviewed_step)
      delete_test_capture(f.files, reviewed_step);
  }
  return code;
}
