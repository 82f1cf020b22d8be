// Printer fonts and text records: cells, glyph rows, bold, underline, colour codes,
// the right edge, missing fonts and glyphs; the header block and its logo.
#include <gtest/gtest.h>

#include <filesystem>

#include "pages/raster/render_hooks.h"
#include "pages/raster/render_steps.h"
#include "pages/render/gph.h"
#include "pages/render/printer_fonts.h"
#include "tests/pages/render/render_fixture.h"

namespace {

using namespace rendertest;

// Paints a page into a raster and checks palette indexes in it, either as an exact list of columns
// or as a pixel count. The base fixture writes fresh fonts and the logo before each test, so a
// test may delete or replace them before it calls paint.
class TextPainting : public RenderTest {
 protected:
  Raster paint(const PageFile& page) {
    Raster r;
    EXPECT_EQ(rastertest::render(page, r), kRenderDone);
    return r;
  }
  // Columns of row y in [from, to) holding `ink`.
  static std::vector<int> columns(const Raster& r, int y, int from, int to, std::uint8_t ink) {
    std::vector<int> out;
    for (int x = from; x < to; ++x)
      if (r.at(x, y) == ink) out.push_back(x);
    return out;
  }
  // Right and bottom are exclusive, so neighbouring cells such as 100 to 130 and 130 to 160 share
  // no pixel.
  static int count(const Raster& r, int left, int top, int right, int bottom, std::uint8_t ink) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += r.at(x, y) == ink;
    return n;
  }
};

TEST_F(TextPainting, AColourCodeChangesTheColourOfWhatFollows) {
  // The literal is split because a hex escape takes every hex digit after it: "\x02B" would be the
  // single character 0x2B. Style 28 is 0x1C, size 0 in colour 7.
  const Raster r = paint(text_page(100, 500, 28, "A\x02" "B"));
  EXPECT_GT(count(r, 100, 500, 130, 550, kInkBlack), 100);
  EXPECT_EQ(count(r, 100, 500, 130, 550, 5), 0);
  EXPECT_GT(count(r, 130, 500, 160, 550, 5), 100);  // page_colour_map[2]: magenta
  EXPECT_EQ(count(r, 130, 500, 160, 550, kInkBlack), 0);
  // The code takes no cell: nothing from 160 on.
  EXPECT_EQ(count(r, 160, 500, 400, 550, kInkWhite), 240 * 50);
}

TEST_F(TextPainting, EachSizeHasItsCell) {
  // "HH": the second H starts one cell after the first. The synthetic H's top row
  // is two blocks, at the glyph's left and right.
  for (int size = 0; size < 4; ++size) {
    const int cell = text_cell_width(static_cast<std::uint8_t>(size));
    const int block = cell / 6, left = (cell - 5 * block) / 2;
    const Raster r = paint(text_page(300, 800, static_cast<std::uint8_t>(0x1C | size), "HH"));
    const auto ink = columns(r, 800 + 7, 250, 450, kInkBlack);
    std::vector<int> want;
    // For cell 30 this gives 302..306 and 322..326 for the first H, and 332..336 and 352..356 for
    // the second. columns returns ascending x, so the order here must match.
    for (int c : {0, 1})
      for (int b : {0, 4})
        for (int i = 0; i < block; ++i) want.push_back(300 + c * cell + left + b * block + i);
    EXPECT_EQ(ink, want) << "size " << size << ", cell " << cell;
  }
  EXPECT_EQ(text_cell_width(0x1C), 30);
  EXPECT_EQ(text_cell_width(0x1D), 25);
  EXPECT_EQ(text_cell_width(0x1E), 18);
  EXPECT_EQ(text_cell_width(0x1F), 18);
}

TEST_F(TextPainting, StylesSelectTheirFont) {
  struct Case {
    std::uint8_t style;
    // 0x20 selects the bold font of a pair and the low two bits the size, with size 3 sharing the
    // fonts of size 2. In 0x7C the colour bits and the underline bit 0x40 don't affect the choice.
    int font;
  } cases[] = {{0x00, 0}, {0x20, 1}, {0x01, 2}, {0x21, 3}, {0x02, 4}, {0x22, 5}, {0x03, 4}, {0x23, 5}, {0x7C, 1}};
  for (const Case& c : cases) EXPECT_EQ(printer_font_of(c.style), c.font) << int(c.style);
  // Bold blocks are one pixel wider.
  const Raster r = paint(text_page(300, 800, 0x3C, "H"));
  EXPECT_EQ(columns(r, 807, 250, 450, kInkBlack).size(), 2u * (5 + 1));
}

