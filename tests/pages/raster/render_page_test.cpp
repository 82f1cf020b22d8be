// render_page as its callers see it: codes, the bottom-up raster, monochrome, the
// painting order of the lists, and the pressure entries' records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/raster/draw_records.h"
#include "pages/raster/render_steps.h"
#include "tests/pages/raster/raster_fixture.h"

namespace {

using namespace rastertest;

// Covers each byte, padding rows included: with no item drawn the raster must still be overwritten
// in full, not just where something lies.
TEST(RenderPage, AnEmptyPageIs3150WhiteRows) {
  Raster r;
  ASSERT_EQ(render(PageFile {}, r), kRenderDone);
  EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](std::uint8_t v) { return v == kInkWhite; }));
}

TEST(RenderPage, PageRowZeroGoesToTheLast2400Bytes) {
  // A box at the top of the page: its first row is page row 0.
  PageFile p;
  // The box corner lies 19 columns left of and 11 rows above the entry, so y = 5 would start it at
  // row -6. It is moved down to row 0 rather than cut: all 72 rows appear, ending at row 71, where
  // a cut box would end at row 65.
  p.header.pressures[0] = {119, 5, kPressureBox, {}};
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  // The raster is stored bottom-up: page row n starts at kRasterBytes - (n + 1) * kRasterWidth.
  // Row 0 is therefore the last row in memory and row 3149 the first.
  const std::size_t last_row = kRasterBytes - kRasterWidth;
  EXPECT_EQ(r.bytes[last_row + 100], kInkCyan);  // left = 119 - 19
  EXPECT_EQ(r.bytes[last_row + 99], kInkWhite);
  EXPECT_EQ(r.bytes[last_row - kRasterWidth * 71 + 100], kInkCyan);  // page row 71, its last
  EXPECT_EQ(r.bytes[last_row - kRasterWidth * 72 + 100], kInkWhite);
  EXPECT_EQ(r.bytes[100], kInkWhite);  // page row 3149
}

// Separates images that are too short from images long enough to judge but wrong inside. Each bad
// image is a valid one with a single defect, so that the code returned can be traced to that
// defect.
TEST(RenderPage, ShortImagesAndUnbuiltPagesAreRefusedAndTheRasterKept) {
  const Bytes built = image_of(PageFile {});
  Bytes header_only = built;
  // A full header passes the length check even with nothing after it, so it is the zeroed mark
  // that decides the answer here.
  header_only.resize(kPageHeaderSize);
  header_only[0] = header_only[1] = 0;
  Bytes bad_column = built;
  bad_column[offsetof(PageHeader, panels) + 4] = 4;  // panel A's first column: 4
  Bytes bad_string = image_of([] {
    PageFile p;
    add_page_text(p, 10, 300, 0, "x");
    return p;
  }());
  // The first item follows the header directly. The pool holds only "x" and its terminator,
  // offsets 0 and 1, so 9 points outside it.
  bad_string[kPageHeaderSize + 5] = 9;  // the item's string offset past the 2-byte pool
  struct Case {
    const char* name;
    Bytes image;
    int code;
  } cases[] = {
      {"nothing", {}, kRenderShort},
      {"4868 bytes", Bytes(built.begin(), built.begin() + 4868), kRenderShort},
      {"a header without its mark", header_only, kRenderRefused},
      {"first column 4", bad_column, kRenderRefused},
      {"a string past the pool", bad_string, kRenderRefused},
  };
  for (const Case& c : cases) {
    Raster r;
    EXPECT_EQ(render_bytes(c.image, r), c.code) << c.name;
    // Validation must be complete before the first pixel is written; a refusal halfway through
    // painting would leave white or ink here.
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](std::uint8_t v) { return v == Raster::kUntouched; }))
        << c.name;
  }
}

TEST(RenderPage, PostScriptOutputThatCannotBeCreatedIs105) {
  // A null raster selects PostScript output, whose path callers place in page_row_buffer; this
  // test places none. The first temporary image lives until the end of the whole expression, so
  // its data pointer stays valid during the call.
  EXPECT_EQ(render_page(nullptr, image_of(PageFile {}).data(), static_cast<std::int32_t>(image_of(PageFile {}).size()), 1),
            kRenderNoOutput);
}

