// libFuzzer target: any bytes are a page image for render_page. It reads nothing
// outside the image, writes nothing outside the raster, refuses with the raster
// untouched, and a page it draws holds palette indices only (no line mark left).
//
// Inputs shorter than a header are patches to a built page with every kind of
// record (3-byte offsets and a byte to store), so that the fuzzer reaches the
// offsets, counts, panels and the block chain at once; longer inputs (the golden
// pages among the seeds) are pages themselves. The last byte's low bit picks
// monochrome.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "records/page_file.h"
#include "pages/raster/page_raster.h"

namespace {

constexpr std::uint8_t kUntouched = 0xAA;

std::vector<std::uint8_t> base_page() {
  PageFile p;
  std::size_t used = 0;
  p.header.panels[0] = {150, 340, 0, 200, 40, kPanelSpectralLevels | kPanelEnvelopes | kPanelWaveOverSpectrum | kPanelBaseline, 10, 20, 0, 0};
  p.header.panels[0].label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, "a label"));
  p.header.panels[1] = {1350, 340, 200, 300, 128, kPanelBaseline, 30, 299, 0, 0};
  p.header.panels[2] = {2000, 1000, 504, 2456, 0, kPanelPlain, -1, 2000, 0, 0};
  for (int c = 0; c < kPageColumns; ++c) put_column_sample(p.header, c, (c * 7) % 300);
  p.header.pressures[0] = {900, 1200, kPressureBox, {'1', '2', '0', 0, 0}};
  p.header.pressures[1] = {2399, 3149, kPressureBox, {'9', 0, 0, 0, 0}};
  add_page_text(p, 100, 300, 0x1C, "Right");
  PageGraphicItem g {};
  g.x = 1000;
  g.y = 700;
  std::strcpy(g.name, "legs.gph");
  g.w = g.source_w = 300;
  g.h = g.source_h = 600;
  p.graphics.push_back(g);
  p.spectral.assign(kSpectralRasterSize, 0);
  for (std::size_t i = 0; i < p.spectral.size(); ++i) p.spectral[i] = static_cast<std::uint8_t>(i * 13);
  p.vectors.push_back({100, 900, 2300, 950, 11, 216, 2388, 3138, 0x27, 0x12});
  p.vectors.push_back({500, 1000, 400, 2000, 300, 216, 450, 3138, 0x56, 0x93});
  p.vectors.push_back({2388, 3000, 2380, 3138, 11, 216, 2388, 3138, 0x47, 0x78});
  std::vector<std::uint8_t> image;
  page_image(p, image);
  return image;
}

void check(const std::uint8_t* data, std::size_t size, bool colour) {
  static const auto raster = std::make_unique<std::uint8_t[]>(kRasterBytes);
  static const auto untouched = [] {
    auto bytes = std::make_unique<std::uint8_t[]>(kRasterBytes);
    std::memset(bytes.get(), kUntouched, kRasterBytes);
    return bytes;
  }();
  std::memcpy(raster.get(), untouched.get(), kRasterBytes);
  const int code = render_page(raster.get(), data, static_cast<std::int32_t>(size), colour ? 1 : 0);
  if (code == kRenderShort || code == kRenderRefused) {
    if (std::memcmp(raster.get(), untouched.get(), kRasterBytes) != 0) std::abort();
    return;
  }
  if (code != kRenderDone) std::abort();
  // Eight pixels at a time: no value 64 or above (the line mark, or a write that
  // missed the row).
  std::uint64_t high = 0;
  const std::uint8_t* end = raster.get() + kRasterBytes;
  for (const std::uint8_t* p = raster.get(); p != end; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  if (high & 0xC0C0C0C0C0C0C0C0ULL) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= kPageHeaderSize) {
    check(data, size, !(data[size - 1] & 1));
    return 0;
  }
  static const std::vector<std::uint8_t> base = base_page();
  if (size == 0) return 0;
  std::vector<std::uint8_t> image = base;
  if (data[0] & 2) image.resize(image.size() * data[0] / 256);
  for (std::size_t i = 1; i + 4 <= size; i += 4) {
    const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % (image.size() + 1);
    if (at < image.size()) image[at] = data[i + 3];
  }
  // An exact-size copy, so that a read past the end is caught.
  auto exact = std::make_unique<std::uint8_t[]>(image.size());
  if (!image.empty()) std::memcpy(exact.get(), image.data(), image.size());
  check(exact.get(), image.size(), !(data[0] & 1));
  return 0;
}
