// The dual screens' frame and trace panels: the site on the status line, both
// strips, the captures' windows drawn from their left edges, the margins of
// panels narrower than the strip, and the gain scales.
#include <algorithm>
#include <string>

#include "kit/display.h"
#include "kit/draw.h"
#include "steps/dual/dual_step.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

namespace {

constexpr int kMarginLineColour = 11;

std::string_view right_site(const DualStep& d) {
  const char* site = reinterpret_cast<const char*>(dual_record(d, kRightSide).bytes + 8);
  // The view points into the record and is good only while that record stands. The field's 24
  // bytes may have no terminator, so the scan stops there.
  std::size_t n = 0;
  while (n < 24 && site[n]) ++n;
  return {site, n};
}

// A side's window from its left edge: the panel's width of samples ending at the
// window end. Negative indices are never read; their columns stay empty.
void plot_window(const DualStep& d, int side) {
  const TestCapture& c = dual_capture(side);
  const int width = dual_panel_width(side);
  // The clamp keeps the reads inside channel1 whatever count the capture carries.
  const int count = std::min<int>(c.sample_count, kCaptureSamples);
  // The window is set against the strip's right end: a width of 160 starts at byte 18 and fills 20
  // bytes, 18 to 37.
  int byte_column = 38 - width / 8;
  int mask = 0x80;
  // With the window end at 99 and a width of 160, i runs from -60 to 99: the first 60 columns stay
  // empty and sample 0 lands in column 60, counted from 0.
  for (int i = c.window_end - width + 1; i <= c.window_end; ++i) {
    if (i >= 0 && i < count) {
      plot_trace_column(dual_surface(side), d.baseline_row[static_cast<std::size_t>(side)], c.channel1[i],
                        c.channel1[i > 0 ? i - 1 : 0], mask, byte_column);
    }
    // Moves on for empty columns too, or the samples after them would shift left. Past 0x01 the
    // mask starts again at 0x80 in the next byte.
    mask >>= 1;
    if (mask == 0) {
      mask = 0x80;
      ++byte_column;
    }
  }
}

}  // namespace

void draw_dual_step_screen(DualStep& d, ButtonDef* table) {
  set_colors(0x0C10);  // fill: the background; text: colour 12
  clear_screen();
  get_stopwatch().ops.set_offset(d.program->stopwatch_offset);
  clear_trace_strip(trace_dc_wide, dual_panel_width(kRightSide));
  clear_trace_strip(trace_dc_half, dual_panel_width(kLeftSide));
  mark_dirty(kDirtyPanel1);
  mark_dirty(kDirtyPanel2);
  set_text_style(3, 4, 2);
  set_text_justify(7, 6);
  draw_status_text(right_site(d));
  draw_buttons(table);
  draw_dual_gain_scales(d, kBothSides);
  // The pane rows are indices into the live table, so any other table leaves before the loop reads
  // them.
  if (table != d.program->live_table) return;
  for (int side : {kRightSide, kLeftSide}) {
    const ButtonDef& pane = table[d.program->rows.pane[static_cast<std::size_t>(side)]];
    if (d.frozen[static_cast<std::size_t>(side)] && pane.state == kButtonGreyed)
      mark_dirty(side == kRightSide ? kDirtyPanel1 : kDirtyPanel2);
  }
}

void draw_dual_panel_margin(int side) {
  const int width = dual_panel_width(side);
  if (width >= kStripColumns) return;
  const int left = dual_panel_left(side) + width;
  const int right = dual_panel_left(side) + kStripColumns - 1;
  fill_rect_colour(left, kPanelTop, right + 1, kPanelTop + kStripRows, kColourBackground);
  const int saved = line_colour;
  line_colour = kMarginLineColour;
  draw_line(left + 1, kPanelTop - 2, left + 1, kPanelTop + kStripRows + 1);
  line_colour = saved;
  // Given in screen pixels, not logical ones; the two extra rows above and below the strip take in
  // the ends of the line.
  present_rect(left * scale_x, static_cast<int>((kPanelTop - 2) * scale_y), (right + 1) * scale_x,
               static_cast<int>((kPanelTop + kStripRows + 2) * scale_y));
}

void draw_dual_gain_scales(DualStep& d, std::uint16_t sides) {
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    const LogicalPoint at = d.program->gain_scale[static_cast<std::size_t>(side)];
    draw_gain_scale(dual_capture(side).gain, 0, at.x, at.y);
  }
}

void draw_dual_traces(DualStep& d) {
  if (d.program->reset_readouts) d.program->reset_readouts(d);
  for (int side : {kRightSide, kLeftSide}) {
    const TestCapture& c = dual_capture(side);
    const int width = dual_panel_width(side);
    if (c.flags & kCaptureNoResult) {
      restore_trace_panels_of_width(side_bit(side), width);
    } else {
      clear_trace_strip(dual_surface(side), width);
      // Settled before plot_window, which places each sample from the stored row.
      get_baseline_row(c.baseline, record_u8(d, side, d.program->fields.baseline_flags),
                       d.baseline_row[static_cast<std::size_t>(side)]);
      plot_window(d, side);
    }
    finish_dual_panel(d, side);
  }
  draw_dual_gain_scales(d, kBothSides);
}