TEST_F(TextPainting, FiftyGlyphRowsAndTheUnderlineRow) {
  {
    // The H's left stem, two pixels into its cell.
    const Raster r = paint(text_page(300, 1000, 0x1C, "H."));
    // The pair is the first and last row with ink, here 1000 + 7 and 1000 + 41. The full stop lies
    // in the next cell and can't affect column 302.
    EXPECT_EQ(r.rows_not_white(302, 990, 1100), std::make_pair(1007, 1041));
  }
  {
    // Underlined: row 45 is painted across every cell, spaces included.
    const Raster r = paint(text_page(300, 1000, 0x5C, "H H"));
    // Three cells of 30 columns, with no gap at the space between the letters.
    EXPECT_EQ(columns(r, 1045, 250, 450, kInkBlack).size(), 90u);
    EXPECT_EQ(columns(r, 1045, 300, 390, kInkBlack).front(), 300);
    EXPECT_EQ(columns(r, 1044, 250, 450, kInkBlack).size(), 0u);
    EXPECT_EQ(columns(r, 1046, 250, 450, kInkBlack).size(), 0u);
    EXPECT_EQ(r.rows_not_white(302, 990, 1100), std::make_pair(1007, 1045));
  }
}

TEST_F(TextPainting, ColourNumbersOfTheStyle) {
  for (int colour = 1; colour < 8; ++colour) {
    // The colour sits in bits 2 to 4 of the style, so 7 gives 0x1C. An H in this cell has 17
    // blocks of 25 pixels, 425 in all, well over the 100 asked for.
    const Raster r = paint(text_page(300, 1000, static_cast<std::uint8_t>(colour << 2), "H"));
    EXPECT_GT(count(r, 300, 1000, 330, 1050, page_colour_map[static_cast<std::size_t>(colour)]), 100) << colour;
  }
}

TEST_F(TextPainting, TheLastColumnTakesTheRestOfTheRow) {
  // From x 2390 the cells run off the page: their pixels land on column 2399.
  const Raster r = paint(text_page(2390, 1000, 0x1C, "HHH"));
  EXPECT_EQ(r.at(2399, 1007), kInkBlack);
  EXPECT_EQ(r.at(2399, 1010), kInkBlack);  // bits from every later cell
  EXPECT_EQ(r.at(0, 1007), kInkWhite);
  EXPECT_EQ(r.at(0, 1008), kInkWhite);
}

TEST_F(TextPainting, AMissingFontPaintsNothingAndTheRenderGoesOn) {
  // Style 0x1C uses this font; the second text has size 1 and so a font that is still there. paint
  // also checks that the render reports success.
  std::filesystem::remove(root.file("c/graphic/cournor.fnt"));
  PageFile p = text_page(300, 1000, 0x1C, "HHH");
  add_page_text(p, 300, 1200, 0x1D, "HHH");
  const Raster r = paint(p);
  EXPECT_EQ(count(r, 300, 1000, 400, 1050, kInkBlack), 0);
  EXPECT_GT(count(r, 300, 1200, 400, 1250, kInkBlack), 0);
}

TEST_F(TextPainting, ACharacterBeyondTheFontPaintsNothing) {
  // The font ends after 'A' (code 65): "HAH" paints only its A, in the middle cell.
  Bytes font = root.read("c/graphic/cournor.fnt");
  // Keeps 34 slots of 256 bytes, codes 32 to 65. The slot of 'H' (72) would start at byte 10240,
  // past the new end of 8704.
  font.resize((66 - 32) * 256);
  root.write("c/graphic/cournor.fnt", font);
  const Raster r = paint(text_page(300, 1000, 0x1C, "HAH"));
  EXPECT_EQ(count(r, 300, 1000, 330, 1050, kInkBlack), 0);
  EXPECT_GT(count(r, 330, 1000, 360, 1050, kInkBlack), 0);
  EXPECT_EQ(count(r, 360, 1000, 390, 1050, kInkBlack), 0);
}

// ---- The header block ----

struct Built {
  PageRender render;
  std::array<std::size_t, kDrawLists> counts {};
};

// The order matters: parsing yields the counts, the counts size each list, and only then are the
// lists filled. It returns void because ASSERT_TRUE needs that, so the result goes into b.
void build(const PageFile& page, Built& b) {
  const Bytes image = rastertest::image_of(page);
  ASSERT_TRUE(parse_page_image(b.render, image, b.counts));
  for (std::size_t i = 0; i < kDrawLists; ++i) alloc_draw_list(b.render.lists[i], b.counts[i]);
  build_draw_lists(b.render);
}

