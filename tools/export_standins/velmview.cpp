// The viewer VELMVIEW: `VELMVIEW <page file>` reads a page with the instrument's
// own page reader, renders it and writes <page file>.png beside it. Each run
// appends its arguments to velmview.log beside the program, one "arg" line each
// after a "run" line, so that a caller's quoting can be checked. Exits 0, 1 for a
// page it cannot read or render, 2 without exactly one argument; VELMVIEW_EXIT
// (a number) replaces the exit code, to stand for a viewer that fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "pages/raster/page_raster.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/indexed_png.h"
#include "app/builtin_files.h"

namespace {

void log_arguments(int argc, char** argv) {
  std::string text = "run\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  const std::string folder = host::program_folder();
  host::append_file((folder.empty() ? std::string(".") : folder) + "/velmview.log",
                    std::vector<std::uint8_t>(text.begin(), text.end()));
}

int view(const std::string& path) {
  const auto image = host::read_file(path, 64u << 20);
  if (!image) return 1;
  PageFile page;
  if (read_page_file(*image, page) != kPageRead) return 1;
  set_file_resources(builtin_files());
  std::vector<std::uint8_t> raster(kRasterBytes, kInkWhite);
  if (render_page(raster.data(), image->data(), static_cast<std::int32_t>(image->size()), 1) != kRenderDone) return 1;
  host::IndexedImage png;
  png.width = kRasterWidth;
  png.height = kRasterHeight;
  png.pixels.resize(raster.size());
  // The raster is bottom-up.
  for (int y = 0; y < kRasterHeight; ++y)
    std::copy_n(raster.begin() + static_cast<std::ptrdiff_t>(kRasterHeight - 1 - y) * kRasterWidth, kRasterWidth,
                png.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kRasterWidth);
  for (const PaletteEntry& p : page_palette) png.palette_rgb.insert(png.palette_rgb.end(), {p.red, p.green, p.blue});
  return host::save_indexed_png(path + ".png", png) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  log_arguments(argc, argv);
  const int code = argc == 2 ? view(argv[1]) : 2;
  if (const char* forced = std::getenv("VELMVIEW_EXIT"); forced && *forced) return std::atoi(forced);
  return code;
}