TEST(RenderPage, MonochromeKeepsGreysAndTurnsColoursBlack) {
  for (int v = 0; v < kPaletteSize; ++v) {
    // Indices 0 to 6 become black, 7 to 23 stay, and 24 to 39 move down by 16 onto the greys: 24
    // gives 8, 30 gives 14, 39 gives 23.
    const int want = v < 7 ? 0 : v < 24 ? v : v - 16;
    EXPECT_EQ(monochrome_index(static_cast<std::uint8_t>(v)), want) << v;
  }
  EXPECT_EQ(monochrome_index(30), 14);
  EXPECT_EQ(monochrome_index(1), 0);
  EXPECT_EQ(monochrome_index(7), 7);
}

// A colour spectral panel whose levels are all 6 (palette 30) but in its first
// column, which shows the frame.
PageFile spectral_page() {
  PageFile p;
  p.header.panels[0] = panel(300, 400, 0, 20, kPanelSpectralLevels);
  p.spectral.assign(kSpectralRasterSize, 0);
  // Each byte packs two 4-bit levels, so 0x66 is level 6 twice, shown as palette 24 + 6 = 30.
  // Starting at column 1 leaves column 0 at level 0, whose white lets the frame be told apart from
  // the data.
  for (int c = 1; c < 20; ++c)
    std::fill_n(p.spectral.begin() + static_cast<std::ptrdiff_t>(kSpectralLevels + kSpectralColumnBytes * c),
                kSpectralColumnBytes, 0x66);
  return p;
}

TEST(RenderPage, AMonochromeRasterMapsEachPixel) {
  Raster colour, mono;
  ASSERT_EQ(render(spectral_page(), colour, true), kRenderDone);
  ASSERT_EQ(render(spectral_page(), mono, false), kRenderDone);
  EXPECT_EQ(colour.at(305, 450), 30);
  EXPECT_EQ(mono.at(305, 450), 14);
  EXPECT_EQ(colour.at(300, 400), kInkBlue);  // the frame's corner
  EXPECT_EQ(mono.at(300, 400), kInkBlack);
  EXPECT_EQ(colour.at(301, 400), kColourLevels);  // level 0: the colour levels' white
  EXPECT_EQ(mono.at(301, 400), kGreyLevels);
  EXPECT_EQ(mono.at(10, 10), kInkWhite);
  // ASSERT stops at the first differing pixel; EXPECT could print millions of failures.
  for (std::size_t i = 0; i < kRasterBytes; ++i) ASSERT_EQ(mono.bytes[i], monochrome_index(colour.bytes[i])) << i;
}

TEST(RenderPage, ALineOverABoxReplacesItsPixels) {
  PageFile p;
  p.header.pressures[0] = {519, 511, kPressureBox, {}};  // box 500..637 x 500..571
  // The high digit is the thickness and the low digit the colour number: 0x16 is one pixel of
  // colour 6. The rows just below, 506 and 531, must thus keep the box's own pixels.
  p.vectors.push_back(vec(450, 505, 700, 505, 0x16));    // red, through the box's top border
  p.vectors.push_back(vec(450, 530, 700, 530, 0x16));    // and through its white inside
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.at(520, 505), kInkRed);
  EXPECT_EQ(r.at(520, 506), kInkCyan);
  EXPECT_EQ(r.at(560, 530), kInkRed);
  EXPECT_EQ(r.at(560, 531), kInkWhite);
  EXPECT_EQ(r.at(504, 530), kInkRed);
  EXPECT_EQ(r.at(504, 531), kInkCyan);
}

