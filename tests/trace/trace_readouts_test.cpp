// The shared readouts and indicators: which bitmap each shows, the texts of the
// numeric readouts, and that a readout redraws only when its value changes.
#include "trace/trace_readouts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/surface.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "tests/support/screen.h"

namespace {

// Fixture that judges what reached the screen by comparing pixels with the bitmap files and with
// the tiled background. Redraws are caught through a marker pixel: a test marks a spot inside a
// readout, draws again, and looks whether the marker survived.
struct Readouts : q7test::ScreenTest {
  // Compares the whole bitmap with the screen, its top left corner at x, y. A file that cannot be
  // loaded counts as not shown.
  bool shows_bitmap(const std::string& name, int x, int y) const {
    host::Surface b;
    if (!host::load_bmp(root.file("c/programs/_bmp/" + name + ".bmp"), b)) return false;
    for (int j = 0; j < b.height(); ++j)
      for (int i = 0; i < b.width(); ++i)
        if (pixel(x + i, y + j) != b.pixel(i, j)) return false;
    return true;
  }
  // All four edges are inclusive. The tile is repeated from the screen's origin, so the expected
  // pixel comes from the screen position modulo the tile size, not from the rectangle's corner.
  bool shows_background(int left, int top, int right, int bottom) const {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x)
        if (pixel(x, y) != background_dc->pixel(x % tile_width, y % tile_height)) return false;
    return true;
  }
  // Marks a pixel so that a redraw over it would show.
  void mark(int x, int y) { back_buffer_dc->set_pixel(x, y, host::rgb(1, 2, 3)); }
  bool marked(int x, int y) const { return pixel(x, y) == host::rgb(1, 2, 3); }
};

// A gain outside 0 to 10 gets the same name as gain 0, as the rows for 11 and -1 show.
TEST(ReadoutTexts, GainScaleBitmaps) {
  const struct {
    int gain;
    const char* name;
  } cases[] = {{0, "glbl_scale_d50"}, {1, "glbl_scale_d75"}, {2, "glbl_scale_1"},  {3, "glbl_scale_1d5"},
               {5, "glbl_scale_3"},   {9, "glbl_scale_12"},  {10, "glbl_scale_16"}, {11, "glbl_scale_d50"},
               {-1, "glbl_scale_d50"}};
  for (const auto& c : cases) EXPECT_EQ(gain_scale_bitmap(c.gain), c.name) << c.gain;
}

