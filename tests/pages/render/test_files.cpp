/*
 * Draws a 5 x 7 dot alphabet into printer font bytes, computes small pictures from per-pixel
 * formulas, and writes both to disk. write_test_graphics drives it: for each font it gets the cell
 * from text_cell_width, passes it to synthetic_font and saves the result under the matching entry
 * of kPrinterFontNames. Pictures go from a pixel function through image_bytes, which fills a
 * GphImage and hands it to encode_gph. The only shared data is the constant pattern tables, so
 * nothing depends on the order of calls.
 */
#include "tests/pages/render/test_files.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "pages/render/gph.h"
#include "pages/render/printer_fonts.h"

namespace rendertest {

namespace {

struct Pattern {
  char code;
  // Rows from the top; '#' is ink and anything else is blank. synthetic_font reads columns 0 to 4
  // of each string, so each must have at least five characters.
  std::array<const char*, 7> rows;
};

// Capitals, digits and the punctuation of headers and values.
constexpr Pattern kPatterns[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'\\', {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
};
constexpr std::array<const char*, 7> kBox = {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"};

// Folds a to z onto the capitals first ('b', 98, becomes 66, 'B'), then searches the table in
// order. The reference returned is to static data, so callers can hold it. Codes 128 to 255 match
// no entry and get the box.
const std::array<const char*, 7>& pattern_of(int code) {
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  for (const Pattern& p : kPatterns)
    if (p.code == code) return p.rows;
  return kBox;
}

// Pattern row r covers glyph rows 7 + 5r to 11 + 5r, so the last ends at 41. That keeps glyph ink
// clear of row 45, the underline's row in the text tests.
constexpr int kTopRow = 7, kBlockRows = 5;

// Calls value for each pixel, left to right and from the top row down. value is a plain function
// pointer, so a lambda passed here can't capture anything.
std::vector<std::uint8_t> image_bytes(int width, int height, GphMode mode, int a, int b,
                                      std::uint8_t (*value)(int x, int y)) {
  GphImage image;
  image.width = width;
  image.height = height;
  image.mode = mode;
  image.colour_a = static_cast<std::uint8_t>(a);
  image.colour_b = static_cast<std::uint8_t>(b);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.values.push_back(value(x, y));
  return encode_gph(image);
}

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // A failed open leaves the stream in a failed state: the write then does nothing and the
  // function returns false. An existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::uint8_t> synthetic_font(int cell, bool bold) {
  std::vector<std::uint8_t> font(kPrinterFontBytes, 0);
  // Both divisions round down: a cell of 30 gives blocks of 5 and a margin of 2, 25 gives 4 and 2,
  // and 18 gives 3 and 1.
  const int block = cell / 6;
  const int left = (cell - 5 * block) / 2;
  for (int code = kGlyphFirstCode; code < 256; ++code) {
    if (code == ' ') continue;
    std::uint8_t* slot = font.data() + (code - kGlyphFirstCode) * kGlyphSlotBytes;
    const auto& rows = pattern_of(code);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        if (rows[static_cast<std::size_t>(r)][c] != '#') continue;
        // Bold adds one column on the right of each block, which may overlap the next block, hence
        // the OR. The leftmost pixel is a byte's high bit: x 10 sets 0x20 in the row's second
        // byte.
        for (int y = kTopRow + r * kBlockRows; y < kTopRow + (r + 1) * kBlockRows; ++y)
          for (int x = left + c * block; x < left + (c + 1) * block + (bold ? 1 : 0); ++x)
            if (x < cell) slot[y * kGlyphRowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  }
  return font;
}

std::vector<std::uint8_t> test_logo() {
  return image_bytes(200, 100, kGphFourColour, 3, 6, [](int x, int y) -> std::uint8_t {
    // The frame is tested first, so it covers the ends of the cross. The diagonals x = 2y and x =
    // 200 - 2y meet at (100, 50).
    if (x < 4 || x >= 196 || y < 4 || y >= 96) return 1;
    if (std::abs(x - 2 * y) < 3 || std::abs(x - (200 - 2 * y)) < 3) return 3;
    return 0;
  });
}

bool write_test_graphics(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path dir = folder;
  bool ok = true;
  for (int i = 0; i < kPrinterFonts; ++i) {
    // Fonts come in regular and bold pairs by size: i = 3 is size 1, cell 25, bold. The &= doesn't
    // short-circuit, so after a failed write the other files are still written.
    const int cell = text_cell_width(static_cast<std::uint8_t>(i / 2));
    ok &= write(dir / kPrinterFontNames[static_cast<std::size_t>(i)], synthetic_font(cell, i % 2 == 1));
  }
  ok &= write(dir / "hdrlogo.gph", test_logo());
  // Plain: the eight colour numbers in vertical stripes of 12, a black diagonal.
  ok &= write(dir / "plain.gph", image_bytes(96, 60, kGphPlain, 0, 0, [](int x, int y) -> std::uint8_t {
                return std::abs(x - y) < 2 ? 7 : static_cast<std::uint8_t>(x / 12);
              }));
  // Two-colour in red: a ring.
  ok &= write(dir / "two.gph", image_bytes(80, 80, kGphTwoColour, 6, 0, [](int x, int y) -> std::uint8_t {
                // Compares squared distances from (40, 40): 30 pixels out gives 900, between 784
                // and 1444, so it is ink.
                const int d = (x - 40) * (x - 40) + (y - 40) * (y - 40);
                return d < 38 * 38 && d > 28 * 28 ? 1 : 0;
              }));
  // Four-colour, A green and B magenta: quarters, black border.
  ok &= write(dir / "four.gph", image_bytes(80, 60, kGphFourColour, 5, 2, [](int x, int y) -> std::uint8_t {
                // The border wins over the quarters. Inside it, the top left is 0, the top right
                // and bottom left are both 1, and the bottom right is 2.
                if (x < 2 || x >= 78 || y < 2 || y >= 58) return 3;
                return static_cast<std::uint8_t>((x >= 40 ? 1 : 0) + (y >= 30 ? 1 : 0));
              }));
  // Long runs over the extension boundaries: rows of 300 pixels, the run lengths
  // growing down the picture, alternating black and white.
  ok &= write(dir / "bands.gph", image_bytes(300, 40, kGphPlain, 0, 0, [](int x, int y) -> std::uint8_t {
                // Row 0 alternates at every pixel and row 37 has 297 white then 3 black. From row
                // 38 the run is 305 or more, wider than the picture, so the row is all white.
                const int run = 1 + y * 8;
                return (x / run) % 2 ? 7 : 0;
              }));
  return ok;
}

}  // namespace rendertest
