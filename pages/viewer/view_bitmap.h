// The viewer's shrunken pages: 24-bit bottom-up bitmaps made from the 8-bit page
// raster with an integer box filter over the page palette.
#pragma once

#include <cstdint>
#include <vector>

struct ViewBitmap {
  int width = 0;
  int height = 0;
  int stride = 0;                  // bytes a row: 3 x width, rounded up to a multiple of 4
  std::vector<std::uint8_t> bgr;   // blue, green, red; row 0 is the bottom of the page
  bool empty() const { return width <= 0 || height <= 0 || bgr.empty(); }
  // A pixel as 0x00RRGGBB, by row from the top.
  std::uint32_t pixel(int x, int row_from_top) const;
};

// The height of a view bitmap of width w: w x 3150 / 2400, one more when the
// remainder is at least half of 2400.
int view_height_for_width(int width);
// The page-fit bitmap's width for a viewing area of that height.
int view_width_for_height(int height);

// Shrinks the 2400 x 3150 bottom-up raster to width x height: each view pixel the
// integer mean of the palette colours of its box of page pixels (0 for an empty
// box). An empty bitmap when the memory cannot be had.
ViewBitmap make_view_bitmap(const std::uint8_t* raster, int width, int height);
