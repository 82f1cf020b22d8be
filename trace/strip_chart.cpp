/*
 * Turns 9-bit samples into vertical strokes one logical column wide and shifts finished columns
 * sideways, so a trace grows without being redrawn. plot_trace_column finds the x and draws the
 * baseline dot, then hands over to the plotter for the current scale; both plotters take their
 * stroke from segment_of. For a new sample at the right edge, scroll before plotting: the other
 * order would draw over the previous column and leave the edge blank. Callers think in logical
 * columns, and scale_x and scale_y turn these into device pixels.
 */
#include "trace/strip_chart.h"

#include <algorithm>
#include <cstdlib>

#include "kit/display.h"

namespace {

// Test this before using a row: sample_to_pixel keeps only the low 8 bits and would treat 256 as
// sample 0.
bool on_scale(int s) { return s < kSampleAbove; }

int column_device_left(int column) { return column * scale_x; }

// Fills whole logical columns first..last over the full height; the last column of
// a strip (295 or 591) takes the extra device pixel that a staircase step at scale
// 2 may reach.
void clear_columns(host::Surface& s, int first, int last) {
  if (last < first) return;
  int right = column_device_left(last + 1);
  // At scale 2 column 295 covers device pixels 590..591, but its last step is two pixels wide and
  // also reaches 592.
  if (scale_x > 1 && (last == kStripColumns - 1 || last == kWideColumns - 1)) ++right;
  s.fill({column_device_left(first), 0, right, s.height()}, pens.black_brush);
}

// Moves logical columns first..last by `delta` columns.
void move_columns(host::Surface& s, int first, int last, int delta) {
  if (last < first) return;
  // Source and destination overlap on one surface, so this relies on blit coping with overlapping
  // copies.
  s.blit(s, {column_device_left(first), 0, column_device_left(last + 1), s.height()}, column_device_left(first + delta),
         0);
}

// The segment of a column in rows 0..h - 1: its top and length (0: none).
struct Segment {
  int top = 0;
  int length = 0;
};

// s is the new sample, p the previous one, rs and rp their rows. An off-scale neighbour extends
// the stroke to its edge: with h 156, rs 77 and p below, rows 77..155 give length 79. Opposite
// sides fill the full height; the same side twice gives length 0.
Segment segment_of(int s, int p, int rs, int rp, int h) {
  if (on_scale(s) && on_scale(p)) return {std::min(rs, rp), std::abs(rs - rp) + 1};
  if (on_scale(s)) return p == kSampleBelow ? Segment {rs, h - rs} : Segment {0, rs + 1};
  if (on_scale(p)) return s == kSampleBelow ? Segment {rp, h - rp} : Segment {0, rp + 1};
  if (s == p) return {};
  return {0, h};
}

void plot_scale1(host::Surface& surface, int x, int s, int p) {
  constexpr int h = kStripRows;
  const int rs = on_scale(s) ? sample_to_pixel(s, 0) : 0;
  const int rp = on_scale(p) ? sample_to_pixel(p, 0) : 0;
  const Segment seg = segment_of(s, p, rs, rp, h);
  if (seg.length >= 1) {
    surface.fill({x, seg.top, x + 1, seg.top + seg.length}, pens.yellow);
    return;
  }
  if (s == kSampleBelow || (on_scale(s) && p == kSampleBelow))
    surface.set_pixel(x, h - 1, pens.red);
  else if (s == kSampleAbove)
    surface.set_pixel(x, 0, pens.red);
}

// At scale 2 the rows span 0..255 and the segment becomes a staircase over the
// column's device sub-columns, rising or falling from the previous sample to this.
void plot_scale2(host::Surface& surface, int x, int s, int p) {
  constexpr int h = 256;
  const int factor = scale_x;
  const double to_device = kStripRows * scale_y / 255.0;
  const int xd = x * factor;
  const int rs = on_scale(s) ? sample_to_pixel(s, 0) : 0;
  const int rp = on_scale(p) ? sample_to_pixel(p, 0) : 0;
  const Segment seg = segment_of(s, p, rs, rp, h);
  const int bottom_row = surface.height() - 1;
  // With both scales at 2, s 100 and p 200 give rows 155 and 55: top 55 and length 101 become
  // device top 67 and height 124, drawn as two falling steps of 62.
  if (seg.length >= 1) {
    const int top = static_cast<int>(seg.top * to_device);
    const double exact = seg.length * to_device;
    int height = static_cast<int>(exact);
    if (exact > height) ++height;
    if (on_scale(s) && on_scale(p) && rs == rp) {
      // A flat trace has no height to share out, so it becomes a bar three pixels high around its
      // row.
      surface.fill({xd, top - 1, xd + 2, top + 2}, pens.yellow);
    } else {
      // Each sub-column takes its share; the remainder goes one pixel at a time
      // to every k-th sub-column.
      const int share = height / factor;
      const int remainder = height % factor;
      // At factor 2 a height of 125 leaves remainder 1 and k 2, so the second sub-column takes 63
      // pixels and the first 62.
      const int k = remainder ? (factor + remainder - 1) / remainder : 0;
      // Falling (the new sample lower) starts at the top; rising starts at the bottom.
      const bool falling = !on_scale(s) ? s == kSampleBelow : !on_scale(p) ? p == kSampleAbove : rs > rp;
      int done = 0;
      for (int j = 0; j < factor; ++j) {
        const int step = share + (k && (j + 1) % k == 0 ? 1 : 0);
        const int y0 = falling ? top + done : top + height - done - step;
        surface.fill({xd + j, y0, xd + j + 2, y0 + step}, pens.yellow);
        done += step;
      }
    }
  }
  // Off-scale marks in the last two device columns.
  const int mark = !on_scale(s) ? s : !on_scale(p) ? p : 0;
  if (mark == kSampleBelow)
    surface.fill({xd + factor - 2, bottom_row, xd + factor, bottom_row + 1}, pens.red);
  else if (mark != 0)
    surface.fill({xd + factor - 2, 0, xd + factor, 1}, pens.red);
}

}  // namespace

