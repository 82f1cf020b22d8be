// What the build makes for the page: the six printer fonts (cells, glyph rows,
// baseline and underline row, box-drawing characters that join), the logo and
// the sample pictures, the same files built into the program, and the Ghostscript
// fonts whose cells and underline match the printer fonts'.
#include <gtest/gtest.h>

#include <cstdio>

#include "pages/render/gph.h"
#include "pages/render/printer_fonts.h"
#include "platform/files.h"
#include "app/builtin_files.h"

namespace {

const std::string kAssets = Q7_PRINT_ASSETS;

struct Font {
  std::vector<std::uint8_t> bytes;
  int cell = 0;
  std::uint32_t row(int code, int r) const {
    const std::uint8_t* p = bytes.data() + (code - kGlyphFirstCode) * kGlyphSlotBytes + r * kGlyphRowBytes;
    return std::uint32_t {p[0]} << 24 | std::uint32_t {p[1]} << 16 | std::uint32_t {p[2]} << 8 | p[3];
  }
  // The first and last rows with a pixel, -1 when none.
  std::pair<int, int> rows(int code) const {
    int first = -1, last = -1;
    for (int r = 0; r < kGlyphRows; ++r)
      if (row(code, r)) {
        if (first < 0) first = r;
        last = r;
      }
    return {first, last};
  }
  int pixels(int code) const {
    int n = 0;
    for (int r = 0; r < kGlyphRows; ++r) n += __builtin_popcount(row(code, r));
    return n;
  }
};

Font load(int index) {
  Font f;
  const auto bytes = host::read_file(kAssets + "/builtin/" + kPrinterFontNames[static_cast<std::size_t>(index)]);
  if (bytes) f.bytes = *bytes;
  f.cell = text_cell_width(static_cast<std::uint8_t>(index / 2));
  return f;
}

TEST(PrinterFonts, SixFontsOfAllCodesFrom32) {
  for (int i = 0; i < kPrinterFonts; ++i) {
    const Font f = load(i);
    ASSERT_EQ(f.bytes.size(), kPrinterFontBytes) << kPrinterFontNames[static_cast<std::size_t>(i)];
    // Every code but the blanks (32 and 255, the no-break space) has a glyph.
    int empty = 0;
    for (int code = 33; code < 255; ++code) empty += f.pixels(code) == 0;
    EXPECT_EQ(empty, 0) << kPrinterFontNames[static_cast<std::size_t>(i)] << ": glyphs without pixels";
    EXPECT_EQ(f.pixels(' '), 0);
    EXPECT_EQ(f.pixels(255), 0);
    // Bytes 200..255 of a slot are not read; they stay 0.
    for (int code = 32; code < 256; ++code)
      for (int b = 200; b < 256; ++b)
        ASSERT_EQ(f.bytes[static_cast<std::size_t>((code - 32) * 256 + b)], 0) << i << " " << code;
  }
}

TEST(PrinterFonts, EveryGlyphStaysInItsCell) {
  for (int i = 0; i < kPrinterFonts; ++i) {
    const Font f = load(i);
    ASSERT_FALSE(f.bytes.empty());
    const std::uint32_t outside = f.cell >= 32 ? 0 : 0xFFFFFFFFu >> f.cell;
    for (int code = 32; code < 256; ++code)
      for (int r = 0; r < kGlyphRows; ++r) ASSERT_EQ(f.row(code, r) & outside, 0u) << i << " code " << code << " row " << r;
  }
}

TEST(PrinterFonts, LettersSitOnTheBaselineAndClearTheUnderlineRow) {
  for (int i = 0; i < kPrinterFonts; ++i) {
    const Font f = load(i);
    ASSERT_FALSE(f.bytes.empty());
    for (int code : {'H', 'x', 'A', '1', 'E'}) {
      const auto [top, bottom] = f.rows(code);
      EXPECT_EQ(bottom, 41) << i << " " << char(code);
      EXPECT_GE(top, code == 'x' ? 15 : 4) << i << " " << char(code);
      EXPECT_LE(top, code == 'x' ? 24 : 12) << i << " " << char(code);
    }
    // Descenders go below the baseline, clear of nothing above row 49.
    for (int code : {'g', 'p', 'y'}) EXPECT_GE(f.rows(code).second, 46) << i << " " << char(code);
    for (int code : {'H', 'x', 'e', 'o'}) EXPECT_EQ(f.row(code, kUnderlineRow), 0u) << i << " " << char(code);
    // Bold is heavier.
    if (i % 2 == 1) {
      EXPECT_GT(f.pixels('H'), load(i - 1).pixels('H') * 11 / 10) << i;
    }
  }
}

TEST(PrinterFonts, BoxDrawingCharactersJoinTheirNeighbours) {
  for (int i = 0; i < kPrinterFonts; ++i) {
    const Font f = load(i);
    ASSERT_FALSE(f.bytes.empty());
    // 0xB3 vertical: every row; 0xC4 horizontal: some row across the whole cell;
    // 0xDB full block: the cell's every pixel in the rows it covers.
    EXPECT_EQ(f.rows(0xB3), std::make_pair(0, kGlyphRows - 1)) << i;
    const std::uint32_t whole = f.cell >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> f.cell);
    bool across = false;
    for (int r = 0; r < kGlyphRows; ++r) across |= f.row(0xC4, r) == whole;
    EXPECT_TRUE(across) << i;
    EXPECT_EQ(f.row(0xDB, 25), whole) << i;
  }
}