TEST(ReadoutTexts, ThreeDigitsNeverGrow) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{7, "  7"}, {42, " 42"}, {999, "999"}, {0, "  0"}, {1000, "999"}, {-3, "  0"}, {32767, "999"}};
  for (const auto& c : cases) {
    // Filled with x so that a position left unwritten, the terminator included, would show in the
    // comparison.
    char out[4] = {'x', 'x', 'x', 'x'};
    format_three_digits(out, c.value);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

TEST(ReadoutTexts, ScaledReadoutIsThousandthsOf2692) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{1346, "500"}, {2692, "999"}, {5000, "999"}, {0, "  0"}, {3, "  1"}, {2, "  1"}, {1, "  0"},
               {2691, "999"}, {2689, "999"}, {2687, "998"}};
  for (const auto& c : cases) {
    char out[4];
    scaled_readout_digits(c.value, out);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

TEST(ReadoutTexts, CcMarginIsFifteenPercentRoundedHalfUp) {
  EXPECT_EQ(cc_margin(100), 15);
  EXPECT_EQ(cc_margin(10), 2);   // 1.5
  EXPECT_EQ(cc_margin(9), 1);    // 1.35
  EXPECT_EQ(cc_margin(0), 0);
}

TEST_F(Readouts, GainOutsideTheTableDrawsTheSmallestScale) {
  draw_gain_scale(11, 0, 439, 51);
  EXPECT_TRUE(shows_bitmap("glbl_scale_d50", 439, 51));
  draw_gain_scale(6, 0, 439, 51);
  EXPECT_TRUE(shows_bitmap("glbl_scale_4", 439, 51));
}

// The margin comes from the smaller side: 100 gives 15, so a difference of 15 stays dark and 16
// lights. Taken from the larger, 116 would give 17 and leave both dark.
TEST_F(Readouts, CcIndicatorOfTheLargerSideLightsBeyondTheMargin) {
  const struct {
    int right, left;
    bool right_on, left_on;
  } cases[] = {
      {100, 115, false, false}, {100, 116, false, true}, {116, 100, true, false},
      {100, 100, false, false}, {0, 1, false, true},
  };
  for (const auto& c : cases) {
    // Both lit first, so that switching off shows too.
    draw_cc_indicator(1, 1);
    draw_cc_indicator(2, 1);
    update_cc_indicators(c.right, c.left);
    EXPECT_EQ(shows_bitmap("dpv_ind_cc", 213, 212), c.right_on) << c.right << " " << c.left;
    EXPECT_EQ(shows_bitmap("dpv_ind_cc", 540, 212), c.left_on) << c.right << " " << c.left;
    // An unlit indicator must give back the background over its whole 23 by 27 rectangle; merely
    // differing from the bitmap is not enough.
    EXPECT_EQ(shows_background(213, 212, 235, 238), !c.right_on);
    EXPECT_EQ(shows_background(540, 212, 562, 238), !c.left_on);
  }
}

TEST_F(Readouts, PressureReadoutRedrawsOnlyOnChange) {
  // The call updates this through its argument; -1 differs from the first value, so the first call
  // draws.
  int last = -1;
  draw_pressure_readout("", 120, last, 300, 0, 0, 1);
  EXPECT_EQ(last, 120);
  EXPECT_TRUE(shows_bitmap("glbl_ind_mmhg", 442 + 67, 117 + 20)) << "the default place, with its unit";
  mark(450, 120);
  draw_pressure_readout("", 120, last, 300, 0, 0, 1);
  EXPECT_TRUE(marked(450, 120)) << "the same value draws nothing";
  draw_pressure_readout("", 301, last, 300, 0, 0, 0);
  EXPECT_TRUE(shows_bitmap("glbl_ind_ovr", 442 - 3, 117 + 4)) << "over the limit";
  EXPECT_EQ(last, 301);
  // A text replaces the number, whatever the value.
  mark(450, 120);
  // The value equals the last one here, so the redraw can come from the text alone.
  draw_pressure_readout("ABI", 301, last, 300, 0, 0, 0);
  EXPECT_FALSE(marked(450, 120));
}

TEST_F(Readouts, AlignmentReadoutFlagsOverAndUnder) {
  // The flag starts at 0, which is none of the characters the readout stores, so the first call
  // has to set it.
  int last = -1, flag = 0;
  draw_alignment_readout(400, 350, 0, last, flag, 350, 0, 219);
  EXPECT_EQ(flag, 'O');
  draw_alignment_readout(-5, 350, 0, last, flag, 350, 0, 219);
  EXPECT_EQ(flag, 'U');
  mark(20, 240);
  // The number changes from -5 to -6 but the flag remains U, so the mark on the second line must
  // survive.
  draw_alignment_readout(-6, 350, 0, last, flag, 350, 0, 219);
  EXPECT_TRUE(marked(20, 240)) << "the second line stays while its character does";
  draw_alignment_readout(100, 350, 0, last, flag, 350, 0, 219);
  EXPECT_EQ(flag, ' ');
  EXPECT_FALSE(marked(20, 240));
  // This mark sits on the number's line, five pixels below the position passed in.
  mark(20, 224);
  draw_alignment_readout(100, 350, 0, last, flag, 350, 0, 219);
  EXPECT_TRUE(marked(20, 224)) << "the same value draws nothing";
}

}  // namespace
