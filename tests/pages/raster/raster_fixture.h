// Pages built in memory and rendered whole, read back by page coordinates.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "records/page_file.h"
#include "pages/raster/page_raster.h"

namespace rastertest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes image_of(const PageFile& page) {
  Bytes image;
  EXPECT_EQ(page_image(page, image), kPageWritten);
  return image;
}

// A raster, filled beforehand with a value no painter writes, so that a pixel the
// render did not put out shows.
struct Raster {
  static constexpr std::uint8_t kUntouched = 0xAA;
  Bytes bytes = Bytes(kRasterBytes, kUntouched);
  // Page coordinates: page row y is raster row 3149 - y.
  std::uint8_t at(int x, int y) const {
    return bytes[static_cast<std::size_t>(kRasterHeight - 1 - y) * kRasterWidth + static_cast<std::size_t>(x)];
  }
  // The first and last page rows in [from, to) whose pixel at x is not white; -1 when none.
  std::pair<int, int> rows_not_white(int x, int from = 0, int to = kRasterHeight) const {
    int first = -1, last = -1;
    for (int y = from; y < to; ++y)
      if (at(x, y) != kInkWhite) {
        if (first < 0) first = y;
        last = y;
      }
    return {first, last};
  }
};

// Renders the image from a buffer of exactly its size, so that the sanitizer
// build sees any read past its end.
inline int render_bytes(const Bytes& image, Raster& out, bool colour = true) {
  auto copy = std::make_unique<std::uint8_t[]>(image.size());
  if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
  return render_page(out.bytes.data(), copy.get(), static_cast<std::int32_t>(image.size()), colour ? 1 : 0);
}

inline int render(const PageFile& page, Raster& out, bool colour = true) { return render_bytes(image_of(page), out, colour); }

inline PagePanel panel(int x, int y, int first, int columns, int flags = 0, int baseline = 0, int mark1 = -1,
                       int mark2 = -1) {
  return {static_cast<std::int16_t>(x),     static_cast<std::int16_t>(y),     static_cast<std::int16_t>(first),
          static_cast<std::int16_t>(columns), static_cast<std::uint8_t>(baseline), static_cast<std::uint8_t>(flags),
          static_cast<std::int16_t>(mark1), static_cast<std::int16_t>(mark2), -1, -1};
}

// A vector in the whole drawing area; style = thickness << 4 | colour number.
inline PageVector vec(int x1, int y1, int x2, int y2, int style, int markers = 0, int left = 11, int top = 216,
                      int right = 2388, int bottom = 3138) {
  const auto s = [](int v) { return static_cast<std::int16_t>(v); };
  return {s(x1), s(y1), s(x2), s(y2), s(left), s(top), s(right), s(bottom), static_cast<std::uint8_t>(style),
          static_cast<std::uint8_t>(markers)};
}

// Sample bytes of a panel's columns, all one value.
inline void fill_columns(PageHeader& h, int first, int count, int value) {
  for (int c = first; c < first + count; ++c) put_column_sample(h, c, value);
}

}  // namespace rastertest
