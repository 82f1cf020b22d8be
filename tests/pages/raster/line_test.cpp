// Lines and markers: classes, the lines of thick vectors, clipping, the pixel
// rule and the glyphs as they land on the page.
#include <gtest/gtest.h>

#include "pages/raster/line_painter.h"
#include "pages/raster/render_steps.h"
#include "tests/pages/raster/raster_fixture.h"

namespace {

using namespace rastertest;

// The test pairs the slopes on either side of each limit. For dx 1000 the lower limit is 414,
// still horizontal, and 415 is diagonal; the upper limit is 2414, already vertical, while 2413 is
// diagonal. So the horizontal class includes its limit and so does the vertical one. A vector with
// dx 0, even a single point, counts as vertical left, and the right-hand classes need x2 greater
// than x1.
TEST(Lines, ClassesSplitAt22AndAHalfAnd67AndAHalfDegrees) {
  struct Case {
    int x1, y1, x2, y2;
    LineClass want;
  } cases[] = {
      {0, 0, 1000, 0, kHRight},     {1000, 0, 0, 0, kHLeft},
      {0, 0, 1000, 414, kHRight},   {0, 0, 1000, 415, kDRight},   // tan 22.5 = 0.414
      {0, 0, 1000, 2413, kDRight},  {0, 0, 1000, 2414, kVRight},  // tan 67.5 = 2.414
      {1000, 0, 0, 414, kHLeft},    {1000, 0, 0, 415, kDLeft},
      {1000, 0, 0, 2414, kVLeft},   {5, 5, 5, 5, kVLeft},         // a single point
      {5, 5, 5, 900, kVLeft},       {0, 0, 10, 10, kDRight},
      {10, 0, 0, 10, kDLeft},       {0, 0, 1, 0, kHRight},
      {0, 0, 1, 1, kDRight},        {0, 0, 1, 2, kVRight},        // dx 1: a = 0, b = 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_line(c.x1, c.y1, c.x2, c.y2), c.want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

// The order of the entries matters as much as their values, because a thinner line uses a leading
// part of the same table. Horizontal lines spread in y and vertical ones in x, alternating about
// the centre.
TEST(Lines, TheOffsetTableOfThickLines) {
  const LineOffset h[] = {{0, 0}, {0, 1}, {0, -1}, {0, 2}, {0, -2}};
  const LineOffset dr[] = {{0, 0}, {-1, 0}, {0, -1}, {-1, 1}, {1, -1}, {-2, 1}};
  // These are the down-right offsets with dy negated, so {-2, 1} becomes {-2, -1}.
  const LineOffset dl[] = {{0, 0}, {-1, 0}, {0, 1}, {-1, -1}, {1, 1}, {-2, -1}};
  const LineOffset v[] = {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}};
  const auto same = [](LineOffset a, LineOffset b) { return a.dx == b.dx && a.dy == b.dy; };
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(same(kLineOffsets[kHRight][static_cast<std::size_t>(i)], h[i])) << i;
    EXPECT_TRUE(same(kLineOffsets[kHLeft][static_cast<std::size_t>(i)], h[i])) << i;
    EXPECT_TRUE(same(kLineOffsets[kVRight][static_cast<std::size_t>(i)], v[i])) << i;
    EXPECT_TRUE(same(kLineOffsets[kVLeft][static_cast<std::size_t>(i)], v[i])) << i;
  }
  // Diagonals have a sixth entry, which thickness 5 uses.
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(same(kLineOffsets[kDRight][static_cast<std::size_t>(i)], dr[i])) << i;
    EXPECT_TRUE(same(kLineOffsets[kDLeft][static_cast<std::size_t>(i)], dl[i])) << i;
  }
}

// The line records one vector gives, in build order.
std::vector<LineDraw> lines_of(PageVector v) {
  PageFile p;
  p.vectors.push_back(v);
  PageRender r;
  std::array<std::size_t, kDrawLists> counts {};
  const Bytes image = image_of(p);
  // This is EXPECT and not ASSERT because a gtest ASSERT returns without a value, which a function
  // returning a vector cannot do.
  EXPECT_TRUE(parse_page_image(r, image, counts));
  // The order is fixed: parsing yields the counts, the counts size the list, and only then can the
  // build fill it.
  alloc_draw_list(r.lists[kLineList], counts[kLineList]);
  build_draw_lists(r);
  std::vector<LineDraw> out;
  const DrawList& list = r.lists[kLineList];
  // The loop stops at the records actually filled, since a vector clipped away entirely leaves
  // none.
  for (std::size_t i = 0; i < list.filled; ++i) out.push_back(std::get<LineDraw>(list.records[i].payload));
  return out;
}

