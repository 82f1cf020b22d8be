/*
 * Draws the bar in two steps: the frame and the cleared inside go through the kit's calls with
 * unscaled coordinates, then the filled part goes straight into the back buffer.
 */
#include "archive/backup/progress_bar.h"

#include <algorithm>

#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"

namespace {

constexpr int kFrameLeft = 270;
constexpr int kFrameRight = 615;
constexpr int kInside = kFrameRight - kFrameLeft - 1;  // 344 columns

}  // namespace

void draw_progress_bar(int top, int percent, host::Colour fill, int frame_colour) {
  const int saved = line_colour;
  line_colour = frame_colour;
  draw_rectangle(kFrameLeft, top, kFrameRight, top + 30);
  line_colour = saved;
  fill_rect_colour(kFrameLeft + 1, top + 1, kFrameRight, top + 30, kColourBackground);
  // The width runs from the first inside column, its end not included.
  const int columns = std::clamp(percent, 0, 100) * kInside / 100;
  if (columns <= 0 || !back_buffer_dc) return;
  // This fill bypasses the kit, so it scales by itself. Percent 50 gives 50 * 344 / 100 = 172
  // columns, from x 271 up to but not including 443.
  const host::Rect r{(kFrameLeft + 1) * scale_x, static_cast<int>((top + 1) * scale_y),
                     (kFrameLeft + 1 + columns) * scale_x, static_cast<int>((top + 30) * scale_y)};
  back_buffer_dc->fill(r, fill);
  host::invalidate(r);
}
