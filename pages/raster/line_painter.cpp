/*
 * Turns a page vector into one-pixel line records and paints them row by row. add_page_vector
 * picks the class, offsets and widened clip box, and start_line_record steps each line to its
 * first visible row and stores the run state. line_painter then continues from that state on each
 * row, so rows must arrive in order and without gaps. All pixels go through paint_line_pixel,
 * which settles the colour where lines cross.
 */
#include "pages/raster/line_painter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "pages/raster/page_raster.h"

// Shifts of the parallel lines that make up a thick vector, indexed by line class and then line
// number. The first is the vector itself and the next ones fall around it, so a horizontal vector
// of thickness 3 covers rows -1 to 1. The sixth entry serves a diagonal of thickness 5, which gets
// one line more.
const std::array<std::array<LineOffset, 6>, 6> kLineOffsets = {{
    {{{0, 0}, {0, 1}, {0, -1}, {0, 2}, {0, -2}, {0, 0}}},       // H-right
    {{{0, 0}, {0, 1}, {0, -1}, {0, 2}, {0, -2}, {0, 0}}},       // H-left
    {{{0, 0}, {-1, 0}, {0, -1}, {-1, 1}, {1, -1}, {-2, 1}}},    // D-right
    {{{0, 0}, {-1, 0}, {0, 1}, {-1, -1}, {1, 1}, {-2, -1}}},    // D-left
    {{{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {0, 0}}},       // V-right
    {{{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {0, 0}}},       // V-left
}};

// One word per glyph row, with bit 23 as the leftmost column and bit 1 as the last; bit 0 is
// unused.
const std::array<std::array<std::uint32_t, kMarkerSize>, 9> kMarkerGlyphs = {{
    {// 1 circle
     0x00FE00, 0x03FF80, 0x0F83E0, 0x1E00F0, 0x380038, 0x300018, 0x70001C, 0x60000C,
     0xE0000E, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xE0000E, 0x60000C,
     0x70001C, 0x300018, 0x380038, 0x1E00F0, 0x0F83E0, 0x03FF80, 0x00FE00},
    {// 2 square
     0xFFFFFE, 0xFFFFFE, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006,
     0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006,
     0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xC00006, 0xFFFFFE, 0xFFFFFE},
    {// 3 triangle
     0x001000, 0x003800, 0x003800, 0x006C00, 0x006C00, 0x00C600, 0x018300, 0x018300,
     0x030180, 0x0300C0, 0x0600C0, 0x0C0060, 0x0C0060, 0x180030, 0x300018, 0x300018,
     0x60000C, 0x7FFFFC, 0xFFFFFE, 0x000000, 0x000000, 0x000000, 0x000000},
    {// 4 diamond
     0x001000, 0x003800, 0x007C00, 0x00EE00, 0x01C700, 0x038380, 0x0701C0, 0x0E00E0,
     0x1C0070, 0x380038, 0x70001C, 0xE0000E, 0x70001C, 0x380038, 0x1C0070, 0x0E00E0,
     0x0701C0, 0x038380, 0x01C700, 0x00EE00, 0x007C00, 0x003800, 0x001000},
    {// 5 diagonal cross
     0x60000C, 0xF0001E, 0xF8003E, 0x7C007C, 0x3E00F8, 0x1F01F0, 0x0F83E0, 0x07C7C0,
     0x03EF80, 0x01FF00, 0x00FE00, 0x007C00, 0x00FE00, 0x01FF00, 0x03EF80, 0x07C7C0,
     0x0F83E0, 0x1F01F0, 0x3E00F8, 0x7C007C, 0xF8003E, 0xF0001E, 0x60000C},
    {// 6 upright cross
     0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800,
     0x003800, 0x003800, 0xFFFFFE, 0xFFFFFE, 0xFFFFFE, 0x003800, 0x003800, 0x003800,
     0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800},
    {// 7 boxed cross
     0xE0000E, 0xF0001E, 0xF8003E, 0xFC007E, 0xFE00FE, 0xFF01FE, 0xEF83EE, 0xE7C7CE,
     0xE3EF8E, 0xE1FF0E, 0xE0FE0E, 0xE07C0E, 0xE0FE0E, 0xE1FF0E, 0xE3EF8E, 0xE7C7CE,
     0xEF83EE, 0xFF01FE, 0xFE00FE, 0xFC007E, 0xF8003E, 0xF0001E, 0xE0000E},
    {// 8 shield
     0x000000, 0x000000, 0x000000, 0x7FFFFC, 0x7FFFFC, 0x60000C, 0x60000C, 0x60000C,
     0x60000C, 0x60000C, 0x60000C, 0x60000C, 0x60000C, 0x70001C, 0x380038, 0x1C0070,
     0x0E00E0, 0x0701C0, 0x038380, 0x01C700, 0x00EE00, 0x007C00, 0x003800},
    {// 9 I-beam
     0x00FE00, 0x00FE00, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800,
     0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x003800,
     0x003800, 0x003800, 0x003800, 0x003800, 0x003800, 0x00FE00, 0x00FE00},
}};

namespace {

constexpr int kMarkerHalf = kMarkerSize / 2;  // 11: the glyph is centred on its point

// Paints the glyph row that falls on this page row, if there is one. Markers are limited by the
// raster's width only, not by the vector's clip box.
void paint_marker(int kind, int cx, int cy, int row, std::uint8_t colour) {
  const int glyph_row = row - (cy - kMarkerHalf);
  if (kind == 0 || glyph_row < 0 || glyph_row >= kMarkerSize) return;
  const std::uint32_t bits = kMarkerGlyphs[static_cast<std::size_t>(kind - 1)][static_cast<std::size_t>(glyph_row)];
  for (int k = 0; k < kMarkerSize; ++k)
    if (bits >> (23 - k) & 1) paint_line_pixel(cx - kMarkerHalf + k, colour);
}

bool within_limit(const LineDraw& l) { return l.direction > 0 ? l.x <= l.x_limit : l.x >= l.x_limit; }

// Paints `n` pixels at x onward, x moving with each, until x passes its limit.
void paint_run(LineDraw& l, int n) {
  for (; n > 0 && within_limit(l); --n) {
    paint_line_pixel(l.x, l.colour);
    l.x += l.direction;
  }
}

// Spreads the columns over the rows with an error count. For 10 columns in 4 rows, step is 2,
// remainder 2 and the error starts at 2, giving runs of 2, 3, 2 and 3 pixels.
void paint_line_row(LineDraw& l) {
  bool shortened = false;
  if (l.first_run > 0) {
    paint_run(l, l.first_run);
    l.first_run = 0;
    // A shortened run already includes the extra pixel, so below only the error is reduced.
    shortened = true;
  } else if (l.step == 0) {
    if (within_limit(l)) paint_line_pixel(l.x, l.colour);  // a steep line: one pixel, no move
  } else {
    paint_run(l, l.step);
  }
  if (l.error >= l.rows) {
    l.error -= l.rows;
    // On a steep line this repaints the pixel just set, which changes nothing in the same colour,
    // and moves x one column on.
    if (!shortened) paint_run(l, 1);
  }
  l.error += l.remainder;
}

void line_painter(DrawRecord& record, PageRender& render, int row) {
  auto& l = std::get<LineDraw>(record.payload);
  render.row_has_lines = true;
  // The record starts before its line to leave room for the start marker, so the early rows may
  // paint only marker pixels.
  if (row >= l.first_row && row <= l.last_row) paint_line_row(l);
  paint_marker(l.start_marker, l.start_x, l.start_y, row, l.colour);
  paint_marker(l.end_marker, l.end_x, l.end_y, row, l.colour);
  // A marker can reach 11 rows below its point, so the record may have to outlive the line itself.
  int done = l.last_row;
  if (l.start_marker) done = std::max(done, l.start_y + kMarkerHalf);
  if (l.end_marker) done = std::max(done, l.end_y + kMarkerHalf);
  if (row >= done) record.state = kDrawFinished;
}

}  // namespace

// Expects y1 <= y2. The limits are the slopes at 22.5 and 67.5 degrees: with dx 100, dy up to 41
// is horizontal, 42 to 240 diagonal and from 241 vertical. A single point has dx 0, fails dy < dx
// and counts as vertical, leftward.
LineClass classify_line(int x1, int y1, int x2, int y2) {
  const int dy = y2 - y1;
  const bool right = x1 < x2;
  const int dx = right ? x2 - x1 : x1 - x2;
  const int a = dx * 414 / 1000, b = dx * 2414 / 1000;
  if (dy < dx && dy <= a) return right ? kHRight : kHLeft;
  if (dy >= b) return right ? kVRight : kVLeft;
  return right ? kDRight : kDLeft;
}

// The thickness is in the upper four bits of the style. This is the most records a vector can
// need, as lines outside the clip box take none.
int vector_line_count(const PageVector& v) {
  const int thickness = v.style >> 4;
  const LineClass c = classify_line(v.x1, v.y1, v.x2, v.y2);
  return thickness >= 4 && (c == kDRight || c == kDLeft) ? thickness + 1 : thickness;
}

void paint_line_pixel(int x, std::uint8_t colour) {
  if (x < 0 || x >= kRasterWidth) return;
  std::uint8_t& p = page_row_buffer[static_cast<std::size_t>(x)];
  if (!(p & kLineMark)) {
    p = static_cast<std::uint8_t>(colour | kLineMark);
    return;
  }
  // The first line pixel replaces the background and sets the mark. A later one in another colour
  // turns the pixel black, and black stays, so crossing lines give the same result in either
  // order.
  const int was = p & 0x3F;
  if (was != colour && was != kInkBlack) p = kInkBlack | kLineMark;
}

// Expects y1 <= y2, which keeps `rows` at 1 or more for the divisions. Returns false, with the
// record untouched, when no row of the line is inside the clip box.
bool start_line_record(DrawRecord& record, int x1, int y1, int x2, int y2, const ClipBox& clip,
                       std::uint8_t colour, std::uint8_t start_marker, std::uint8_t end_marker) {
  if (y2 < clip.top || y1 > clip.bottom) return false;
  const bool right = x1 < x2;
  if (right ? (x2 < clip.left || x1 > clip.right) : (x1 < clip.left || x2 > clip.right)) return false;

  LineDraw l;
  l.direction = right ? 1 : -1;
  l.rows = y2 - y1 + 1;
  const int columns = std::abs(x2 - x1) + 1;
  l.step = columns / l.rows;
  l.remainder = columns % l.rows;
  l.error = l.remainder;
  l.x_limit = right ? std::min(x2, clip.right) : std::max(x2, clip.left);
  l.last_row = std::min(y2, clip.bottom);
  l.x = x1;

  int row = y1;
  const auto run = [&l] { return l.step + (l.error >= l.rows ? 1 : 0); };
  // Moves one row on without painting. It must match the stepping in paint_line_row, or a clipped
  // line would run along other pixels than the same line unclipped.
  const auto advance = [&] {
    l.x += l.direction * l.step;
    if (l.error >= l.rows) {
      l.error -= l.rows;
      l.x += l.direction;
    }
    l.error += l.remainder;
    ++row;
  };
  while (row < clip.top) advance();
  // Entering the clip box from the side: rows wholly outside it are passed, and
  // the first run is cut at the edge. A steep line (no whole column per row)
  // paints one pixel at x each row, so it is outside exactly while x is.
  if (right && l.x < clip.left) {
    if (l.step == 0) {
      while (row <= l.last_row && l.x < clip.left) advance();
    } else {
      while (row <= l.last_row && l.x + run() <= clip.left) advance();
      if (row <= l.last_row) {
        // The part of the run inside the box: x 8, a run of 5 and a left edge of 10 leave 3
        // pixels, 10 to 12.
        l.first_run = l.x + run() - clip.left;
        l.x = clip.left;
      }
    }
  } else if (!right && l.x > clip.right) {
    if (l.step == 0) {
      while (row <= l.last_row && l.x > clip.right) advance();
    } else {
      while (row <= l.last_row && clip.right <= l.x - run()) advance();
      if (row <= l.last_row) {
        // The mirror case: x 12, a run of 5 leftward and a right edge of 10 leave 3 pixels, 10
        // down to 8.
        l.first_run = run() - (l.x - clip.right);
        l.x = clip.right;
      }
    }
  }
  // The line left the box at the bottom before it came in from the side.
  if (row > l.last_row) return false;

  l.first_row = row;
  l.colour = colour;
  l.start_marker = start_marker;
  l.end_marker = end_marker;
  l.start_x = x1;
  l.start_y = y1;
  l.end_x = x2;
  l.end_y = y2;
  record.start_row = static_cast<std::int16_t>(row - kMarkerHalf);  // a start marker begins above the line
  record.state = kDrawWaiting;
  record.painter = line_painter;
  record.payload = l;
  return true;
}

void add_page_vector(PageRender& render, const PageVector& v) {
  const LineClass c = classify_line(v.x1, v.y1, v.x2, v.y2);
  const int lines = vector_line_count(v);
  // Matches the largest shift in kLineOffsets for that many lines, so the outer lines of a thick
  // vector along the clip edge are not cut off.
  const int widen = lines >= 4 ? 2 : lines >= 2 ? 1 : 0;
  const ClipBox clip {v.clip_left - widen, v.clip_top - widen, v.clip_right + widen, v.clip_bottom + widen};
  const std::uint8_t colour = page_colour_map[v.style & 0x07];
  std::uint8_t start_marker = v.markers >> 4, end_marker = v.markers & 0x0F;
  DrawList& list = render.lists[kLineList];
  for (int i = 0; i < lines; ++i) {
    const LineOffset o = kLineOffsets[c][static_cast<std::size_t>(i)];
    // Built outside the list first, so a line that is clipped away uses up no record.
    DrawRecord line;
    if (!start_line_record(line, v.x1 + o.dx, v.y1 + o.dy, v.x2 + o.dx, v.y2 + o.dy, clip, colour, start_marker,
                           end_marker))
      continue;
    // If the centre line is clipped away, the next line that is drawn takes the markers, still
    // with its own shift.
    start_marker = end_marker = 0;  // only the first line drawn carries them
    DrawRecord* record = add_draw_record(list);
    if (!record) return;
    *record = std::move(line);
  }
}