// The thickness is the high four bits of the style, and each start is the vector's start plus one
// table offset. A diagonal gets one line more than its thickness from 4 upwards: 0x47 gives five
// and 0x57 six, while a horizontal 0x47 gives four.
TEST(Lines, ThickVectorsGiveOffsetLines) {
  struct Case {
    const char* name;
    PageVector v;
    std::vector<std::pair<int, int>> starts;
  } cases[] = {
      {"45 degrees, thickness 3", vec(500, 500, 600, 600, 0x37), {{500, 500}, {499, 500}, {500, 499}}},
      {"45 degrees, thickness 4: five lines", vec(500, 500, 600, 600, 0x47),
       {{500, 500}, {499, 500}, {500, 499}, {499, 501}, {501, 499}}},
      {"down-left, thickness 5: six lines", vec(600, 500, 500, 600, 0x57),
       {{600, 500}, {599, 500}, {600, 501}, {599, 499}, {601, 501}, {598, 499}}},
      {"horizontal, thickness 4", vec(500, 500, 900, 500, 0x47), {{500, 500}, {500, 501}, {500, 499}, {500, 502}}},
      {"vertical, thickness 2", vec(500, 500, 500, 900, 0x27), {{500, 500}, {501, 500}}},
      {"thickness 0 is 1", vec(500, 500, 500, 900, 0x07), {{500, 500}}},
  };
  for (const Case& c : cases) {
    const std::vector<LineDraw> lines = lines_of(c.v);
    // The sizes must agree before the loop indexes the expected starts.
    ASSERT_EQ(lines.size(), c.starts.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start_x, c.starts[i].first) << c.name << " line " << i + 1;
      EXPECT_EQ(lines[i].start_y, c.starts[i].second) << c.name << " line " << i + 1;
      // Equal x extents show that an offset moves both ends of a line together and does not change
      // its slope.
      EXPECT_EQ(lines[i].end_x - lines[i].start_x, c.v.x2 - c.v.x1) << c.name;
    }
  }
}

// The limits expected here grow by thickness / 2 in whole numbers: 0 for 1, 1 for 2 and 3, 2 for 4
// and 5. That matches the farthest offset of a vertical line, so a thick line lying on the edge of
// its box keeps its outer lines.
TEST(Lines, ThickVectorsWidenTheirClipBox) {
  // A horizontal line cut at clip right 200: its lines stop at 200, 201 or 202.
  for (auto [style, limit] : {std::pair {0x17, 200}, {0x27, 201}, {0x37, 201}, {0x47, 202}, {0x57, 202}})
    for (const LineDraw& l : lines_of(vec(100, 500, 300, 500, style, 0, 11, 216, 200, 3138)))
      EXPECT_EQ(l.x_limit, limit) << std::hex << style;
}

// The high four bits of the marker byte belong to the start and the low four to the end, so 0x29
// gives 2 and 9. If the shifted lines carried them too, each glyph would be drawn again beside
// itself.
TEST(Lines, MarkersGoWithTheFirstLineDrawn) {
  std::vector<LineDraw> lines = lines_of(vec(500, 500, 600, 600, 0x37, 0x29));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].start_marker, 2);
  EXPECT_EQ(lines[0].end_marker, 9);
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(lines[i].start_marker | lines[i].end_marker, 0);
  // A line wholly outside its clip box is not drawn at all.
  EXPECT_TRUE(lines_of(vec(100, 300, 200, 300, 0x17, 0x11, 300, 216, 400, 3138)).empty());
}

