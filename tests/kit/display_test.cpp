/*
 * Checks how the screen is planned, made and remade, and how fonts, dirty flags, window timers,
 * painting and closing behave. The geometry cases call plan_full_screen alone and compare its
 * answer with expected values. The Display cases use the headless window: those that go full
 * screen set the desktop size and touch type first, then read the globals that set_display_mode
 * refreshes, such as scale_x and back_buffer_dc. Messages pushed to the window are handled by the
 * next poll_input.
 */
#include "kit/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "tests/support/screen.h"

namespace {

// Fields up to work are the case name and the inputs; from ok on they are the expected plan. mode
// counts only when change_mode is true, and nothing after ok counts when the plan is refused.
struct PlanCase {
  const char* name;
  host::DisplayMode desktop;
  int touch_type;
  int spectral;
  host::Rect work;
  bool ok;
  int scale_x;
  bool change_mode;
  host::DisplayMode mode;
  int surface_width;
  int surface_height;
  int top;
  int bottom;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class FullScreenGeometry : public testing::TestWithParam<PlanCase> {};

TEST_P(FullScreenGeometry, FollowsTheDesktopAndTheTouchHeightRule) {
  const PlanCase& c = GetParam();
  const FullScreenPlan p = plan_full_screen(c.desktop, c.touch_type, c.spectral, c.work);
  ASSERT_EQ(p.ok, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(p.scale_x, c.scale_x);
  EXPECT_EQ(p.change_mode, c.change_mode);
  if (c.change_mode) {
    EXPECT_EQ(p.mode.width, c.mode.width);
    EXPECT_EQ(p.mode.height, c.mode.height);
  }
  EXPECT_EQ(p.surface_width, c.surface_width);
  EXPECT_EQ(p.surface_height, c.surface_height);
  EXPECT_DOUBLE_EQ(p.scale_y, c.surface_height / 480.0);
  EXPECT_EQ(p.top, c.top);
  EXPECT_EQ(p.bottom, c.bottom);
}

const host::Rect kWork1024 {0, 0, 1024, 738};
const host::Rect kWork1280 {0, 0, 1280, 994};

// In the type 4 rows the scale is the desktop width over 640, rounded down and at most 2: 1024
// gives 1, 2560 gives 2, and 600 gives 0, which is refused. At scale 2, a desktop 1280 wide keeps
// its mode, while 2560 x 1440 must switch to 1280 x 960. Type 12 takes the work area's height, 994
// - 30 = 964, but 900 - 100 = 800 is under 960, so that row uses 960 rows from the top.
INSTANTIATE_TEST_SUITE_P(
    Desktops, FullScreenGeometry,
    testing::Values(
        PlanCase {"T4_1024x768_switches_to_640x480", {1024, 768}, 4, 0, kWork1024, true, 1, true, {640, 480}, 640, 480, 0, 480},
        PlanCase {"T4_1280x1024_keeps_mode_scale_2", {1280, 1024}, 4, 0, kWork1280, true, 2, false, {}, 1280, 960, 0, 960},
        PlanCase {"T8_1280x1024_full_height", {1280, 1024}, 8, 0, kWork1280, true, 2, false, {}, 1280, 1024, 0, 1024},
        PlanCase {"T12_uses_the_work_area", {1280, 1024}, 12, 0, {0, 30, 1280, 994}, true, 2, false, {}, 1280, 964, 30, 994},
        PlanCase {"T12_short_work_area_moves_up", {1280, 1024}, 12, 0, {0, 100, 1280, 900}, true, 2, false, {}, 1280, 960, 0, 960},
        PlanCase {"spectral_forces_480_per_scale", {1280, 1024}, 8, 1, kWork1280, true, 2, false, {}, 1280, 960, 0, 960},
        PlanCase {"T0_switches_any_other_mode", {1280, 1024}, 0, 0, kWork1280, true, 1, true, {640, 480}, 640, 480, 0, 480},
        PlanCase {"T0_keeps_640x480", {640, 480}, 0, 0, {0, 0, 640, 480}, true, 1, false, {}, 640, 480, 0, 480},
        PlanCase {"T4_wide_desktop_caps_scale_2", {2560, 1440}, 4, 0, {0, 0, 2560, 1440}, true, 2, true, {1280, 960}, 1280, 960, 0, 960},
        PlanCase {"T4_narrow_desktop_refused", {600, 800}, 4, 0, {0, 0, 600, 800}, false, 0, false, {}, 0, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The work area ends at 994 but type 8 still uses all 1024 rows: 1024 / 480 = 2.1333. The table's
// suite is registered under the Desktops prefix, so this plain test can share its name.
TEST(FullScreenGeometry, T8On1280x1024GivesScaleY2Point1333) {
  const FullScreenPlan p = plan_full_screen({1280, 1024}, 8, 0, {0, 0, 1280, 994});
  EXPECT_NEAR(p.scale_y, 2.1333, 0.0001);
}

// Screens with the headless window.
using Display = q7test::ScreenTest;

TEST_F(Display, WindowedModeMakesEveryObjectAtScaleOne) {
  EXPECT_EQ(scale_x, 1);
  EXPECT_EQ(scale_y, 1.0);
  ASSERT_NE(back_buffer_dc, nullptr);
  EXPECT_EQ(back_buffer_dc->width(), 640);
  EXPECT_EQ(back_buffer_dc->height(), 480);
  EXPECT_EQ(trace_dc_wide->width(), 593);
  EXPECT_EQ(trace_dc_half->width(), 297);
  EXPECT_EQ(trace_dc_wide->height(), 156);
  EXPECT_EQ(strip_dib->width(), 224);
  EXPECT_EQ(strip_dib->height(), 63);
  EXPECT_EQ(tile_width, 128);
  for (int n = 1; n <= kFontCount; ++n) EXPECT_NE(font(n), nullptr) << "font " << n;
}

TEST_F(Display, FullScreenAndBackFollowTheModeRules) {
  host::headless::set_display({1024, 768}, {0, 0, 1024, 738});
  setup->touch_type = 4;
  ASSERT_EQ(set_display_mode(1), 1);
  EXPECT_EQ(full_screen, 1);
  EXPECT_TRUE(display_mode_changed());
  EXPECT_EQ(host::current_display_mode().width, 640);
  // Losing the window gives the desktop its own mode back.
  host::headless::push({host::MsgType::Activate});
  // The message has no effect until this call handles it. The desktop's 1024 x 768 mode then comes
  // back although nothing has asked for windowed mode yet.
  poll_input(0);
  EXPECT_FALSE(display_mode_changed());
  EXPECT_EQ(host::current_display_mode().width, 1024);
  ASSERT_EQ(set_display_mode(0), 1);
  EXPECT_EQ(full_screen, 0);
}

TEST_F(Display, FullScreenAtScaleTwoRemakesObjectsAndFonts) {
  host::headless::set_display({1280, 1024}, {0, 0, 1280, 994});
  setup->touch_type = 4;
  const int small_height = font(kFontCell)->metrics().height;
  ASSERT_EQ(set_display_mode(1), 1);
  EXPECT_EQ(scale_x, 2);
  EXPECT_EQ(back_buffer_dc->width(), 1280);
  EXPECT_EQ(back_buffer_dc->height(), 960);
  EXPECT_EQ(font(kFontCell)->metrics().height, static_cast<int>(14 * 2.0 + 1));
  EXPECT_GT(font(kFontCell)->metrics().height, small_height);
}

// 600 / 640 rounds down to 0, so no scale fits and the call fails, but it must leave the 640 x 480
// screen usable.
TEST_F(Display, RefusedFullScreenKeepsADrawableScreen) {
  host::headless::set_display({600, 800}, {0, 0, 600, 800});
  setup->touch_type = 4;
  EXPECT_EQ(set_display_mode(1), 0);
  ASSERT_NE(back_buffer_dc, nullptr);  // the objects were made again, not left freed
  EXPECT_EQ(back_buffer_dc->width(), 640);
  EXPECT_NE(font(kFontLabel), nullptr);
}

// A window that cannot be made to cover the screen would show a picture scaled
// for it only in part: the program stays windowed and says why.
TEST_F(Display, FullScreenThatCannotBeHadStaysWindowedAndSaysWhy) {
  host::headless::set_display({1024, 768}, {0, 0, 1024, 738});
  setup->touch_type = 4;
  std::vector<std::string> debug;
  host::set_debug_sink([&](std::string_view line) { debug.emplace_back(line); });
  host::headless::set_full_screen_refused("the window manager refused full screen");
  EXPECT_EQ(set_display_mode(1), 0);
  host::headless::set_full_screen_refused("");
  // Taken off before the checks: the sink writes into the local vector, and the ASSERT below can
  // leave the test early.
  host::set_debug_sink(nullptr);
  EXPECT_EQ(full_screen, 0);
  EXPECT_FALSE(display_mode_changed());
  EXPECT_EQ(host::current_display_mode().width, 1024);
  EXPECT_EQ(scale_x, 1);
  ASSERT_NE(back_buffer_dc, nullptr);
  EXPECT_EQ(back_buffer_dc->width(), 640);
  EXPECT_EQ(back_buffer_dc->height(), 480);
  EXPECT_EQ(host::client_rect().right, 640);
  EXPECT_EQ(host::client_rect().bottom, 480);
  EXPECT_NE(std::find(debug.begin(), debug.end(),
                      "set_display_mode - full screen is not possible, staying windowed: "
                      "the window manager refused full screen"),
            debug.end());
  // When the display allows it again, so does the program.
  EXPECT_EQ(set_display_mode(1), 1);
  EXPECT_EQ(full_screen, 1);
}

// Sets the scales by hand so that only make_font is under test. Doubling is not exact: 36 and 20
// come out 3 lower (69, 37), 8 and 14 one higher (17, 29) and 49 exactly 98. The width limit is
// twice the request, except 15 for the 14-high font.
TEST_F(Display, FontMakerScalesAtScaleTwo) {
  scale_x = 2;
  scale_y = 2.0;
  struct Case {
    int height, width, weight;
    int want_height, want_width_at_most;
  } cases[] = {{36, 16, 600, 69, 32}, {20, 16, 700, 37, 32}, {8, 8, 400, 17, 16}, {14, 8, 400, 29, 15}, {49, 18, 400, 98, 36}};
  for (const Case& c : cases) {
    host::FontDesc d;
    d.face = "Lucida Console";
    d.height = c.height;
    d.width = c.width;
    d.weight = c.weight;
    auto f = make_font(d, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->metrics().height, c.want_height) << "height " << c.height;
    EXPECT_LE(f->metrics().avg_char_width, c.want_width_at_most) << "height " << c.height;
    if (c.height == 8) {
      EXPECT_EQ(f->desc().weight, 700);
      EXPECT_EQ(f->desc().face, "Lucida Console");
    }
  }
}

// At scale one, a fitted font may be at most one pixel narrower than asked and never wider.
TEST_F(Display, WidthFitLoopNarrowsTheFontToTheRequest) {
  for (int width : {9, 12, 16, 21}) {
    host::FontDesc d;
    d.face = "Arial";
    d.height = 36;
    d.width = width;
    auto f = make_font(d, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_LE(f->metrics().avg_char_width, width);
    EXPECT_GE(f->metrics().avg_char_width, width - 1);
  }
}

TEST_F(Display, GlyphFlagTellsWhichFontsDrawArrows) {
  EXPECT_EQ(font_has_arrows[kFontLabel], 1);   // OEM: code 24 is the up arrow
  EXPECT_EQ(font_has_arrows[kFontLucida], 1);
  // Starts at neither 0 nor 1, so the 0 below proves that make_font wrote it.
  int flag = -1;
  host::FontDesc d;
  d.face = "Arial Bold";
  d.height = 49;
  d.charset = host::kDefaultCharset;
  ASSERT_NE(make_font(d, &flag), nullptr);
  EXPECT_EQ(flag, 0);  // codes 24-27 are control codes in the default set
}

// With 2 units the panel is 40 columns wide, x 8 to 47, and its 156 rows run from y 46 to 201. A
// panel flag is drawn and cleared inside mark_dirty; the window flag stays set and invalidates
// nothing until flush_dirty_panels runs.
TEST_F(Display, TracePanelFlagsFlushAtOnceWindowFlagWaits) {
  trace_panel1_units = 2;
  trace_dc_wide->fill(trace_dc_wide->bounds(), host::rgb(0, 0, 255));
  host::validate_all();
  mark_dirty(kDirtyPanel1);
  EXPECT_EQ(pixel(8, 46), host::rgb(0, 0, 255));
  EXPECT_EQ(pixel(8 + 39, 46 + 155), host::rgb(0, 0, 255));
  EXPECT_NE(pixel(8 + 40, 46), host::rgb(0, 0, 255));  // 16 x 2 + 8 columns wide
  EXPECT_EQ(dirty_flags, 0);

  host::validate_all();
  mark_dirty(kDirtyWindow);
  EXPECT_EQ(dirty_flags, kDirtyWindow);
  EXPECT_TRUE(host::invalid_rect().empty());
  flush_dirty_panels();  // what the dispatcher does at the start of each pass
  EXPECT_EQ(dirty_flags, 0);
  EXPECT_EQ(host::invalid_rect().width(), 640);
}

TEST_F(Display, WindowTimersFireAt40And10And250Milliseconds) {
  int counts[3] = {0, 0, 0};
  host::Message m;
  const std::uint32_t start = host::tick_ms();
  // The limit is inclusive so that the firings due at exactly 1000 ms count: 1000 / 40 = 25, 1000
  // / 10 = 100 and 1000 / 250 = 4. The unsigned difference also holds across a tick wrap.
  while (host::tick_ms() - start <= 1000) {
    while (host::peek_message(m)) {
      if (m.type == host::MsgType::Timer) {
        if (m.timer_id == kTimerTick) ++counts[0];
        if (m.timer_id == kTimerTouch) ++counts[1];
        if (m.timer_id == kTimerStopwatch) ++counts[2];
      }
      host::dispatch_message(m);
    }
    host::sleep_ms(1);
  }
  EXPECT_EQ(counts[0], 25);
  EXPECT_EQ(counts[1], 100);
  EXPECT_EQ(counts[2], 4);
}

TEST_F(Display, ClosingTheWindowStopsTheProgram) {
  host::headless::push({host::MsgType::Close});
  poll_input(0);
  EXPECT_EQ(is_running(), 0);
  EXPECT_FALSE(host::main_window_exists());
}

// Colour 9 must arrive as pure red. The empty invalid rectangle shows that painting also validated
// the window, so no repaint is left pending.
TEST_F(Display, PaintCopiesTheBackBufferToTheWindow) {
  fill_rect_colour(0, 0, 640, 480, 9);
  poll_input(0);
  EXPECT_EQ(host::window_pixels().pixel(320, 240), host::rgb(255, 0, 0));
  EXPECT_TRUE(host::invalid_rect().empty());
}

}  // namespace
