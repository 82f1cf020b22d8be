// .gph images: the encoder's bytes, round trips through the painter in each mode,
// the source window, mirroring, the page's edges and truncated files.
#include <gtest/gtest.h>

#include <numeric>

#include "pages/render/gph.h"
#include "tests/pages/render/render_fixture.h"

namespace {

using namespace rendertest;

// Run bytes of one row (after its byte count) as the encoder writes them.
TEST(GphEncoder, RunBytesAndCountsAtTheExtensionBoundaries) {
  struct Case {
    const char* name;
    GphMode mode;
    int length;
    std::uint8_t value;
    std::vector<std::uint8_t> row;  // byte count, then the run bytes
  } cases[] = {
      {"plain 1", kGphPlain, 1, 7, {1, 0xE0}},
      {"plain 31", kGphPlain, 31, 7, {1, 0xFE}},
      {"plain 32: all ones and a 0", kGphPlain, 32, 7, {2, 0xFF, 0x00}},
      {"plain 33", kGphPlain, 33, 2, {2, 0x5F, 0x01}},
      {"plain 287: 32 + 255 needs a 0 after the 255", kGphPlain, 287, 0, {3, 0x1F, 0xFF, 0x00}},
      {"plain 1000", kGphPlain, 1000, 0, {5, 0x1F, 0xFF, 0xFF, 0xFF, 0xCB}},
      {"two-colour 128", kGphTwoColour, 128, 1, {2, 0xFF, 0x00}},
      {"two-colour 127", kGphTwoColour, 127, 1, {1, 0xFE}},
      {"four-colour 64", kGphFourColour, 64, 2, {2, 0xBF, 0x00}},
      {"four-colour 65", kGphFourColour, 65, 3, {2, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    GphImage image;
    image.width = c.length;
    image.height = 1;
    image.mode = c.mode;
    image.values.assign(static_cast<std::size_t>(c.length), c.value);
    const auto bytes = encode_gph(image);
    ASSERT_GE(bytes.size(), 4u) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()), c.row) << c.name;
  }
}

TEST(GphEncoder, HeadHoldsSizeColoursAndMode) {
  GphImage image;
  image.width = 300;
  image.height = 200;
  image.values.assign(300 * 200, 0);
  for (auto [mode, a, b, w, h] : {std::tuple {kGphPlain, 3, 6, 0x012C, 0x00C8}, std::tuple {kGphTwoColour, 3, 6, 0xB12C, 0x60C8},
                                  std::tuple {kGphFourColour, 5, 2, 0xD12C, 0xA0C8}}) {
    image.mode = mode;
    image.colour_a = static_cast<std::uint8_t>(a);
    image.colour_b = static_cast<std::uint8_t>(b);
    const auto bytes = encode_gph(image);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, w) << int(mode);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, h) << int(mode);
  }
}

TEST(GphEncoder, ARowOfMoreThan255RunBytesCountsOn) {
  GphImage image;
  image.width = 600;
  image.height = 1;
  for (int x = 0; x < 600; ++x) image.values.push_back(static_cast<std::uint8_t>(x % 2 ? 7 : 0));
  const auto bytes = encode_gph(image);
  // 600 runs of one pixel: the count 600 is 255 + 255 + 90.
  ASSERT_EQ(bytes.size(), 4u + 3u + 600u);
  EXPECT_EQ(bytes[4], 255);
  EXPECT_EQ(bytes[5], 255);
  EXPECT_EQ(bytes[6], 90);
}

class GphPainting : public RenderTest {
 protected:
  // Paints the image through a graphic item at (x, y) and returns the raster.
  Raster paint(const std::vector<std::uint8_t>& gph, const PageGraphicItem& item) {
    root.write("c/graphic/t.gph", gph);
    PageFile p;
    p.graphics.push_back(item);
    Raster r;
    EXPECT_EQ(rastertest::render(p, r), kRenderDone);
    return r;
  }
  // The palette index an image value shows as.
  static std::uint8_t ink(const GphImage& image, std::uint8_t v) {
    if (image.mode == kGphPlain) return page_colour_map[v & 7];
    const std::uint8_t slots[] = {kInkWhite, page_colour_map[image.colour_a], page_colour_map[image.colour_b], kInkBlack};
    return slots[v & 3];
  }
};

