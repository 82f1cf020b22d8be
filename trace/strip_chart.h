// The strip chart of the live and review screens: each sample adds one column at
// the right edge of a trace panel while the older columns move left, and a review
// scrolls the stored samples back and forth a column at a time. Works on the
// trace surfaces of the display (trace_dc_wide, 592 columns; trace_dc_half, 296);
// every drawing is clipped to its surface.
#pragma once

#include "platform/surface.h"

// Strip geometry in logical pixels.
inline constexpr int kStripColumns = 296;   // one panel's strip
inline constexpr int kWideColumns = 592;    // one trace across both panels
inline constexpr int kStripRows = 156;
inline constexpr int kPanelTop = 46;
inline constexpr int kPanel1Left = 8;
inline constexpr int kPanel2Left = 336;

// Sample values on the strip scale: 0..255 (255 at the top), 256 above the top,
// 257 below the bottom or a gap. Only the low 9 bits are looked at.
inline constexpr int kSampleAbove = 256;
inline constexpr int kSampleBelow = 257;

// The live screens plot the newest sample at byte column 37, bit mask 1 (x 295).
inline constexpr int kNewestByteColumn = 37;
inline constexpr int kNewestBitMask = 0x01;

// Visible width of a panel of `units` 16-pixel units.
constexpr int panel_width(int units) { return 16 * units + 8; }

// Row of a sample: 0..155 at horizontal scale 1 or with `flag`, else 0..255.
int sample_to_pixel(int sample, int flag);

// x of a byte column and bit mask: mask 0x80 is 8c - 8, mask 1 is 8c - 1.
int trace_column_x(int byte_column, int bit_mask);

// One column: the segment from the previous sample's row to this one's in the
// trace pen, off-scale marks in the clip pen, the baseline dot in the baseline
// pen when the baseline row is above 22.
void plot_trace_column(host::Surface* surface, int baseline_row, int sample, int previous, int bit_mask,
                       int byte_column);

// Visible width n up to 296: columns 297 - n..295 move one left and 295 is cleared;
// above 296 the whole 592 columns move and 591 is cleared.
void scroll_trace_strip(host::Surface* surface, int visible_width);
// Columns 296 - n..294 move one right and 296 - n is cleared.
void scroll_trace_strip_right(host::Surface* surface, int visible_width);
// Clears the visible columns (0..n - 1 for n of 296 or more), full height.
void clear_trace_strip(host::Surface* surface, int visible_width);
// Scrolls, then copies the visible columns straight to the window at (x, 46), so a
// live trace shows without waiting for the repaint of the panels.
void scroll_trace_to_window(host::Surface* surface, int visible_width, int window_x);
// The background picture under the panels into the surfaces: bit 0 the first panel
// into the wide surface, bit 1 the second into the right-hand one.
void restore_trace_panels(int flags);
// The same for panels of another visible width (the two sides of a pair can differ).
void restore_trace_panels_of_width(int flags, int visible_width);

// out := the baseline's row + 23 when bit 2 of the group flags is set, else -1.
void get_baseline_row(int baseline, int setting_flags, int& out);
