/*
 * Averages the page raster down to a smaller bitmap. Both hold the bottom row first, so rows are
 * produced in order without turning the image over, and ViewBitmap::pixel does the flip for
 * callers that count from the top. The two size functions keep the page's proportions, one
 * rounding to nearest and the other cutting the fraction off.
 */
#include "pages/viewer/view_bitmap.h"

#include <new>

#include "pages/raster/page_raster.h"

std::uint32_t ViewBitmap::pixel(int x, int row_from_top) const {
  if (x < 0 || x >= width || row_from_top < 0 || row_from_top >= height) return 0;
  const std::uint8_t* p = bgr.data() + static_cast<std::size_t>(height - 1 - row_from_top) * static_cast<std::size_t>(stride) +
                          static_cast<std::size_t>(x) * 3;
  return std::uint32_t {p[2]} << 16 | std::uint32_t {p[1]} << 8 | p[0];
}

int view_height_for_width(int width) {
  const int h = width * kRasterHeight / kRasterWidth;
  // Width 1000 gives 3150000 / 2400 = 1312 with 1200 left over, which rounds up to 1313.
  return width * kRasterHeight % kRasterWidth >= kRasterWidth / 2 ? h + 1 : h;
}

int view_width_for_height(int height) { return height * kRasterWidth / kRasterHeight; }

ViewBitmap make_view_bitmap(const std::uint8_t* raster, int width, int height) {
  ViewBitmap v;
  if (!raster || width <= 0 || height <= 0) return v;
  v.width = width;
  v.height = height;
  v.stride = (3 * width + 3) / 4 * 4;
  try {
    v.bgr.assign(static_cast<std::size_t>(v.stride) * static_cast<std::size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  // The view column of each page column; columns past the last box belong to none.
  std::vector<int> column_of(kRasterWidth, -1);
  std::vector<int> box_width(static_cast<std::size_t>(width));
  for (int j = 0, from = 0; j < width; ++j) {
    // Each edge is worked out from the full width, so rounding does not add up and the last box
    // ends at 2400. At width 1000 the first edges are 2, 4 and 7, giving boxes 2, 2 and 3 wide.
    const int to = (j + 1) * kRasterWidth / width;
    for (int x = from; x < to; ++x) column_of[static_cast<std::size_t>(x)] = j;
    box_width[static_cast<std::size_t>(j)] = to - from;
    from = std::max(from, to);
  }
  // 32 bits are enough even for a view of one pixel: 2400 * 3150 * 255 is about 1.93 billion.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
  for (int i = 0, from = 0; i < height; ++i) {
    const int to = (i + 1) * kRasterHeight / height;
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = from; y < to; ++y) {
      const std::uint8_t* row = raster + static_cast<std::size_t>(y) * kRasterWidth;
      for (int x = 0; x < kRasterWidth; ++x) {
        const int j = column_of[static_cast<std::size_t>(x)];
        if (j < 0) continue;
        const PaletteEntry& e = page_palette[row[x] < kPaletteSize ? row[x] : 0];
        std::uint32_t* s = sums.data() + static_cast<std::size_t>(j) * 3;
        s[0] += e.red;
        s[1] += e.green;
        s[2] += e.blue;
      }
    }
    const int rows = to - from;
    std::uint8_t* out = v.bgr.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(v.stride);
    for (int j = 0; j < width; ++j) {
      // n is 0 where the view is larger than the raster and a box holds no pixels; the tests below
      // then avoid dividing by it.
      const std::uint32_t n = static_cast<std::uint32_t>(rows * box_width[static_cast<std::size_t>(j)]);
      const std::uint32_t* s = sums.data() + static_cast<std::size_t>(j) * 3;
      out[3 * j + 0] = static_cast<std::uint8_t>(n ? s[2] / n : 0);
      out[3 * j + 1] = static_cast<std::uint8_t>(n ? s[1] / n : 0);
      out[3 * j + 2] = static_cast<std::uint8_t>(n ? s[0] / n : 0);
    }
    from = std::max(from, to);
  }
  return v;
}
