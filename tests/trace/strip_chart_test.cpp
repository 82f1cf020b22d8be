// The strip chart on plain surfaces: the sample-to-row mapping, the column plotter's
// segments and clip marks, and scrolling and clearing of the visible columns.
#include "trace/strip_chart.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/display.h"

namespace {

constexpr host::Colour kBlack = host::rgb(0, 0, 0);
constexpr host::Colour kYellow = host::rgb(255, 255, 0);
constexpr host::Colour kRed = host::rgb(255, 0, 0);
constexpr host::Colour kGreen = host::rgb(0, 255, 0);

host::Surface strip() { return host::Surface(kWideColumns + 1, kStripRows, kBlack); }

// The rows of column x that hold colour c.
std::vector<int> rows_of(const host::Surface& s, int x, host::Colour c) {
  std::vector<int> out;
  for (int y = 0; y < s.height(); ++y)
    if (s.pixel(x, y) == c) out.push_back(y);
  return out;
}

std::vector<int> range(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// Each column carries its own number in its top pixel, so moves can be followed.
host::Surface numbered() {
  host::Surface s = strip();
  for (int x = 0; x < kWideColumns; ++x) s.set_pixel(x, 0, host::rgb(1, x >> 8, x & 0xFF));
  return s;
}
int number_at(const host::Surface& s, int x) {
  const host::Colour c = s.pixel(x, 0);
  return host::red_of(c) == 1 ? host::green_of(c) * 256 + host::blue_of(c) : -1;
}

struct ScaleGuard {
  int old_x = scale_x;
  double old_y = scale_y;
  ~ScaleGuard() {
    scale_x = old_x;
    scale_y = old_y;
  }
};

TEST(StripChart, SampleToPixel) {
  struct Case {
    int scale, sample, flag, row;
  } cases[] = {
      {1, 255, 1, 0}, {1, 0, 1, 155}, {1, 128, 1, 77}, {1, 255, 0, 0}, {1, 0, 0, 155},
      {1, 64, 0, 116},  // 39 x 191 / 64 = 116.4
      {1, 0x1FF, 0, 0},  // only the low byte is the value
      {2, 0, 0, 255}, {2, 255, 0, 0}, {2, 128, 0, 127}, {2, 0, 1, 155}, {2, 128, 1, 77},
  };
  ScaleGuard guard;
  for (const Case& c : cases) {
    scale_x = c.scale;
    EXPECT_EQ(sample_to_pixel(c.sample, c.flag), c.row) << "scale " << c.scale << " sample " << c.sample;
  }
}

TEST(StripChart, ColumnOfByteAndBitMask) {
  EXPECT_EQ(trace_column_x(kNewestByteColumn, kNewestBitMask), 295);
  EXPECT_EQ(trace_column_x(1, 0x80), 0);
  EXPECT_EQ(trace_column_x(37, 0x80), 288);
  EXPECT_EQ(trace_column_x(13, 0x80), 96);  // a 200-pixel window's left edge
  EXPECT_EQ(trace_column_x(13, 0x10), 99);
}

TEST(StripChart, SegmentsAndClipMarks) {
  const int r10 = sample_to_pixel(10, 0), r100 = sample_to_pixel(100, 0), r200 = sample_to_pixel(200, 0);
  ASSERT_EQ(r200, 34);
  ASSERT_EQ(r10, 149);
  struct Case {
    int sample, previous;
    std::vector<int> yellow;
    std::vector<int> red;
  } cases[] = {
      {200, 10, range(r200, r10 - r200 + 1), {}},    // a jump covers both rows in one column
      {10, 200, range(r200, r10 - r200 + 1), {}},
      {100, 100, {r100}, {}},
      {100, 257, range(r100, kStripRows - r100), {}},  // back from below: up from the bottom
      {100, 256, range(0, r100 + 1), {}},              // back from above: down from the top
      {257, 100, range(r100, kStripRows - r100), {}},
      {256, 100, range(0, r100 + 1), {}},
      {257, 257, {}, {kStripRows - 1}},  // two equal off-scale samples: only the clip mark
      {256, 256, {}, {0}},
      {256, 257, range(0, kStripRows), {}},  // from one side off the strip to the other
      {257, 256, range(0, kStripRows), {}},
      {512 + 100, 100, {r100}, {}},  // bits above the ninth are not looked at
  };
  for (const Case& c : cases) {
    host::Surface s = strip();
    plot_trace_column(&s, -1, c.sample, c.previous, kNewestBitMask, kNewestByteColumn);
    EXPECT_EQ(rows_of(s, 295, kYellow), c.yellow) << c.sample << " after " << c.previous;
    EXPECT_EQ(rows_of(s, 295, kRed), c.red) << c.sample << " after " << c.previous;
    EXPECT_TRUE(rows_of(s, 294, kYellow).empty() && rows_of(s, 296, kYellow).empty()) << "one column only";
  }
}

TEST(StripChart, BaselineDotBelowRow23IsNotDrawn) {
  host::Surface s = strip();
  plot_trace_column(&s, 23 + 50, 128, 128, 0x80, 1);
  EXPECT_EQ(rows_of(s, 0, kGreen), std::vector<int> {50});
  host::Surface t = strip();
  plot_trace_column(&t, 22, 128, 128, 0x80, 1);
  EXPECT_TRUE(rows_of(t, 0, kGreen).empty());
}

TEST(StripChart, BaselineRowFollowsTheGroupFlag) {
  int row = 0;
  get_baseline_row(64, 0x04, row);
  EXPECT_EQ(row, 116 + 23);
  get_baseline_row(64, 0x03, row);
  EXPECT_EQ(row, -1);
}

TEST(StripChart, ScrollMovesTheVisibleColumnsLeftAndClearsTheNewest) {
  host::Surface s = numbered();
  scroll_trace_strip(&s, 100);
  EXPECT_EQ(number_at(s, 195), 195) << "left of the window nothing moves";
  EXPECT_EQ(number_at(s, 196), 197);
  EXPECT_EQ(number_at(s, 294), 295);
  EXPECT_EQ(number_at(s, 295), -1);
  EXPECT_EQ(s.pixel(295, 0), kBlack);

  host::Surface w = numbered();
  scroll_trace_strip(&w, kWideColumns);
  EXPECT_EQ(number_at(w, 0), 1);
  EXPECT_EQ(number_at(w, 295), 296);
  EXPECT_EQ(number_at(w, 590), 591);
  EXPECT_EQ(number_at(w, 591), -1);
}

TEST(StripChart, ScrollRightMovesTheWindowRightAndClearsItsLeftEdge) {
  host::Surface s = numbered();
  scroll_trace_strip_right(&s, 100);
  EXPECT_EQ(number_at(s, 195), 195);
  EXPECT_EQ(number_at(s, 196), -1);
  EXPECT_EQ(number_at(s, 197), 196);
  EXPECT_EQ(number_at(s, 295), 294);
  EXPECT_EQ(number_at(s, 296), 296) << "nothing beyond the strip moves";
}

TEST(StripChart, ClearTakesOnlyTheVisibleColumns) {
  host::Surface s = numbered();
  clear_trace_strip(&s, 100);
  EXPECT_EQ(number_at(s, 195), 195);
  for (int x : {196, 250, 295}) EXPECT_EQ(number_at(s, x), -1) << x;
  EXPECT_EQ(number_at(s, 296), 296);

  host::Surface w = numbered();
  clear_trace_strip(&w, kWideColumns);
  for (int x : {0, 295, 591}) EXPECT_EQ(number_at(w, x), -1) << x;
}

TEST(StripChart, DrawingStaysOnItsSurface) {
  // The half surface holds one 296-column strip; a column beyond it is clipped and
  // the whole-width scroll moves only what the surface has.
  host::Surface half(kStripColumns + 1, kStripRows, kBlack);
  plot_trace_column(&half, -1, 0, 255, kNewestBitMask, kNewestByteColumn);
  ASSERT_EQ(rows_of(half, 295, kYellow), range(0, kStripRows));
  plot_trace_column(&half, 23 + 200, 257, 256, 0x80, 60);
  for (int x = 0; x < half.width(); ++x) {
    if (x == 295) continue;
    EXPECT_TRUE(rows_of(half, x, kYellow).empty()) << x;
  }
  scroll_trace_strip(&half, kWideColumns);
  EXPECT_EQ(rows_of(half, 294, kYellow), range(0, kStripRows));
  EXPECT_TRUE(rows_of(half, 295, kYellow).empty());
}

TEST(StripChart, ScaleTwoDrawsAStaircaseOverTheColumnsDevicePixels) {
  ScaleGuard guard;
  scale_x = 2;
  scale_y = 2.0;
  host::Surface s(2 * kWideColumns + 1, 2 * kStripRows, kBlack);
  const double to_device = kStripRows * scale_y / 255.0;
  // Rising from 10 to 200: the first sub-column holds the lower half.
  plot_trace_column(&s, -1, 200, 10, kNewestBitMask, kNewestByteColumn);
  const int top = static_cast<int>(sample_to_pixel(200, 0) * to_device);
  const std::vector<int> first = rows_of(s, 590, kYellow);
  const std::vector<int> last = rows_of(s, 592, kYellow);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_GT(first.front(), last.front()) << "the earlier sub-column is lower: the trace rises";
  EXPECT_EQ(last.front(), top);
  EXPECT_TRUE(rows_of(s, 588, kYellow).empty() && rows_of(s, 593, kYellow).empty());
  // Equal samples draw a three-pixel dot.
  host::Surface d(2 * kWideColumns + 1, 2 * kStripRows, kBlack);
  plot_trace_column(&d, -1, 128, 128, 0x80, 1);
  EXPECT_EQ(rows_of(d, 0, kYellow).size(), 3u);
  // A sample below the strip marks the bottom edge in the column's device pixels.
  host::Surface m(2 * kWideColumns + 1, 2 * kStripRows, kBlack);
  plot_trace_column(&m, -1, 257, 257, kNewestBitMask, kNewestByteColumn);
  EXPECT_EQ(rows_of(m, 590, kRed), std::vector<int> {2 * kStripRows - 1});
  EXPECT_EQ(rows_of(m, 591, kRed), std::vector<int> {2 * kStripRows - 1});
}

}  // namespace