// The box is 138 by 72 with a 9-pixel border, so from corner (500, 500) the border covers columns
// 500..508 and 629..637 and rows 500..508 and 563..571. The probes sit on both sides of each of
// these edges.
TEST(RenderPage, BoxesAreTheRunImageFromTheirCorner) {
  PageFile p;
  p.header.pressures[3] = {519, 511, kPressureBox, {'1', '2', '0', 0, 0}};
  p.header.pressures[4] = {900, 900, 0, {'9', '9', 0, 0, 0}};                        // no box asked for
  p.header.pressures[5] = {1219, 511, kPressureBox | kPressureHidden, {'1', 0, 0, 0, 0}};  // hidden
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  struct Probe {
    int x, y, want;
  } probes[] = {
      {499, 500, kInkWhite}, {500, 500, kInkCyan}, {637, 500, kInkCyan}, {638, 500, kInkWhite},
      {500, 499, kInkWhite}, {500, 508, kInkCyan}, {509, 508, kInkCyan}, {509, 509, kInkWhite},
      {508, 509, kInkCyan},  {628, 509, kInkWhite}, {629, 509, kInkCyan}, {560, 562, kInkWhite},
      {560, 563, kInkCyan},  {560, 571, kInkCyan},  {560, 572, kInkWhite},
  };
  for (const Probe& pr : probes) EXPECT_EQ(r.at(pr.x, pr.y), pr.want) << pr.x << "," << pr.y;
  // Column 881 = 900 - 19 would be the left border of entry 4's box. Column 1210 lies inside entry
  // 5's would-be box, and its rows would cross both the top and bottom borders.
  for (int y = 850; y < 1000; ++y) EXPECT_EQ(r.at(881, y), kInkWhite);
  for (int y = 450; y < 600; ++y) EXPECT_EQ(r.at(1210, y), kInkWhite);
}

// The records a page gives, built as render_page builds them.
struct Built {
  PageRender render;
  std::array<std::size_t, kDrawLists> counts {};
};

// Stops before sorting and painting, so the records are still in the order the page gave them. It
// returns void because ASSERT_TRUE leaves the function with a plain return.
void build(const PageFile& page, Built& b) {
  const Bytes image = image_of(page);
  ASSERT_TRUE(parse_page_image(b.render, image, b.counts));
  // The counts come from parsing, so the lists can only be sized after it and must be sized before
  // build_draw_lists fills them.
  for (std::size_t i = 0; i < kDrawLists; ++i) alloc_draw_list(b.render.lists[i], b.counts[i]);
  build_draw_lists(b.render);
}

TEST(RenderPage, PressureValuesEndAtXPlus100OrStartAtX) {
  struct Case {
    const char* value;
    int flags;
    int x, style;
  } cases[] = {
      {"120", 0, 510, 28},  // three 30-pixel cells ending at 600
      {"1200", 0, 500, 29}, // four characters start at x in the 25-pixel font
      {"7", 0, 570, 28},
      {"", 0, 600, 28},
      {"120", kPressureLeftAligned, 500, 28},
  };
  for (const Case& c : cases) {
    PageFile p;
    p.header.pressures[0] = {500, 800, static_cast<std::uint8_t>(c.flags), {}};
    // Four characters leave strncpy no room for a terminator; the value's last byte, zeroed by the
    // empty initialiser, ends the string.
    std::strncpy(p.header.pressures[0].value, c.value, 4);
    Built b;
    build(p, b);
    const DrawList& texts = b.render.lists[kTextList];
    // An empty value still makes a text record: zero cells ending at 600 put it at x = 600.
    ASSERT_EQ(texts.filled, 1u) << c.value;
    const DrawRecord& d = texts.records[0];
    const auto& t = std::get<TextDraw>(d.payload);
    EXPECT_EQ(t.x, c.x) << c.value;
    EXPECT_EQ(t.style, c.style) << c.value;
    EXPECT_EQ(t.text, c.value);
    EXPECT_EQ(d.start_row, 800);
    // Only right-aligned values in the 30-pixel font end at x + 100; longer and left-aligned ones
    // are placed by their start.
    if (c.flags == 0 && std::strlen(c.value) <= 3) {
      EXPECT_EQ(t.x + 30 * static_cast<int>(std::strlen(c.value)), 600);
    }
  }
}

