// Page descriptions: what each line writes, and dumps that write back to the same
// bytes for built pages and for files the writer would never lay out.
#include "tools/q7gen/page_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/page_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fails the running test if the text is refused, and then returns whatever the writer left in out.
Bytes write(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::page_from_text(text, out, error)) << error;
  return out;
}

// Goes through the page reader, so the samples and envelopes of a spectral panel come back scaled,
// not as they stand in the file.
PageFile read(const Bytes& image) {
  PageFile p;
  EXPECT_EQ(read_page_file(image, p), kPageRead);
  return p;
}

// The dump writes back to exactly these bytes, and dumps again to the same text.
void expect_round_trip(const Bytes& image) {
  // Comparing the second dump as well shows that the text itself is stable, not just the bytes it
  // stands for.
  const std::string text = q7gen::page_to_text(image);
  Bytes again;
  std::string error;
  ASSERT_TRUE(q7gen::page_from_text(text, again, error)) << error << "\n" << text;
  EXPECT_EQ(again, image) << text;
  EXPECT_EQ(q7gen::page_to_text(again), text);
}

TEST(PageText, FieldsItemsAndBlocks) {
  // Panel B covers columns 8 to 11, so the columns, overflow, spectral_column and envelope_b lines
  // all fall inside it. Its label2 = 3 is the pool offset at which the label line puts "CCA".
  const Bytes image = write(
      "name = \"SMITH JOHN\"\n"
      "page_length = 3150\n"
      "panel_B.x = 150\npanel_B.y = 340\npanel_B.first_column = 8\npanel_B.columns = 4\n"
      "panel_B.flags = 0x14\npanel_B.label2 = 3\n"
      "label = 3 \"CCA\"\n"
      "pressure_C.x = 900\npressure_C.y = 1200\npressure_C.flags = 0x01\npressure_C.value = \"120\"\n"
      "columns = 8 1 2 3 4\n"
      "overflow = 9 11\n"
      "text = 100 300 0x1C \"Right\"\n"
      "text = 1300 300 0x01 \"Le\\x02ft\"\n"
      "graphic = 1000 700 \"legs.gph\" 1 20 300 600 0 0 300 600\n"
      "line = 100 900 2300 900 11 216 2388 3138 0x27 0x12\n"
      "spectral_column = 9 0102\n"
      "envelope_b = 8 5 6\n");
  const PageFile p = read(image);
  EXPECT_STREQ(p.header.name, "SMITH JOHN");
  EXPECT_EQ(+p.header.page_length, 3150);
  // Panel and pressure letters count from A, so panel_B is index 1 and pressure_C index 2.
  const PagePanel& b = p.header.panels[1];
  EXPECT_EQ(+b.x, 150);
  EXPECT_EQ(+b.first_column, 8);
  EXPECT_EQ(+b.columns, 4);
  EXPECT_EQ(b.flags, 0x14);
  EXPECT_EQ(page_panel_label(p, 1, 2), "CCA");
  EXPECT_STREQ(p.header.pressures[2].value, "120");
  EXPECT_EQ(p.header.pressures[2].flags, 1);
  EXPECT_FALSE(column_overflow(p.header, 8));
  EXPECT_TRUE(column_overflow(p.header, 9));
  EXPECT_TRUE(column_overflow(p.header, 11));
  ASSERT_EQ(p.texts.size(), 2u);
  // The literal is split because f is a hex digit: written in one piece, the escape would take it
  // in as part of the number.
  EXPECT_EQ(page_item_string(p, p.texts[1]), "Le\x02" "ft");
  EXPECT_EQ(p.texts[0].style, 0x1C);
  ASSERT_EQ(p.graphics.size(), 1u);
  EXPECT_STREQ(p.graphics[0].name, "legs.gph");
  EXPECT_EQ(+p.graphics[0].mirror_gap, 20);
  ASSERT_EQ(p.vectors.size(), 1u);
  EXPECT_EQ(p.vectors[0].style, 0x27);
  EXPECT_EQ(p.vectors[0].markers, 0x12);
  ASSERT_EQ(p.spectral.size(), kSpectralRasterSize);
  // The line gives column 9 the bytes 01 02, and this is the second of them.
  EXPECT_EQ(p.spectral[kSpectralLevels + 9 * kSpectralColumnBytes + 1], 2);
  // The reader scales the envelopes of a spectral panel's columns: (5 - 1) * 233 / 155.
  EXPECT_EQ(p.spectral[kSpectralEnvelopeB + 8], 6);
  // Samples are scaled likewise: 1 * 233 / 255 = 0, 4 * 233 / 255 = 3.
  EXPECT_EQ(p.header.columns[8], 0);
  EXPECT_EQ(p.header.columns[11], 3);
  expect_round_trip(image);
}