// Rows of alternating values whose runs have the lengths given.
GphImage runs_image(GphMode mode, const std::vector<int>& lengths, int rows, std::uint8_t v1, std::uint8_t v2) {
  GphImage image;
  image.mode = mode;
  image.colour_a = 6;
  image.colour_b = 5;
  image.width = std::accumulate(lengths.begin(), lengths.end(), 0);
  image.height = rows;
  for (int y = 0; y < rows; ++y)
    for (std::size_t i = 0; i < lengths.size(); ++i)
      image.values.insert(image.values.end(), static_cast<std::size_t>(lengths[i]), (i + static_cast<std::size_t>(y)) % 2 ? v2 : v1);
  return image;
}

TEST_F(GphPainting, RoundTripsInEachMode) {
  const std::vector<int> ones(40, 1);
  const std::vector<int> boundaries = {31, 32, 33, 63, 64, 65, 127, 128, 129, 286, 287, 288, 1};
  const std::vector<int> long_run = {1000, 3, 1000};
  struct Case {
    const char* name;
    GphImage image;
  } cases[] = {
      {"plain runs of 1", runs_image(kGphPlain, ones, 3, 6, 3)},
      {"plain at the extension boundaries", runs_image(kGphPlain, boundaries, 2, 7, 1)},
      {"plain runs of 1000", runs_image(kGphPlain, long_run, 2, 7, 0)},
      {"two-colour runs of 1", runs_image(kGphTwoColour, ones, 3, 1, 0)},
      {"two-colour at the extension boundaries", runs_image(kGphTwoColour, boundaries, 2, 1, 0)},
      {"two-colour runs of 1000", runs_image(kGphTwoColour, long_run, 2, 0, 1)},
      {"four-colour runs of 1", runs_image(kGphFourColour, ones, 3, 2, 3)},
      {"four-colour at the extension boundaries", runs_image(kGphFourColour, boundaries, 2, 1, 2)},
      {"four-colour runs of 1000", runs_image(kGphFourColour, long_run, 2, 3, 1)},
      {"600 single pixels: a row of more than 255 bytes", runs_image(kGphPlain, std::vector<int>(600, 1), 2, 7, 4)},
  };
  for (const Case& c : cases) {
    const int w = c.image.width, h = c.image.height;
    const Raster r = paint(encode_gph(c.image), graphic_item("t.gph", 100, 400, 0, 0, w, h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (r.at(100 + x, 400 + y) != ink(c.image, c.image.values[static_cast<std::size_t>(y * w + x)])) ++wrong;
    EXPECT_EQ(wrong, 0) << c.name;
    EXPECT_EQ(r.at(100 + w, 400), kInkWhite) << c.name;
    EXPECT_EQ(r.at(100, 400 + h), kInkWhite) << c.name;
  }
}

TEST_F(GphPainting, TheSourceWindowSkipsColumnsAndRows) {
  // Each pixel's colour number from its column and row, so that any shift shows.
  GphImage image;
  image.width = 64;
  image.height = 20;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 64; ++x) image.values.push_back(static_cast<std::uint8_t>((x / 3 + y) % 8));
  const Raster r = paint(encode_gph(image), graphic_item("t.gph", 500, 600, 13, 5, 30, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(r.at(500 + x, 600 + y), page_colour_map[static_cast<std::size_t>(((13 + x) / 3 + 5 + y) % 8)])
          << x << "," << y;
  EXPECT_EQ(r.at(530, 600), kInkWhite);
  EXPECT_EQ(r.at(500, 610), kInkWhite);
  EXPECT_EQ(r.at(499, 600), kInkWhite);
}

TEST_F(GphPainting, MirrorModes) {
  // Colour numbers 1..7 rising along the 50 columns.
  GphImage image;
  image.width = 50;
  image.height = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 50; ++x) image.values.push_back(static_cast<std::uint8_t>(1 + x / 8));
  const auto bytes = encode_gph(image);
  const auto col = [](int k) { return page_colour_map[static_cast<std::size_t>(1 + k / 8)]; };
  {
    // Mode 1 at x 600 with gap 10: 600..649, and mirrored 589 down to 540.
    const Raster r = paint(bytes, graphic_item("t.gph", 600, 700, 0, 0, 50, 4, 1, 10));
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(r.at(600 + k, 702), col(k)) << k;
      EXPECT_EQ(r.at(589 - k, 702), col(k)) << k;
    }
    for (int x : {539, 590, 599, 650}) EXPECT_EQ(r.at(x, 702), kInkWhite) << x;
  }
  {
    // Mode 2: right to left from x.
    const Raster r = paint(bytes, graphic_item("t.gph", 600, 700, 0, 0, 50, 4, 2, 0));
    for (int k = 0; k < 50; ++k) EXPECT_EQ(r.at(600 - k, 701), col(k)) << k;
    EXPECT_EQ(r.at(550, 701), kInkWhite);
    EXPECT_EQ(r.at(601, 701), kInkWhite);
  }
}

TEST_F(GphPainting, PixelsOutsideThePageAreNotWritten) {
  GphImage image = runs_image(kGphPlain, {60}, 3, 7, 7);
  const auto bytes = encode_gph(image);
  {
    // From x 2380: twenty columns fit, nothing lands on the next row's start.
    const Raster r = paint(bytes, graphic_item("t.gph", 2380, 900, 0, 0, 60, 3));
    EXPECT_EQ(r.at(2399, 900), kInkBlack);
    EXPECT_EQ(r.at(2379, 900), kInkWhite);
    EXPECT_EQ(r.at(0, 901), kInkWhite);
    EXPECT_EQ(r.at(0, 903), kInkWhite);
  }
  {
    // Right to left from x 20: columns 20..0, the rest falls off the left edge.
    const Raster r = paint(bytes, graphic_item("t.gph", 20, 900, 0, 0, 60, 3, 2, 0));
    EXPECT_EQ(r.at(0, 900), kInkBlack);
    EXPECT_EQ(r.at(20, 900), kInkBlack);
    EXPECT_EQ(r.at(21, 900), kInkWhite);
    EXPECT_EQ(r.at(2399, 899), kInkWhite);
  }
}

TEST_F(GphPainting, ATruncatedFilePaintsWhatItHas) {
  GphImage image = runs_image(kGphPlain, {10, 10, 10}, 20, 7, 6);
  const auto whole = encode_gph(image);
  // Each row: a count byte and three run bytes. Cut in the middle of row 12.
  const std::size_t row_bytes = 4, cut = 4 + 12 * row_bytes + 2;
  const Raster r = paint({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)},
                         graphic_item("t.gph", 300, 1000, 0, 0, 30, 20));
  for (int y = 0; y < 12; ++y) EXPECT_EQ(r.at(300, 1000 + y), y % 2 ? page_colour_map[6] : std::uint8_t {kInkBlack}) << y;
  // Row 12 has its count and one run: its first ten pixels.
  EXPECT_EQ(r.at(300, 1012), kInkBlack);
  EXPECT_EQ(r.at(310, 1012), kInkWhite);
  for (int y = 13; y < 20; ++y) EXPECT_EQ(r.at(300, 1000 + y), kInkWhite) << y;
}

TEST_F(GphPainting, FilesTooShortForTheirHeadOrSkippedRowsDrawNothing) {
  GphImage image = runs_image(kGphPlain, {10}, 5, 7, 7);
  const auto whole = encode_gph(image);
  for (std::size_t size : {std::size_t {0}, std::size_t {3}, std::size_t {8}}) {
    // 8 bytes: the head and two rows, fewer than the three rows to skip.
    const Raster r = paint({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)},
                           graphic_item("t.gph", 300, 1000, 0, 3, 10, 2));
    EXPECT_EQ(r.rows_not_white(305).first, -1) << size;
  }
}

}  // namespace
