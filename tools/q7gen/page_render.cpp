/*
 * Renders a page file's bytes into a palette image in memory or a PostScript file on the host.
 * Both paths cap the length at INT32_MAX and go through render_page: the image path hands it a
 * raster and crops the result, while the PostScript path passes a null raster. The PostScript
 * output name travels in the shared page_row_buffer, so that must be filled before the call.
 */
#include "tools/q7gen/page_render.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "pages/raster/page_raster.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace q7gen {

int render_page_indexed(std::span<const std::uint8_t> image, bool colour, const PageCrop& crop,
                        host::IndexedImage& out) {
  std::vector<std::uint8_t> raster(kRasterBytes, kInkWhite);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(image.size(), INT32_MAX));
  const int code = render_page(raster.data(), image.data(), length, colour ? 1 : 0);
  if (code != kRenderDone) return code;
  // Right is clamped against the already clamped left, so a reversed crop such as left 300, right
  // 100 becomes 300 to 300: width 0, not a negative size.
  const int left = std::clamp(crop.left, 0, kRasterWidth), right = std::clamp(crop.right, left, kRasterWidth);
  const int top = std::clamp(crop.top, 0, kRasterHeight), bottom = std::clamp(crop.bottom, top, kRasterHeight);
  out.width = right - left;
  out.height = bottom - top;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // The raster is bottom-up: page row y is raster row 3149 - y.
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = raster.data() + static_cast<std::size_t>(kRasterHeight - 1 - y) * kRasterWidth;
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(out.width), row + left,
                static_cast<std::size_t>(out.width));
  }
  out.palette_rgb.clear();
  for (const PaletteEntry& e : page_palette) out.palette_rgb.insert(out.palette_rgb.end(), {e.red, e.green, e.blue});
  return kRenderDone;
}

int render_page_postscript(std::span<const std::uint8_t> image, bool colour, const std::string& host_path) {
  host::make_dirs(host::host_path("C:\\TEMP"));
  const std::string dos = "C:\\TEMP\\Q7GEN" + std::to_string(::getpid()) + ".PS";
  // Zeroing first leaves a terminator after the copied name.
  page_row_buffer.fill(0);
  std::memcpy(page_row_buffer.data(), dos.data(), dos.size());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(image.size(), INT32_MAX));
  const int code = render_page(nullptr, image.data(), length, colour ? 1 : 0);
  if (code != kRenderDone) return code;
  std::error_code ec;
  std::filesystem::copy_file(host::host_path(dos), host_path, std::filesystem::copy_options::overwrite_existing, ec);
  // The temporary goes even when the copy failed; ec keeps that failure for the return.
  host::remove_file(host::host_path(dos));
  return ec ? kRenderNoOutput : kRenderDone;
}

}  // namespace q7gen