TEST(PageText, TracesJoinPointsAndSetOverflowBits) {
  // Columns between two points are filled in on a straight line: from 100 at column 10 to 250 at
  // column 13 is 50 a column, which gives 150 and 200.
  const PageFile p = read(write("trace = 10 100 13 250 14 256 15 300 16 -1\n"));
  // 256 and 300 both set the overflow bit but are stored as 0xFF and 0. A sample of -1 is stored
  // as 0xFF too, without the bit, so the byte alone does not tell it from 256.
  const int want[] = {100, 150, 200, 250, 0xFF, 0, 0xFF};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p.header.columns[10 + i], want[i]) << i;
  for (int c = 10; c < 17; ++c) EXPECT_EQ(column_overflow(p.header, c), c == 14 || c == 15) << c;
}

TEST(PageText, LevelsFillBinsLowNibbleFirst) {
  // The levels line gives columns 5 to 6, bins 0 to 3 and levels from 15 down to 12, so the four
  // bins get 15, 14, 13 and 12.
  const Bytes image = write("levels = 5 6 0 3 15 12\nenvelope_a_trace = 5 10 7 30\n");
  PageFile p;
  // Takes the raster straight out of the image, without the page reader. It ends 8 bytes before
  // the end of the file.
  p.spectral.assign(image.end() - 8 - static_cast<std::ptrdiff_t>(kSpectralRasterSize), image.end() - 8);
  for (int c : {5, 6}) {
    const std::uint8_t* col = p.spectral.data() + kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(c);
    EXPECT_EQ(col[0], 0xEF) << c;  // bins 0 and 1: 15, 14
    EXPECT_EQ(col[1], 0xCD) << c;  // bins 2 and 3: 13, 12
    EXPECT_EQ(col[2], 0) << c;
  }
  EXPECT_EQ(p.spectral[kSpectralLevels + 7 * kSpectralColumnBytes], 0);
  // Halfway between 10 at column 5 and 30 at column 7.
  EXPECT_EQ(p.spectral[kSpectralEnvelopeA + 6], 20);
}

TEST(PageText, DumpsOfOddFilesWriteBackTheSameBytes) {
  const Bytes built = write("name = \"A\"\ntext = 1 300 0 \"x\"\nline = 1 300 50 300 11 216 2388 3138 0x17 0\n");
  Bytes header_only(built.begin(), built.begin() + kPageHeaderSize);
  header_only[0] = header_only[1] = 0;
  Bytes bad_panel = built;
  bad_panel[offsetof(PageHeader, panels) + 4] = 4;
  Bytes cut = built;
  cut.resize(built.size() - 5);
  Bytes shared_strings = write("text = 1 300 0 \"ab\"\ntext = 1 350 0 \"cd\"\n");
  // A text item is 7 bytes with its string offset at byte 5, so this is the second item's offset.
  // With 1 there it reads "b", the tail of "ab".
  shared_strings[kPageHeaderSize + 7 + 5] = 1;  // the second item points into the first string
  Bytes noise(6000);
  // 37 is odd, so the bytes run through all 256 values before they repeat, and the input is the
  // same on each run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const Bytes& image : {built, header_only, bad_panel, cut, shared_strings, noise, Bytes {}}) expect_round_trip(image);
}

TEST(PageText, MistakesAreRefusedWithTheirLine) {
  // The error is a fragment to look for, not the whole message. Several cases sit one step past a
  // limit, such as a 31-character name, column 2960 or level 16.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"panel_M.x = 1\n", "line 1: unknown field"},
      {"\nname = \"0123456789012345678901234567890\"\n", "line 2: name holds at most 30"},
      {"trace = 10 5 9 6\n", "columns must rise"},
      {"trace = 2960 5\n", "beyond 2959"},
      {"columns = 2958 1 2 3\n", "beyond 2959"},
      {"levels = 0 1 0 156 3\n", "bins out of range"},
      {"levels = 0 1 0 10 16\n", "levels run 0..15"},
      {"text = 1 2 3\n", "text takes"},
      {"panel_A.first_column = 4\npanel_A.columns = 2\n", "write it with patch lines"},
      {"patch = 99999 00\n", "runs past the end"},
      {"label = 799 \"ab\"\n", "past the label pool"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the last check can show that a refused text leaves the caller's
    // bytes as they were.
    Bytes out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(q7gen::page_from_text(c.text, out, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(out, (Bytes {1, 2, 3})) << c.text;
  }
}

}  // namespace