TEST(RenderPage, ListsHoldWhatThePageDraws) {
  PageFile p;
  p.header.pressures[0] = {500, 800, kPressureBox, {'1', 0, 0, 0, 0}};
  p.header.pressures[1] = {500, 900, 0, {'2', 0, 0, 0, 0}};
  p.header.pressures[2] = {500, 1000, kPressureBox | kPressureHidden, {'3', 0, 0, 0, 0}};
  p.header.panels[0] = panel(100, 300, 0, 10);
  p.header.panels[1] = panel(900, 300, 16, 10);
  add_page_text(p, 10, 2000, 0, "a");
  PageGraphicItem g {};
  g.y = 700;
  p.graphics.push_back(g);
  p.vectors.push_back(vec(100, 1000, 200, 1000, 0x37));
  p.vectors.push_back(vec(100, 1000, 200, 1100, 0x47));  // a diagonal of thickness 4: five lines
  Built b;
  build(p, b);
  // Only entry 0 counts: entry 1 asks for no box, and the hidden flag cancels the box of entry 2
  // as well as its value.
  EXPECT_EQ(b.counts[kBoxList], 1u);
  EXPECT_EQ(b.counts[kPanelList], 2u);
  EXPECT_EQ(b.counts[kTextList], 2u + 4u + 1u);  // two values, two labels a panel, one item
  EXPECT_EQ(b.counts[kGraphicList], 2u);         // the item and the header logo
  EXPECT_EQ(b.counts[kLineList], 3u + 5u);
  for (std::size_t i = 0; i < kDrawLists; ++i) {
    // One record more than the count is allocated, and that last one carries kDrawEnd to close the
    // list.
    EXPECT_EQ(b.render.lists[i].records.size(), b.counts[i] + 1);
    EXPECT_EQ(b.render.lists[i].records.back().state, kDrawEnd);
  }
  // Panel labels 478 and 528 rows below the panel.
  const DrawList& texts = b.render.lists[kTextList];
  // Before sorting, the values of the two visible entries take records 0 and 1, so the first
  // panel's labels are records 2 and 3.
  EXPECT_EQ(texts.records[2].start_row, 300 + 478);
  EXPECT_EQ(texts.records[3].start_row, 300 + 528);
  EXPECT_EQ(std::get<TextDraw>(texts.records[2].payload).style, 29);
}

TEST(RenderPage, SortingKeepsPageOrderForEqualRows) {
  // 26 values on two rows, given alternately: each row keeps them in page order.
  PageFile p;
  for (int i = 0; i < kPagePressures; ++i)
    p.header.pressures[i] = {static_cast<std::int16_t>(10 + 50 * i), static_cast<std::int16_t>(i % 2 ? 700 : 900), 0, {}};
  Built b;
  build(p, b);
  DrawList& texts = b.render.lists[kTextList];
  sort_draw_list(texts);
  ASSERT_EQ(texts.count, 26u);
  for (std::size_t k = 0; k < 26; ++k) {
    // Row 700 sorts first and holds the odd entries 1, 3, ..., 25; row 900 follows with 0, 2, ...,
    // 24. For example k = 13 gives entry 0, whose empty value sits at x = 10 + 100 = 110.
    const int i = k < 13 ? static_cast<int>(2 * k + 1) : static_cast<int>(2 * (k - 13));
    EXPECT_EQ(texts.records[k].start_row, i % 2 ? 700 : 900) << k;
    EXPECT_EQ(std::get<TextDraw>(texts.records[k].payload).x, 10 + 50 * i + 100) << k;
  }
  // The end record must stay behind the sorted ones, as it closes the list.
  EXPECT_EQ(texts.records[26].state, kDrawEnd);
}

TEST(RenderPage, TheSameImageGivesTheSameRaster) {
  PageFile p = spectral_page();
  p.header.panels[1] = panel(1000, 400, 24, 100, kPanelBaseline, 128, 10, 50);
  fill_columns(p.header, 24, 100, 128);
  // All 40 lines are given from row 1200 and cross one another in differing colours, so the pixels
  // at the crossings depend on the painting order. Any order that varied between runs, or state
  // left over from the first call, would show as a difference.
  for (int i = 0; i < 40; ++i) p.vectors.push_back(vec(100 + 20 * i, 1200, 1500 - 20 * i, 1800, (1 + i % 5) << 4 | i % 8, i % 10 << 4 | (9 - i % 10)));
  Raster a, b;
  ASSERT_EQ(render(p, a), kRenderDone);
  ASSERT_EQ(render(p, b), kRenderDone);
  EXPECT_EQ(a.bytes, b.bytes);
}

}  // namespace
