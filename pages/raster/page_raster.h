// The page rasterizer: one page file image becomes an 8-bit raster of 2400 x 3150
// pixels (300 dots per inch) or a PostScript page, produced row by row from the
// top through one 2400-byte row buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "records/page_file.h"

inline constexpr int kRasterWidth = kPageWidth;    // 2400
inline constexpr int kRasterHeight = kPageHeight;  // 3150
inline constexpr std::size_t kRasterBytes = static_cast<std::size_t>(kRasterWidth) * kRasterHeight;

// Results of render_page.
enum RenderResult : std::uint16_t {
  kRenderDone = 0,
  kRenderShort = 3,      // the image is shorter than a page header
  kRenderRefused = 104,  // parse_page_image refused the page
  kRenderNoOutput = 105, // PostScript only: an output file cannot be created
};

// Renders a page file image. `raster` is the 2400 x 3150 bytes of a bottom-up
// 8-bit bitmap (page row 0 goes to the last 2400 bytes), or null for PostScript
// output; `colour` is non-zero for colour, 0 for monochrome. A refused page leaves
// the raster as it was.
std::uint16_t render_page(std::uint8_t* raster, const std::uint8_t* image, std::int32_t length, int colour);

struct PaletteEntry {
  std::uint8_t red, green, blue;
};
inline constexpr int kPaletteSize = 40;

// Palette indices of the raster.
enum : std::uint8_t {
  kInkBlack = 0,
  kInkBlue = 1,    // panel grid and spectral frame
  kInkGreen = 2,   // spectral baseline
  kInkCyan = 3,    // pressure boxes
  kInkRed = 4,     // overflow marks
  kInkWhite = 7,   // the page
  kGreyLevels = 8,     // 8..23: grey spectral levels 0..15
  kColourLevels = 24,  // 24..39: colour spectral levels 0..15
};

extern const std::array<PaletteEntry, kPaletteSize> page_palette;

// Colour numbers of the page file (0 white, 1 cyan, 2 magenta, 3 blue, 4 yellow,
// 5 green, 6 red, 7 black) as palette indices.
inline constexpr std::array<std::uint8_t, 8> page_colour_map = {7, 3, 5, 1, 6, 2, 4, 0};

// The palette index a monochrome raster keeps for each value: colours become
// black, greys stay, colour spectral levels become the matching grey.
std::uint8_t monochrome_index(std::uint8_t value);

// The row being painted: bits 0..5 the palette index, bit 6 the line mark (set on
// a pixel a line or marker painted in this row). Before a PostScript render the
// caller places the output file path here.
inline constexpr std::uint8_t kLineMark = 0x40;
extern std::array<std::uint8_t, kRasterWidth> page_row_buffer;
