// The rasterizer's fixed tables, each checked against its definition written out
// as the page format documents it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pages/raster/box_painter.h"
#include "pages/raster/line_painter.h"
#include "pages/raster/page_raster.h"
#include "pages/raster/panel_painter.h"

namespace {

// "00FE00 03FF80 ..." with "C00006 x 19" repeating a word.
std::vector<std::uint32_t> words(const std::string& text) {
  // The text must begin with a word, since a repeat copies the last one read. Words are read as
  // hexadecimal, repeat counts as decimal.
  std::istringstream in(text);
  std::vector<std::uint32_t> out;
  std::string w;
  while (in >> w) {
    if (w == "x") {
      int n = 0;
      in >> n;
      // The word itself is already stored, so a count of n adds n - 1 copies: "C00006 x 19" gives
      // 19 rows in all.
      out.insert(out.end(), static_cast<std::size_t>(n - 1), out.back());
      continue;
    }
    out.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  }
  return out;
}

// Each glyph is 23 rows of 24-bit words with the lowest bit clear, so FFFFFE is a full row of 23
// pixels. The square, for instance, is 2 full rows, 19 rows with only the sides, and 2 full rows.
TEST(RasterTables, MarkerGlyphs) {
  const char* glyphs[9] = {
      "00FE00 03FF80 0F83E0 1E00F0 380038 300018 70001C 60000C E0000E C00006 C00006 C00006 C00006 C00006 E0000E "
      "60000C 70001C 300018 380038 1E00F0 0F83E0 03FF80 00FE00",
      "FFFFFE FFFFFE C00006 x 19 FFFFFE FFFFFE",
      "001000 003800 003800 006C00 006C00 00C600 018300 018300 030180 0300C0 0600C0 0C0060 0C0060 180030 300018 "
      "300018 60000C 7FFFFC FFFFFE 000000 000000 000000 000000",
      "001000 003800 007C00 00EE00 01C700 038380 0701C0 0E00E0 1C0070 380038 70001C E0000E 70001C 380038 1C0070 "
      "0E00E0 0701C0 038380 01C700 00EE00 007C00 003800 001000",
      "60000C F0001E F8003E 7C007C 3E00F8 1F01F0 0F83E0 07C7C0 03EF80 01FF00 00FE00 007C00 00FE00 01FF00 03EF80 "
      "07C7C0 0F83E0 1F01F0 3E00F8 7C007C F8003E F0001E 60000C",
      "003800 x 10 FFFFFE x 3 003800 x 10",
      "E0000E F0001E F8003E FC007E FE00FE FF01FE EF83EE E7C7CE E3EF8E E1FF0E E0FE0E E07C0E E0FE0E E1FF0E E3EF8E "
      "E7C7CE EF83EE FF01FE FE00FE FC007E F8003E F0001E E0000E",
      "000000 000000 000000 7FFFFC 7FFFFC 60000C x 8 70001C 380038 1C0070 0E00E0 0701C0 038380 01C700 00EE00 007C00 "
      "003800",
      "00FE00 00FE00 003800 x 19 00FE00 00FE00",
  };
  for (std::size_t kind = 0; kind < 9; ++kind) {
    const std::vector<std::uint32_t> want = words(glyphs[kind]);
    // ASSERT rather than EXPECT, because the loop below indexes all 23 rows. Messages number the
    // glyphs from 1, while the table is indexed from 0.
    ASSERT_EQ(want.size(), 23u) << kind + 1;
    for (std::size_t row = 0; row < 23; ++row) EXPECT_EQ(kMarkerGlyphs[kind][row], want[row]) << kind + 1 << " " << row;
  }
}

TEST(RasterTables, BoxRows) {
  for (int row = 0; row < kBoxHeight; ++row) {
    std::vector<std::pair<int, int>> runs;
    // Runs are compared one by one, so a solid row stored as two adjoining cyan runs would fail
    // even though it paints the same pixels.
    for (const BoxRun& r : box_row_runs(row)) runs.emplace_back(r.colour, r.length);
    // The top and bottom borders are 9 rows each, leaving rows 9 to 62 with side borders only.
    // Both forms add up to the full width: 138, or 9 + 120 + 9.
    const bool solid = row < 9 || row >= 63;
    const std::vector<std::pair<int, int>> want =
        solid ? std::vector<std::pair<int, int>> {{3, 138}} : std::vector<std::pair<int, int>> {{3, 9}, {7, 120}, {3, 9}};
    EXPECT_EQ(runs, want) << row;
  }
}

TEST(RasterTables, GridPhaseAndMillimetres) {
  const std::vector<std::uint32_t> phase = words(
      "4 4 3 3 4 4 3 3 4 4 3 2 4 4 3 3 4 4 3 3 4 4 3 2 4 4 3 3 4 4 3 3 4 4 2 3 4 4 3 3 4 4 3 3 4 4 2 3 4 4 3 3 4 4 3 3 4 4 1");
  // The 59 entries are as many as the rows in the grid's first 5 mm. Their digits are all below
  // 10, so reading them as hexadecimal changes nothing.
  ASSERT_EQ(phase.size(), 59u);
  for (std::size_t i = 0; i < 59; ++i) EXPECT_EQ(kGridPhaseRows[i], phase[i]) << i;
  const int mm[151] = {
      0,    11,   23,   35,   47,   59,   70,   82,   94,   106,  118,  130,  141,  153,  165,  177,  189,  200,  212,
      224,  236,  248,  260,  271,  283,  295,  307,  319,  330,  342,  354,  366,  378,  390,  401,  413,  425,  437,
      449,  460,  472,  484,  496,  508,  520,  531,  543,  555,  567,  579,  590,  602,  614,  626,  638,  650,  661,
      673,  685,  697,  709,  721,  732,  744,  756,  768,  780,  791,  803,  815,  827,  839,  851,  862,  874,  886,
      898,  910,  922,  933,  945,  957,  969,  981,  993,  1004, 1016, 1028, 1040, 1052, 1063, 1075, 1087, 1099, 1111,
      1123, 1134, 1146, 1158, 1170, 1182, 1194, 1205, 1217, 1229, 1241, 1253, 1264, 1276, 1288, 1300, 1312, 1324, 1335,
      1347, 1359, 1371, 1383, 1394, 1406, 1418, 1430, 1442, 1454, 1465, 1477, 1489, 1501, 1513, 1524, 1536, 1548, 1560,
      1572, 1584, 1595, 1607, 1619, 1631, 1643, 1654, 1666, 1678, 1690, 1702, 1714, 1725, 1737, 1749, 1761, 1773};
  // Neighbouring positions are 11 or 12 pixels apart, because each millimetre is held as a whole
  // pixel. The first five steps are 11, 12, 12, 12 and 12, which make 59.
  for (std::size_t i = 0; i < 151; ++i) EXPECT_EQ(kGridMillimetres[i], mm[i]) << i;
  // The 5-mm positions, every fifth: 0, 59, 118, ..., 1773.
  EXPECT_EQ(kGridMillimetres[5], 59);
  EXPECT_EQ(kGridMillimetres[10], 118);
  // Thirty steps of exactly 59 would end at 1770. The table gains three pixels by making some 5-mm
  // steps 60 wide, such as 590 to 650, so it cannot be replaced by multiples of 59.
  EXPECT_EQ(kGridMillimetres[150], 1773);
}

TEST(RasterTables, LevelSkip) {
  // After the FF at index 0 the values rise from 01 to F3 in steps of 6 or 7, so the table as a
  // whole is not in ascending order and cannot be searched as if it were.
  const std::vector<std::uint32_t> want = words(
      "FF 01 07 0D 13 1A 20 26 2D 33 3A 40 46 4D 53 5A 60 66 6D 73 7A 80 86 8D 93 9A A0 A6 AD B3 BA C0 C6 CD D3 DA E0 E6 "
      "EC F3");
  ASSERT_EQ(want.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(kLevelSkip[i], want[i]) << i;
}

TEST(RasterTables, PaletteAndColourMap) {
  // The palette has three parts: 0 to 7 are the pure colours, 8 to 23 run from white through grey
  // to black, and 24 to 39 run from white through blue, green and yellow to red. The last two
  // parts are both 16 long, which lets a colour level become a grey by subtracting 16. Some
  // colours repeat, so an index cannot be recovered from its RGB value.
  const int rgb[40][3] = {
      {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},   {255, 0, 0},     {255, 0, 255},
      {255, 255, 0},   {255, 255, 255}, {255, 255, 255}, {224, 224, 224}, {208, 208, 208}, {192, 192, 192},
      {176, 176, 176}, {160, 160, 160}, {144, 144, 144}, {128, 128, 128}, {112, 112, 112}, {96, 96, 96},
      {80, 80, 80},    {64, 64, 64},    {48, 48, 48},    {32, 32, 32},    {16, 16, 16},    {0, 0, 0},
      {255, 255, 255}, {0, 0, 255},     {0, 142, 255},   {0, 198, 255},   {0, 255, 255},   {0, 255, 170},
      {0, 255, 0},     {198, 255, 0},   {255, 255, 0},   {255, 215, 0},   {255, 176, 0},   {255, 149, 0},
      {255, 121, 0},   {255, 60, 0},    {255, 0, 0},     {255, 0, 0}};
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(page_palette[i].red, rgb[i][0]) << i;
    EXPECT_EQ(page_palette[i].green, rgb[i][1]) << i;
    EXPECT_EQ(page_palette[i].blue, rgb[i][2]) << i;
  }
  // Colour numbers 0 white, 1 cyan, 2 magenta, 3 blue, 4 yellow, 5 green, 6 red, 7 black.
  const int map[8] = {7, 3, 5, 1, 6, 2, 4, 0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(page_colour_map[i], map[i]) << i;
  // Checks the same first eight entries by their bits, which the colour map relies on: index 3 = 2
  // + 1 is green and blue light, hence cyan.
  for (int i = 0; i < 8; ++i) {  // palette indices 0..7: red = 4, green = 2, blue = 1
    EXPECT_EQ(page_palette[static_cast<std::size_t>(i)].red, i & 4 ? 255 : 0) << i;
    EXPECT_EQ(page_palette[static_cast<std::size_t>(i)].green, i & 2 ? 255 : 0) << i;
    EXPECT_EQ(page_palette[static_cast<std::size_t>(i)].blue, i & 1 ? 255 : 0) << i;
  }
}

}  // namespace