TEST(PrintAssets, TheLogoFitsItsBoxAndThePicturesAreWhole) {
  const auto logo = host::read_file(kAssets + "/builtin/hdrlogo.gph");
  const auto legs = host::read_file(kAssets + "/graphic/legs.gph");
  ASSERT_TRUE(logo && legs);
  int w = 0, h = 0;
  ASSERT_TRUE(gph_size({logo->data(), 0, static_cast<std::uint32_t>(logo->size())}, w, h));
  EXPECT_LE(w, 300);
  EXPECT_LE(h, 200);
  EXPECT_GE(w, 200);
  ASSERT_TRUE(gph_size({legs->data(), 0, static_cast<std::uint32_t>(legs->size())}, w, h));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 1400);
}

TEST(PrintAssets, TheProgramHoldsTheFontsAndTheLogo) {
  std::vector<std::string> names;
  for (const FileResource& r : builtin_files()) {
    names.emplace_back(r.name);
    const auto disk = host::read_file(kAssets + "/builtin/" + std::string(r.name));
    ASSERT_TRUE(disk) << r.name;
    EXPECT_TRUE(std::equal(disk->begin(), disk->end(), r.data.begin(), r.data.end())) << r.name;
  }
  EXPECT_EQ(names, (std::vector<std::string> {"cournor.fnt", "courbld.fnt", "gothnor.fnt", "gothbld.fnt", "compnor.fnt",
                                              "compbld.fnt", "hdrlogo.gph"}));
}

// Ghostscript's answers about the text layer's fonts.
std::string ghostscript(const std::string& program) {
  const std::string ps = ::testing::TempDir() + "/gsfonts.ps";
  if (FILE* f = std::fopen(ps.c_str(), "w")) {
    std::fputs(program.c_str(), f);
    std::fclose(f);
  }
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -I" + kAssets + "/gs " + ps + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

TEST(GhostscriptFonts, CellsEncodingAndUnderlineMatchThePrinterFonts) {
  for (const char* font : {"LINEDRAW.TTF", "LINEDRWB.TTF"}) {
    const std::string out = ghostscript(std::string("/F /") + font + " findfont def\n" + R"(
F 12 scalefont setfont (A) stringwidth pop 100 mul round cvi =
F [10 0 0 12 0 0] makefont setfont (A) stringwidth pop 100 mul round cvi =
F [7.2 0 0 12 0 0] makefont setfont (A) stringwidth pop 100 mul round cvi =
F /Encoding get dup 65 get == dup 179 get == 205 get ==
0 32 1 255 { F /Encoding get exch get /.notdef eq { 1 add } if } for =
0 F /Encoding get { F /CharStrings get exch known not { 1 add } if } forall =
F /FontInfo get /UnderlinePosition get 12 mul 2 add 100 mul round cvi =
F /FontInfo get /UnderlineThickness get 12 mul 100 mul round cvi =
)");
    // 7.2, 6 and 4.32 points: 30, 25 and 18 pixels at 300 dpi.
    EXPECT_EQ(out, "720\n600\n432\n/A\n/uni2502\n/uni2550\n0\n0\n-92\n24\n") << font;
  }
}

}  // namespace
