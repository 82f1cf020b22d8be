/*
 * Draws with the kit on a 640 by 480 screen held in memory and reads single pixels back, so a
 * failure names the spot that came out wrong. Colour, text style and alignment are shared
 * variables (fill_colour, line_colour, text_colour, char_height, text_align) that a test sets
 * before the call that uses them. Button tables are plain arrays closed by BUTTON_TABLE_END, which
 * drawing and the searches walk from the top, and whose labels are rewritten in place. Tests of
 * kit messages swap in a debug sink for the length of one call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "tests/support/screen.h"

namespace {

using ScreenKit = q7test::ScreenTest;

TEST_F(ScreenKit, BackgroundFillShowsTheTileAsIfDrawnFullScreen) {
  clear_screen();
  fill_rect_colour(0, 0, 640, 480, 0);
  fill_rect_colour(100, 100, 300, 200, kColourBackground);
  // The tile is anchored at the screen's corner, not at the rectangle's: pixel (100, 100) shows
  // tile pixel (100, 100), and x 128 starts again at tile column 0. Neighbouring fills therefore
  // join without a seam.
  for (int y = 100; y < 200; ++y)
    for (int x = 100; x < 300; ++x)
      ASSERT_EQ(pixel(x, y), background_dc->pixel(x % 128, y % 128)) << x << "," << y;
  // Columns 99 and 300 lie just outside the fill, so the right edge given to fill_rect_colour is
  // exclusive.
  EXPECT_EQ(pixel(99, 150), 0u);
  EXPECT_EQ(pixel(300, 150), 0u);
}

TEST_F(ScreenKit, ColourSeventeenPaintsNothingAndDoesNotInvalidate) {
  fill_rect_colour(0, 0, 640, 480, 9);
  // The first fill leaves its own invalid area. Clearing it here means the empty rectangle checked
  // below speaks for the second fill alone.
  host::validate_all();
  fill_rect_colour(0, 0, 640, 480, kColourNone);
  EXPECT_EQ(pixel(320, 240), host::rgb(255, 0, 0));
  EXPECT_TRUE(host::invalid_rect().empty());
}

TEST_F(ScreenKit, LinesFillTheirBoundingBox) {
  fill_rect_colour(0, 0, 640, 480, 0);
  line_colour = 2;
  // The end points run from high to low on purpose: the box has to be put in order first. Both
  // ends count, which makes it 11 by 11 pixels, filled whole and not just along the diagonal.
  draw_line(20, 20, 10, 10);
  // The scan goes one pixel beyond the box on each side, so a box drawn too large fails as well as
  // one too small.
  for (int y = 9; y <= 21; ++y)
    for (int x = 9; x <= 21; ++x) {
      const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
      EXPECT_EQ(pixel(x, y) == host::rgb(0, 255, 0), inside) << x << "," << y;
    }
  draw_line(630, 470, 700, 500);  // clamped to the screen
  EXPECT_EQ(pixel(639, 479), host::rgb(0, 255, 0));
}

TEST(Palette, IndexesGiveTheirColours) {
  struct Case {
    int index;
    host::Colour c;
  } cases[] = {{0, host::rgb(0, 0, 0)},       {6, host::rgb(0, 0, 0)},       {2, host::rgb(0, 255, 0)},
               {3, host::rgb(0, 128, 128)},   {12, host::rgb(0, 128, 128)},  {4, host::rgb(128, 0, 0)},
               {8, host::rgb(255, 255, 255)}, {16, host::rgb(255, 255, 255)}, {9, host::rgb(255, 0, 0)},
               {13, host::rgb(255, 0, 255)},  {1, host::rgb(77, 77, 77)},     {15, host::rgb(77, 77, 77)}};
  // Several indexes share a colour, such as 0 and 6 (black) or 8 and 16 (white), so an index
  // cannot be told from the pixel it painted.
  for (const Case& c : cases) EXPECT_EQ(palette_colour(c.index), c.c) << c.index;
}

TEST(TextStyle, SizeAndJustifyRules) {
  // With 0 as second argument the height is eight times the third: 3 gives 24 and 2 gives 16. With
  // 4 it is 8, although the third argument is 3.
  set_text_style(3, 4, 3);
  EXPECT_EQ(char_height, 8);
  set_text_style(0, 0, 3);
  EXPECT_EQ(char_height, 24);
  set_text_style(3, 0, 2);
  EXPECT_EQ(char_height, 16);
  // Arguments 5 and 6 name no alignment and end as left and top; text_align holds both directions
  // as combined flags.
  set_text_justify(5, 6);
  EXPECT_EQ(text_align, kAlignLeft | kAlignTop);
  set_text_justify(1, 2);
  EXPECT_EQ(text_align, kAlignCentre | kAlignMiddle);
}

TEST(HalveBitmap, AveragesTwoByTwoBlocks) {
  host::Surface s(4, 2);
  s.set_pixel(0, 0, host::rgb(10, 20, 30));
  s.set_pixel(1, 0, host::rgb(20, 30, 40));
  s.set_pixel(0, 1, host::rgb(30, 40, 50));
  s.set_pixel(1, 1, host::rgb(41, 51, 61));
  // The other three pixels of this block are never set and count as black, so each channel
  // averages 255 / 4 = 63.75, cut to 63.
  s.set_pixel(2, 0, host::rgb(255, 255, 255));
  const host::Surface h = halve_bitmap(s);
  ASSERT_EQ(h.width(), 2);
  ASSERT_EQ(h.height(), 1);
  EXPECT_EQ(h.pixel(0, 0), host::rgb(25, 35, 45));  // (101 / 4) truncates
  EXPECT_EQ(h.pixel(1, 0), host::rgb(63, 63, 63));
}

TEST(ArrowGlyphs, MapsACopyAndLeavesTheCallersText) {
  static const char label[] = "\x18 up \x19 \x1a \x1b";
  std::string mapped;
  // The result says whether there was an arrow to map, not how many: four are replaced here and it
  // is still 1.
  EXPECT_EQ(map_arrow_glyphs(label, mapped), 1);
  EXPECT_EQ(mapped, "\xe1 up \xe2 \xe0 \xdf");
  EXPECT_STREQ(label, "\x18 up \x19 \x1a \x1b");
  EXPECT_EQ(map_arrow_glyphs("none", mapped), 0);
}

TEST_F(ScreenKit, TwoHalfConsoleWrapsAtColumn40) {
  // The ink counts below take any pixel other than 0 as text, so the screen has to be cleared to
  // black first.
  fill_colour = 0;
  clear_screen();
  text_colour = 8;
  // Cells are 16 pixels wide: column 35 starts at x 560, five characters reach x 640, and the
  // other five wrap to x 0 to 80.
  put_big_text_wrapped("ABCDEFGHIJ", 0, 35);
  // Five characters end the first half-line (x 560..640, y 29..61); five start
  // the second at x 0 (y 60..92); nothing in between.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pixel(x, y) != 0) ++n;
    return n;
  };
  // The two rows overlap at y 60 and 61. The first count stops before those lines and the second
  // starts after them, so ink of one row is not taken for the other's.
  EXPECT_GT(ink(560, 29, 640, 60), 100);
  EXPECT_GT(ink(0, 62, 80, 92), 100);
  EXPECT_EQ(ink(80, 62, 640, 92), 0);
  EXPECT_EQ(ink(0, 29, 560, 60), 0);
}

TEST_F(ScreenKit, BigNumberDrawsAtMostTheTextItHas) {
  fill_colour = 0;
  clear_screen();
  text_colour = 8;
  draw_big_number("7", 100, 100);  // the text is shorter than five characters
  int right_ink = 0;
  // Columns 160 to 347 lie to the right of the single digit, where more characters would show if
  // drawing ran past the end of the text.
  for (int y = 100; y < 164; ++y)
    for (int x = 160; x < 348; ++x)
      if (pixel(x, y) != 0) ++right_ink;
  EXPECT_EQ(right_ink, 0);
}

// A sample table with every kind of row.
ButtonDef sample[] = {
    {1, 20, 40, 176, 111, BUTTON_LABEL("EXIT^glbl_cancel"), kKeyEsc, 1, 17},
    {2, 200, 40, 356, 111, BUTTON_LABEL("EXIT^glbl_cancel"), 0, 2, 0},
    {0, 380, 40, 536, 111, BUTTON_LABEL("EXIT^glbl_cancel"), 'x', 3, 9},
    {1, 20, 140, 176, 211, BUTTON_LABEL("Text"), 'a', 4, 0},
    {2, 200, 140, 356, 211, BUTTON_LABEL("Pane"), 'b', 5, 0},
    {1, 380, 140, 536, 211, BUTTON_LABEL("Off|glbl_accept"), 'c', 6, 0},
    {1, 20, 240, 176, 311, BUTTON_LABEL("ACCEPT^glbl_accept"), 0, 7, 13},
    BUTTON_TABLE_END,
};

TEST_F(ScreenKit, WinButtonDrawsEachState) {
  fill_colour = kColourBackground;
  clear_screen();
  // Changed only after the clear, so that a state 0 button, erased in black, stands out from the
  // tiled background.
  fill_colour = 0;
  draw_buttons(sample);
  draw_button_pressed(&sample[6]);
  save_screen("button_states");
  // State 0 bitmap: erased with the fill colour.
  EXPECT_EQ(pixel(450, 75), 0u);
  // Normal and greyed bitmaps differ, and both differ from the pressed look.
  const host::Colour normal = pixel(40, 75), greyed = pixel(220, 75), pressed = pixel(40, 275);
  // The three samples are taken at the same place in their buttons, 20 right of and 35 below the
  // corner, for example (220 - 200, 75 - 40).
  EXPECT_NE(normal, greyed);
  EXPECT_NE(normal, pressed);
  // A text button in state 1 is drawn; in state 2 it is an invisible pane.
  EXPECT_EQ(pixel(98, 150), host::rgb(198, 221, 224));
  // State 2 depends on the label: with a caret the button is a greyed bitmap, without one nothing
  // is painted and the tile shows through, here its pixel (22, 22).
  EXPECT_EQ(pixel(278, 150), background_dc->pixel(278 % 128, 150 % 128));
  // "Off|glbl_accept" has no caret: a text button showing its whole label.
  EXPECT_EQ(pixel(390, 150), host::rgb(198, 221, 224));
}

TEST_F(ScreenKit, MissingBitmapShowsARedBlockAndSaysSo) {
  ButtonDef row[] = {{1, 10, 10, 49, 29, BUTTON_LABEL("X^no_such_bitmap"), 0, 1, 0}, BUTTON_TABLE_END};
  std::vector<std::string> said;
  host::set_debug_sink([&](std::string_view m) { said.emplace_back(m); });
  draw_buttons(row);
  // The sink refers to the local vector, so it is removed before the vector goes, and before a
  // failing ASSERT can leave the test early.
  host::set_debug_sink({});
  EXPECT_EQ(pixel(20, 20), host::rgb(255, 0, 0));
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0], "winButton - LoadImage of bitmap button failed\n");
}

TEST_F(ScreenKit, BitmapCopyStaysInsideItsBitmapAndTheScreen) {
  fill_rect_colour(0, 0, 640, 480, 0);
  // glbl_cancel is 158 x 72; winButton asks for a box one pixel larger.
  DrawBitmap("glbl_cancel_n", 600, 450, 600 + 158, 450 + 72);
  // The box runs past the right and bottom edges of the screen; the part that fits must still be
  // drawn.
  EXPECT_NE(pixel(610, 460), 0u);
  DrawBitmap("glbl_cancel_n", 10, 10, 10 + 158, 10 + 72);
  EXPECT_NE(pixel(10 + 150, 40), 0u);
  EXPECT_EQ(pixel(10 + 158, 40), 0u);  // one past the bitmap stays untouched
}

TEST(ButtonScans, EachStopsAtItsOwnMarker) {
  ButtonDef t[] = {
      {1, 0, 0, 9, 9, BUTTON_LABEL("a"), 'a', 1, 3},
      {1, -2, 0, 9, 9, BUTTON_LABEL("hidden by -2"), 'b', 2, 4},    // ends drawing, not hit tests
      {0, 20, 0, 29, 9, BUTTON_LABEL("off"), 0, 3, 5},               // ends key searches
      {1, 40, 0, 49, 9, BUTTON_LABEL("beyond keys"), 'c', 4, 255},   // ends hard-key searches
      {1, 60, 0, 69, 9, BUTTON_LABEL("last"), 'd', 5, 6},
      BUTTON_TABLE_END,
  };
  // Each kind of scan but the hit test meets its stop before the last row: left -2 in row 1 for
  // drawing, binding 0 in row 2 for keys, 255 in row 3 for hard keys.
  EXPECT_EQ(table_rows_to_draw(t), 1);
  EXPECT_EQ(find_row_at(t, 65, 5), &t[4]);   // hit tests go to left -1
  EXPECT_EQ(find_row_at(t, 25, 5), nullptr);  // state 0 is not hit
  // The -2 that ends drawing does not end a key search, so a row that is not drawn can still
  // answer its key.
  EXPECT_EQ(find_row_by_key(t, 'b'), &t[1]);
  EXPECT_EQ(find_row_by_key(t, 'c'), nullptr);  // past the row with binding 0
  EXPECT_EQ(find_row_by_hard_key(t, 5), &t[2]);  // the state is not looked at
  // Row 4 does carry hard key 6, but the 255 in row 3 ends the search first.
  EXPECT_EQ(find_row_by_hard_key(t, 6), nullptr);
}

TEST(ButtonLabels, EnableAndDisableRewriteTheLabelInPlace) {
  ButtonDef t[] = {{1, 0, 0, 9, 9, BUTTON_LABEL("STUDIES^menu_studies"), 0, 1, 0},
                   {1, 0, 0, 9, 9, BUTTON_LABEL("plain"), 0, 2, 0}, BUTTON_TABLE_END};
  // Kept to show that the same buffer is edited and not replaced, which is why a label needs
  // writable storage.
  char* const label = t[0].label;
  disable_button(&t[0]);
  EXPECT_STREQ(t[0].label, "STUDIES|menu_studies");
  EXPECT_EQ(t[0].label, label);
  EXPECT_EQ(t[0].state, kButtonOff);
  enable_button(&t[0]);
  EXPECT_STREQ(t[0].label, "STUDIES^menu_studies");
  EXPECT_EQ(t[0].state, kButtonOn);

  std::vector<std::string> said;
  host::set_debug_sink([&](std::string_view m) { said.emplace_back(m); });
  disable_button(&t[1]);
  host::set_debug_sink({});
  // Without a caret to swap for a bar, disabling changes neither state nor label and reports it
  // once.
  EXPECT_EQ(t[1].state, kButtonOn);
  EXPECT_STREQ(t[1].label, "plain");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Failed to disable an enabled button. Delimiter '^' not found in 'plain'\n");
}

TEST(ButtonLabels, EachUseOfALabelHasItsOwnStorage) {
  ButtonDef a[] = {{1, 0, 0, 9, 9, BUTTON_LABEL("X^same"), 0, 1, 0}, BUTTON_TABLE_END};
  ButtonDef b[] = {{1, 0, 0, 9, 9, BUTTON_LABEL("X^same"), 0, 1, 0}, BUTTON_TABLE_END};
  // A compiler may merge equal string literals. If the two tables shared one buffer, disabling a
  // button in one would alter the label in the other.
  disable_button(&a[0]);
  EXPECT_STREQ(b[0].label, "X^same");
}

TEST_F(ScreenKit, ListRowsDrawOnlyInTheirRange) {
  char line[100] = "Jones, Mary                   Carotid Duplex                03/05/2008 02:07 PM";
  // The out-of-range calls come first, while the line is still whole; the call for row 0 below
  // writes into it.
  EXPECT_EQ(draw_temp_row(line, 6, 0), 0);
  EXPECT_EQ(draw_eos_row("D   12  Right CCA", 22, 0), 0);
  EXPECT_EQ(draw_temp_row(line, 0, 1), 1);
  // A terminator now stands at index 29, so strlen sees only the first column.
  EXPECT_EQ(std::strlen(line), 29u);  // cut in place into its columns
  EXPECT_EQ(draw_eos_row("    12  Right CCA", 0, 1), 1);
  save_screen("list_rows");
}

}  // namespace

#include "kit/resources.h"

namespace {

using Splash = q7test::ScreenTest;

TEST_F(Splash, IsTheHalvedPictureOverTheTiledBackground) {
  draw_splash();
  save_screen("splash");
  const host::Surface* pic = resource_bitmap(kResourceSplash);
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(pic->width(), 1280);
  ASSERT_EQ(pic->height(), 480);
  // Rows 0 and 239 and columns 0 and 639 are the edges of the halved picture, 640 by 240; the last
  // ones read source pixels up to (1279, 479).
  for (int y : {0, 57, 120, 239})
    for (int x : {0, 101, 320, 639}) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const host::Colour c = pic->pixel(2 * x + dx, 2 * y + dy);
          r += host::red_of(c);
          g += host::green_of(c);
          b += host::blue_of(c);
        }
      EXPECT_EQ(pixel(x, y), host::rgb(r / 4, g / 4, b / 4)) << x << "," << y;
    }
  // Row 300 is below the picture's 240 rows, so the tile shows there, at its pixel (44, 44).
  EXPECT_EQ(pixel(300, 300), background_dc->pixel(300 % 128, 300 % 128));
}

}  // namespace