// The mark bit tells pixels set by a line from those of boxes and panels. Without it a red line
// over a cyan box would turn black as if two lines had met.
TEST(Lines, ThePixelRuleMeetsColours) {
  struct Case {
    std::uint8_t before;
    std::uint8_t colour;
    std::uint8_t after;
  } cases[] = {
      {kInkWhite, kInkRed, kInkRed | kLineMark},                 // unmarked: takes the line
      {kInkCyan, kInkRed, kInkRed | kLineMark},                  // a box or panel pixel too
      {kInkBlue | kLineMark, kInkRed, kInkBlack | kLineMark},    // two colours meet: black
      {kInkRed | kLineMark, kInkRed, kInkRed | kLineMark},       // the same colour stays
      {kInkBlack | kLineMark, kInkRed, kInkBlack | kLineMark},   // black stays
      {kInkBlack | kLineMark, kInkBlack, kInkBlack | kLineMark},
  };
  for (const Case& c : cases) {
    page_row_buffer[100] = c.before;
    paint_line_pixel(100, c.colour);
    EXPECT_EQ(page_row_buffer[100], c.after) << int(c.before) << " " << int(c.colour);
  }
  // The row buffer is shared and the cases above left pixel 100 marked, so it is cleared before
  // the columns just outside the row, -1 and 2400, are tried.
  page_row_buffer.fill(kInkWhite);
  paint_line_pixel(-1, kInkRed);
  paint_line_pixel(2400, kInkRed);
  for (std::uint8_t v : page_row_buffer) EXPECT_EQ(v, kInkWhite);
}

TEST(Lines, CrossingLinesGiveBlackOnlyBetweenColours) {
  PageFile p;
  p.vectors.push_back(vec(100, 1000, 600, 1000, 0x16));  // red
  p.vectors.push_back(vec(300, 800, 300, 1200, 0x13));   // blue
  p.vectors.push_back(vec(100, 2000, 600, 2000, 0x16));  // red
  p.vectors.push_back(vec(300, 1800, 300, 2200, 0x16));  // red
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  // The rendered page holds the plain ink, without the mark bit that the row buffer carries.
  EXPECT_EQ(r.at(300, 1000), kInkBlack);
  EXPECT_EQ(r.at(299, 1000), kInkRed);
  EXPECT_EQ(r.at(300, 999), kInkBlue);
  EXPECT_EQ(r.at(300, 2000), kInkRed);
  EXPECT_EQ(r.at(300, 1999), kInkRed);
  EXPECT_EQ(r.at(301, 1999), kInkWhite);
}

TEST(Lines, ClipTopZeroDrawsFromRow216AndDropsAMarkerAbove) {
  PageFile p;
  p.vectors.push_back(vec(300, 100, 300, 400, 0x17, 0x12, 11, 0, 2388, 3138));
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  // The start marker belongs to the point at row 100. Its glyph would begin at row 89 and end well
  // above 216, so nothing of it may appear.
  for (int y = 0; y < 216; ++y)
    for (int x = 280; x < 320; ++x) ASSERT_EQ(r.at(x, y), kInkWhite) << x << "," << y;
  // The end is at row 400 and the square reaches 11 rows either way, from 389 to 411.
  EXPECT_EQ(r.rows_not_white(300), std::pair(216, 411));  // the line, then the square below its end
  EXPECT_EQ(r.at(289, 389), kInkBlack);                    // the square's top row
  EXPECT_EQ(r.at(311, 389), kInkBlack);
  EXPECT_EQ(r.at(312, 389), kInkWhite);
}

TEST(Lines, AVectorGivenBottomUpDrawsAsTopDown) {
  // Swapping the ends also swaps the two halves of the marker byte, 0x31 against 0x13, so that
  // each glyph stays on its own point.
  for (auto [a, b] : {std::pair {vec(400, 1500, 800, 1100, 0x36, 0x31), vec(800, 1100, 400, 1500, 0x36, 0x13)},
                      {vec(400, 1500, 1400, 1500, 0x27, 0x45), vec(1400, 1500, 400, 1500, 0x27, 0x54)},
                      {vec(700, 900, 700, 300, 0x53, 0x78), vec(700, 300, 700, 900, 0x53, 0x87)}}) {
    PageFile pa, pb;
    pa.vectors.push_back(a);
    pb.vectors.push_back(b);
    Raster ra, rb;
    ASSERT_EQ(render(pa, ra), kRenderDone);
    ASSERT_EQ(render(pb, rb), kRenderDone);
    // Comparing the whole raster catches even one pixel that is rounded differently in the two
    // directions.
    EXPECT_EQ(ra.bytes, rb.bytes);
  }
  // The triangle stays at (400, 1500): its tip 11 rows above the point.
  PageFile p;
  p.vectors.push_back(vec(800, 1100, 400, 1500, 0x16, 0x03));
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.at(400, 1489), kInkRed);
  EXPECT_EQ(r.at(399, 1489), kInkWhite);
  // FFFFFE is 23 set bits and a clear one, so the row covers 389 to 411, which is 400 - 11 to 400
  // + 11.
  EXPECT_EQ(r.at(389, 1507), kInkRed);  // the base row, FFFFFE
  EXPECT_EQ(r.at(411, 1507), kInkRed);
}

