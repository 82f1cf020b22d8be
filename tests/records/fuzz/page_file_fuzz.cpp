// libFuzzer target: any bytes are read as a page file without a read outside the
// image; a page the reader takes can always be written again and read back, and
// every vector it gives normalises into the page.
//
// Inputs shorter than a header are patches to a built page (3-byte offsets and a
// byte to store), so that the fuzzer reaches the offsets, counts and block chain
// at once rather than having to find the page mark first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/page_file.h"

namespace {

std::vector<std::uint8_t> base_page(bool spectral) {
  PageFile p;
  std::strcpy(p.header.name, "FUZZ");
  std::size_t used = 0;
  p.header.panels[0] = {150, 340, 0, 296, 40, kPanelSpectralLevels | kPanelEnvelopes, 10, 20, 0, 0};
  p.header.panels[0].label2 = static_cast<std::int16_t>(add_panel_label(p.header, used, "a label"));
  p.header.panels[1] = {1350, 340, 304, 296, 0, 0, -1, -1, 0, 0};
  for (int c = 0; c < 600; ++c) put_column_sample(p.header, c, c);
  p.header.pressures[0] = {900, 1200, kPressureBox, {'1', '2', '0', 0, 0}};
  add_page_text(p, 100, 300, 0x1C, "Right");
  add_page_text(p, 1300, 300, 0x01, "Left");
  PageGraphicItem g {};
  g.x = 1000;
  g.y = 700;
  std::strcpy(g.name, "legs.gph");
  g.mirror = 1;
  g.w = g.source_w = 300;
  g.h = g.source_h = 600;
  p.graphics.push_back(g);
  if (spectral) p.spectral.assign(kSpectralRasterSize, 7);
  p.vectors.push_back({100, 900, 2300, 900, 11, 216, 2388, 3138, 0x27, 0x00});
  p.vectors.push_back({500, 1000, 500, 2000, 11, 216, 2388, 3138, 0x16, 0x12});
  std::vector<std::uint8_t> image;
  page_image(p, image);
  return image;
}

void check(std::span<const std::uint8_t> bytes) {
  PageFile page;
  if (read_page_file(bytes, page) != kPageRead) return;
  for (const PageTextItem& t : page.texts) (void)page_item_string(page, t);
  for (int i = 0; i < kPagePanels; ++i) (void)page_panel_label(page, i, 1), (void)page_panel_label(page, i, 2);
  std::vector<std::uint8_t> image;
  if (page_image(page, image) != kPageWritten) std::abort();
  PageFile again;
  if (read_page_file(image, again) != kPageRead) std::abort();
  if (again.texts.size() != page.texts.size() || again.vectors.size() != page.vectors.size()) std::abort();
  for (PageVector v : page.vectors) {
    normalize_page_vector(v);
    if (v.x1 < 0 || v.x2 >= kPageWidth || v.y1 > v.y2 || v.y2 >= kPageHeight) std::abort();
    if ((v.style >> 4) < 1 || (v.style >> 4) > 5 || (v.style & 0x0F) > 7) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= kPageHeaderSize) {
    check({data, size});
    return 0;
  }
  static const std::vector<std::uint8_t> plain = base_page(false), with_raster = base_page(true);
  if (size == 0) return 0;
  std::vector<std::uint8_t> image = (data[0] & 1) ? with_raster : plain;
  // Optionally cut the image, then patch it.
  if (data[0] & 2) image.resize(image.size() * data[0] / 256);
  for (std::size_t i = 1; i + 4 <= size; i += 4) {
    const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % (image.size() + 1);
    if (at < image.size()) image[at] = data[i + 3];
  }
  // An exact-size copy, so that a read past the end is caught.
  std::vector<std::uint8_t> exact(image.begin(), image.end());
  exact.shrink_to_fit();
  check({exact.data(), exact.size()});
  return 0;
}
