/*
 * Paints a box one row per call into the shared row buffer. setup_box_record stores the painter
 * and a row counter in the record, and box_row picks that row's runs and finishes the record after
 * the last one.
 */
#include "pages/raster/box_painter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pages/raster/page_raster.h"

namespace {

constexpr int kBoxBorder = 9;  // rows at the top and bottom, columns at each side
constexpr std::array<BoxRun, 1> kSolidRow = {{{kInkCyan, kBoxWidth}}};
constexpr std::array<BoxRun, 3> kSideRow = {
    {{kInkCyan, kBoxBorder}, {kInkWhite, kBoxWidth - 2 * kBoxBorder}, {kInkCyan, kBoxBorder}}};

void box_row(DrawRecord& record, PageRender&, int) {
  auto& b = std::get<BoxDraw>(record.payload);
  int x = b.left;
  for (const BoxRun& run : box_row_runs(b.row)) {
    // Only the right edge is cut, so `left` must not be negative.
    const int n = std::min<int>(run.length, kRasterWidth - x);  // a box near the right edge is cut there
    if (n <= 0) break;
    std::memset(page_row_buffer.data() + x, run.colour, static_cast<std::size_t>(n));
    x += run.length;
  }
  // The box's own counter decides the end, not the page row.
  if (++b.row == kBoxHeight) record.state = kDrawFinished;
}

}  // namespace

std::span<const BoxRun> box_row_runs(int row) {
  if (row < kBoxBorder || row >= kBoxHeight - kBoxBorder) return kSolidRow;
  return kSideRow;
}

void setup_box_record(DrawRecord& record, int left, int top) {
  record.start_row = static_cast<std::int16_t>(top);
  record.state = kDrawWaiting;
  record.painter = box_row;
  record.payload = BoxDraw {left, 0};
}
