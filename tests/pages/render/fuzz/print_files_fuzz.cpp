// Graphic files and printer fonts are read from C:\GRAPHIC\, where anything may
// lie: the input is a .gph image and a font, painted through graphic items and
// text records whose windows, mirror modes and styles come from its first bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records/page_file.h"
#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"

namespace {

std::int16_t word(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 24;
  if (size < kHead) return 0;
  const std::uint8_t* head = data;
  const std::size_t split = kHead + std::min<std::size_t>(word(head + 22) & 0x7FFF, size - kHead);
  const std::vector<std::uint8_t> gph(data + kHead, data + split), font(data + split, data + size);
  const FileResource files[] = {{"f.gph", gph}, {"hdrlogo.gph", gph}, {"cournor.fnt", font}, {"compbld.fnt", font}};
  set_file_resources(files);

  PageFile page;
  for (int i = 0; i < 3; ++i) {
    PageGraphicItem g {};
    g.x = word(head + 2 * i);
    g.y = static_cast<std::int16_t>(word(head + 6 + 2 * i) % 3300);
    std::strcpy(g.name, "f.gph");
    g.mirror = static_cast<std::uint8_t>(head[12 + i] % 3);
    g.mirror_gap = static_cast<std::int16_t>(head[15 + i]);
    g.source_x = static_cast<std::int16_t>(head[18] * (i + 1));
    g.source_y = static_cast<std::int16_t>(head[19] * i);
    g.source_w = g.w = static_cast<std::int16_t>(word(head + 2 * i) & 0x0FFF);
    g.source_h = g.h = static_cast<std::int16_t>(head[20] * 4 + i);
    page.graphics.push_back(g);
  }
  // Every character code, in a size and style from the input, and underlined.
  char text[225];
  for (int c = 32; c < 256; ++c) text[c - 32] = static_cast<char>(c);
  text[224] = '\0';
  add_page_text(page, static_cast<std::int16_t>(head[21] * 9), 600, static_cast<std::uint8_t>(head[21] & 0x7F), text);
  add_page_text(page, 2300, 700, 0x5C, "\x01W\x02W\x07W");

  std::vector<std::uint8_t> image;
  if (page_image(page, image) != kPageWritten) return 0;
  static std::vector<std::uint8_t> raster(kRasterBytes);
  render_page(raster.data(), image.data(), static_cast<std::int32_t>(image.size()), head[20] & 1);
  set_file_resources({});
  return 0;
}
