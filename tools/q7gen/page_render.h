// A page file rendered at printer resolution, cut to a region, as a palette image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/indexed_png.h"

namespace q7gen {

// A region of the page in pixels, right and bottom exclusive.
struct PageCrop {
  int left = 0, top = 0, right = 2400, bottom = 3150;
};

// Renders the page (colour or monochrome) and keeps the crop of it, rows top-down,
// with the page palette. Returns the render's code (0 done); a crop outside the
// page is cut to it.
int render_page_indexed(std::span<const std::uint8_t> image, bool colour, const PageCrop& crop,
                        host::IndexedImage& out);

// Writes the page's PostScript form (colour or monochrome) to a host path,
// through the instrument root's C:\TEMP\ as the program writes it. Returns the
// render's code.
int render_page_postscript(std::span<const std::uint8_t> image, bool colour, const std::string& host_path);

}  // namespace q7gen
