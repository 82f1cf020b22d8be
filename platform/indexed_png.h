// Palette images (one byte per pixel, an index into up to 256 RGB entries) as
// 8-bit indexed PNG files: pages rendered at printer resolution are written and
// compared this way, by index rather than by colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;        // width x height, rows top-down
  std::vector<std::uint8_t> palette_rgb;   // 3 bytes an entry, at most 256 entries
};

// Writes the image through an atomic replace: 0, or an errno (EINVAL for an image
// whose sizes do not agree).
int save_indexed_png(const std::string& host_path, const IndexedImage& image);

// Reads an 8-bit (or smaller) palette PNG; false for a file that is not one.
bool load_indexed_png(const std::string& host_path, IndexedImage& out);

}  // namespace host