TEST(Lines, EachMarkerIsItsGlyphCentredOnThePoint) {
  for (int kind = 1; kind <= 9; ++kind) {
    PageFile p;
    // With both ends equal the line itself paints one pixel, and only the start marker is set.
    p.vectors.push_back(vec(1000, 1000, 1000, 1000, 0x15, kind << 4));  // a single green point
    Raster r;
    ASSERT_EQ(render(p, r), kRenderDone);
    for (int row = 0; row < kMarkerSize; ++row)
      for (int k = 0; k < kMarkerSize; ++k) {
        // Kind 0 means no marker, so kind 1 is glyph 0. The leftmost pixel is bit 23 of the row,
        // and k = 11 reads bit 12.
        const bool bit = kMarkerGlyphs[static_cast<std::size_t>(kind - 1)][static_cast<std::size_t>(row)] >> (23 - k) & 1;
        // The point at 1000 is cell 11 of a glyph that starts at 989. The line paints it green
        // even where the glyph has a clear bit.
        const bool centre = row == 11 && k == 11;
        EXPECT_EQ(r.at(989 + k, 989 + row), bit || centre ? kInkGreen : kInkWhite) << kind << " " << row << "," << k;
      }
  }
}

// A line drawn inside a clip box is the same line drawn without one, cut to the box.
TEST(Lines, ClippingCutsTheSameLine) {
  // The clipped line must keep the steps of the whole one. From (300, 300) to (307, 2000) each
  // column lasts about 243 rows, so a slope restarted at the edge of the box could move a step by
  // many rows.
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    int left, top, right, bottom;
  } cases[] = {
      {"steep, right, from the left", 100, 300, 160, 1000, 130, 216, 2388, 3138},
      {"steep, left, from the right", 160, 300, 100, 1000, 11, 216, 130, 3138},
      {"shallow, right, both sides", 100, 500, 1000, 800, 400, 216, 700, 3138},
      {"shallow, left, both sides", 1000, 500, 100, 800, 400, 216, 700, 3138},
      {"horizontal", 100, 600, 900, 600, 300, 216, 500, 3138},
      {"45 degrees through a corner", 200, 300, 800, 900, 400, 350, 2388, 700},
      {"vertical, top and bottom", 500, 250, 500, 900, 11, 400, 2388, 700},
      {"odd slope", 123, 301, 1780, 377, 777, 216, 1500, 3138},
      {"nearly vertical, right", 300, 300, 307, 2000, 303, 216, 305, 3138},
      {"nearly vertical, left", 307, 300, 300, 2000, 302, 216, 305, 3138},
      {"shallow from the left and above", 50, 250, 2300, 1400, 900, 600, 2388, 3138},
      {"shallow from the right and above", 2300, 250, 50, 1400, 11, 600, 1200, 3138},
  };
  for (const Case& c : cases) {
    PageFile whole, cut;
    whole.vectors.push_back(vec(c.x1, c.y1, c.x2, c.y2, 0x17));
    // Thickness 1 keeps the box as given; a thicker line would widen it and the comparison below
    // would no longer hold.
    cut.vectors.push_back(vec(c.x1, c.y1, c.x2, c.y2, 0x17, 0, c.left, c.top, c.right, c.bottom));
    Raster rw, rc;
    ASSERT_EQ(render(whole, rw), kRenderDone);
    ASSERT_EQ(render(cut, rc), kRenderDone);
    // Differences are counted, not checked one by one, so a failing case gives one message and not
    // one for each of its 1884 x 2400 pixels.
    int drawn = 0, differ = 0;
    for (int y = 216; y < 2100; ++y)
      for (int x = 0; x < kRasterWidth; ++x) {
        // All four edges of the box belong to it.
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        const std::uint8_t want = inside ? rw.at(x, y) : std::uint8_t {kInkWhite};
        drawn += rc.at(x, y) != kInkWhite;
        differ += rc.at(x, y) != want;
      }
    // This keeps a case from passing on an empty page, where nothing would differ outside the box.
    EXPECT_GT(drawn, 3) << c.name;
    EXPECT_EQ(differ, 0) << c.name;
  }
}

}  // namespace