PageFile header_page() {
  PageFile p;
  std::strcpy(p.header.name, "SMITH JOHN");
  std::strcpy(p.header.id, "0042-1234");
  std::strcpy(p.header.exam_date, "05/19/2008 09:00 AM");
  std::strcpy(p.header.left_line4, "Carotid Doppler");
  std::strcpy(p.header.right_line1, "Vascular Laboratory");
  std::strcpy(p.header.right_line2, "Line 2");
  std::strcpy(p.header.right_line3, "Line 3");
  std::strcpy(p.header.right_line4, "Line 4");
  return p;
}

TEST_F(TextPainting, TheHeaderBlockPlacesItsLines) {
  Built b;
  build(header_page(), b);
  struct Line {
    int x, row;
    std::string text;
  };
  // Labels are 11 characters wide, which puts the values at 11 * 30 = 330; the right column starts
  // at 41 * 30 = 1230. Lines are 50 rows apart, and the list is in the order the records are
  // built.
  const std::vector<Line> want = {
      {0, 0, "     Name: "},   {330, 0, "SMITH JOHN"},          {0, 50, "     ID #: "}, {330, 50, "0042-1234"},
      {0, 100, "Exam Date: "}, {330, 100, "05/19/2008 09:00 AM"}, {0, 150, "Carotid Doppler"},
      {1230, 0, "Vascular Laboratory"}, {1230, 50, "Line 2"}, {1230, 100, "Line 3"}, {1230, 150, "Line 4"},
  };
  const DrawList& texts = b.render.lists[kTextList];
  // The count made while parsing must equal the number of records actually built. The second check
  // is an ASSERT because the loop below indexes the records.
  EXPECT_EQ(b.counts[kTextList], want.size());
  ASSERT_EQ(texts.filled, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& t = std::get<TextDraw>(texts.records[i].payload);
    EXPECT_EQ(t.x, want[i].x) << i;
    EXPECT_EQ(texts.records[i].start_row, want[i].row) << i;
    EXPECT_EQ(std::string(t.text), want[i].text) << i;
    EXPECT_EQ(t.style, 28) << i;
  }
}

TEST_F(TextPainting, EmptyHeaderFieldsAddNoLines) {
  PageFile p = header_page();
  p.header.id[0] = '\0';
  p.header.right_line3[0] = '\0';
  p.header.left_line4[0] = '\0';
  // An empty ID drops its label as well as its value, so it takes away two; the other two fields
  // are one text each. That leaves 7.
  EXPECT_EQ(count_header_texts(p.header), 11 - 2 - 1 - 1);
  p = PageFile {};
  EXPECT_EQ(count_header_texts(p.header), 0);
}

TEST_F(TextPainting, TheLogoIsCentredInItsBox) {
  // The test logo is 200 x 100, framed in colour A (blue, palette 1).
  const Raster r = paint(PageFile {});
  EXPECT_EQ(r.at(2150, 50), kInkBlue);
  EXPECT_EQ(r.at(2349, 149), kInkBlue);
  EXPECT_EQ(r.at(2149, 50), kInkWhite);
  EXPECT_EQ(r.at(2350, 149), kInkWhite);
  EXPECT_EQ(r.at(2150, 49), kInkWhite);
  EXPECT_EQ(r.at(2150, 150), kInkWhite);
  EXPECT_EQ(r.at(2250, 100), kInkBlack);  // the cross in the middle
}

TEST_F(TextPainting, ALogoLargerThanItsBoxIsCutToIt) {
  GphImage big;
  big.width = 400;
  big.height = 260;
  // Solid black and larger than the 300 x 200 box both ways, so any pixel painted outside the box
  // would show.
  big.values.assign(400 * 260, 7);
  root.write("c/graphic/hdrlogo.gph", encode_gph(big));
  const Raster r = paint(PageFile {});
  EXPECT_EQ(r.rows_not_white(2100), std::make_pair(0, 199));
  EXPECT_EQ(r.at(2099, 10), kInkWhite);
  EXPECT_EQ(r.at(2399, 10), kInkBlack);
}

TEST_F(TextPainting, WithoutALogoTheHeaderIsWhite) {
  std::filesystem::remove(root.file("c/graphic/hdrlogo.gph"));
  const Raster r = paint(PageFile {});
  EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](std::uint8_t v) { return v == kInkWhite; }));
}

}  // namespace