int sample_to_pixel(int sample, int flag) {
  const int t = 255 - (sample & 0xFF);
  // Scales 0..255 to 0..155 with rounding: sample 128 gives t 127 and row 77.
  if (scale_x == 1 || flag) return (39 * t + 32) / 64;
  return t;
}

int trace_column_x(int byte_column, int bit_mask) {
  int shifts = 0;
  // Counts the places from the leftmost set bit to bit 7; an empty mask ends at once and acts like
  // 0x80.
  for (int m = bit_mask & 0xFF; m && !(m & 0x80); m <<= 1) ++shifts;
  return 8 * (byte_column - 1) + shifts;
}

void plot_trace_column(host::Surface* surface, int baseline_row, int sample, int previous, int bit_mask,
                       int byte_column) {
  if (!surface) return;
  const int x = trace_column_x(byte_column, bit_mask);
  const int s = sample & 0x1FF;
  const int p = previous & 0x1FF;
  if (baseline_row > 22) {
    // Undoes the 23 that get_baseline_row adds. The dot goes first, so the trace covers it where
    // they meet.
    const int row = baseline_row - 23;
    if (scale_x == 1)
      surface->set_pixel(x, row, pens.green);
    else
      surface->fill({x * scale_x, static_cast<int>(row * scale_y), (x + 1) * scale_x, static_cast<int>(row * scale_y) + 1},
                    pens.green);
  }
  if (scale_x == 1)
    plot_scale1(*surface, x, s, p);
  else
    plot_scale2(*surface, x, s, p);
}

void scroll_trace_strip(host::Surface* surface, int n) {
  if (!surface) return;
  if (n <= kStripColumns) {
    // For n 200, columns 97..295 move to 96..294, and the oldest visible column is overwritten.
    move_columns(*surface, kStripColumns + 1 - n, kStripColumns - 1, -1);
    clear_columns(*surface, kStripColumns - 1, kStripColumns - 1);
  } else {
    move_columns(*surface, 1, kWideColumns - 1, -1);
    clear_columns(*surface, kWideColumns - 1, kWideColumns - 1);
  }
}

void scroll_trace_strip_right(host::Surface* surface, int n) {
  if (!surface) return;
  n = std::min(n, kStripColumns);
  move_columns(*surface, kStripColumns - n, kStripColumns - 2, 1);
  clear_columns(*surface, kStripColumns - n, kStripColumns - n);
}

void clear_trace_strip(host::Surface* surface, int n) {
  if (!surface) return;
  if (n >= kStripColumns)
    clear_columns(*surface, 0, n - 1);
  else
    clear_columns(*surface, kStripColumns - n, kStripColumns - 1);
}

void scroll_trace_to_window(host::Surface* surface, int n, int window_x) {
  if (!surface) return;
  scroll_trace_strip(surface, n);
  if (!back_buffer_dc) return;
  // The visible part is the right end of the strip: n 200 shows columns 96..295.
  const int first = n >= kStripColumns ? 0 : kStripColumns - n;
  const int left = window_x * scale_x;
  const int top = static_cast<int>(kPanelTop * scale_y);
  const int width = n * scale_x;
  back_buffer_dc->blit(*surface, {first * scale_x, 0, first * scale_x + width, surface->height()}, left, top);
  present_rect(left, top, left + width, top + surface->height());
}

void restore_trace_panels(int flags) { restore_trace_panels_of_width(flags, panel_width(trace_panel2_units)); }

void restore_trace_panels_of_width(int flags, int visible_width) {
  if (!background_dc) return;
  const int n = std::min(visible_width, kStripColumns);
  const int w = n * scale_x;
  const int h = static_cast<int>(kStripRows * scale_y);
  const int top = static_cast<int>(kPanelTop * scale_y);
  // Narrow panels are right-aligned in the strip, matching the columns that scrolling and clearing
  // use.
  const int into = (kStripColumns - n) * scale_x;
  if ((flags & 1) && trace_dc_wide)
    trace_dc_wide->blit(*background_dc, {kPanel1Left * scale_x, top, kPanel1Left * scale_x + w, top + h}, into, 0);
  if ((flags & 2) && trace_dc_half)
    trace_dc_half->blit(*background_dc, {kPanel2Left * scale_x, top, kPanel2Left * scale_x + w, top + h}, into, 0);
}

void get_baseline_row(int baseline, int flags, int& out) {
  // Flag 1 forces rows 0..155 at both scales, because plot_trace_column applies scale_y itself.
  out = (flags & 0x04) ? sample_to_pixel(baseline, 1) + 23 : -1;
}
