// Lines and their end markers: a vector of thickness t becomes t one-pixel lines
// (one more for a thick diagonal), each drawn row by row in run slices.
#pragma once

#include <array>
#include <cstdint>

#include "pages/raster/draw_records.h"

enum LineClass : std::uint8_t { kHRight, kHLeft, kDRight, kDLeft, kVRight, kVLeft };

// The class of a line with y1 <= y2: horizontal within 22.5 degrees, vertical
// beyond 67.5, diagonal between; a single point or a vertical line is V-left.
LineClass classify_line(int x1, int y1, int x2, int y2);

// The one-pixel lines a normalised vector gives: its thickness, one more for a
// diagonal of thickness 4 or 5.
int vector_line_count(const PageVector& v);

struct LineOffset {
  std::int8_t dx, dy;
};
// Offsets of lines 1..6 of a thick vector by class; line 6 exists only for diagonals.
extern const std::array<std::array<LineOffset, 6>, 6> kLineOffsets;

// The nine 23 x 23 marker glyphs, one word per row from the top, columns in bits
// 23 (leftmost) .. 1.
inline constexpr int kMarkerSize = 23;
extern const std::array<std::array<std::uint32_t, kMarkerSize>, 9> kMarkerGlyphs;

struct ClipBox {
  int left, top, right, bottom;
};

// Builds the line records of a normalised vector into the line list: the clip
// box widened for thick vectors, the markers on the first line that is drawn.
void add_page_vector(PageRender& render, const PageVector& v);

// Sets up one one-pixel line from (x1, y1) to (x2, y2), y1 <= y2, within `clip`.
// False when nothing of it lies in the clip box (the record is left unused).
bool start_line_record(DrawRecord& record, int x1, int y1, int x2, int y2, const ClipBox& clip,
                       std::uint8_t colour, std::uint8_t start_marker, std::uint8_t end_marker);

// The pixel rule of lines and markers: an unmarked pixel takes the colour and the
// line mark; a marked one of another colour (not black) becomes black.
void paint_line_pixel(int x, std::uint8_t colour);
