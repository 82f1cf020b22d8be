// VPROC headless: the box filter and the view bitmaps' sizes, the viewer screen at
// scales 1 and 2 (width-fit and page-fit, scroll steps, Home, End, zoom, exit),
// the initial zoom from the setup, monochrome viewing, and pages it cannot show.
#include <gtest/gtest.h>

#include <cstring>

#include "records/page_file.h"
#include "pages/raster/page_raster.h"
#include "pages/viewer/view_bitmap.h"
#include "pages/viewer/vproc.h"
#include "platform/window.h"
#include "dispatch/program_dispatch.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

TEST(ViewBitmap, SizesKeepThePagesProportions) {
  struct Case {
    int width, height;
  } cases[] = {{640, 840}, {309, 406}, {1280, 1680}, {618, 811}, {1, 1}, {2400, 3150}, {16, 21}};
  for (const Case& c : cases) EXPECT_EQ(view_height_for_width(c.width), c.height) << c.width;
  EXPECT_EQ(view_width_for_height(406), 309);
  EXPECT_EQ(view_width_for_height(812), 618);
}

// A raster of one palette index with a block of another.
std::vector<std::uint8_t> raster_with(std::uint8_t base, std::uint8_t ink, int left, int top, int right, int bottom) {
  std::vector<std::uint8_t> r(kRasterBytes, base);
  // Page rows top-down; the raster is bottom-up.
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) r[static_cast<std::size_t>(kRasterHeight - 1 - y) * kRasterWidth + x] = ink;
  return r;
}

TEST(ViewBitmap, EachPixelIsTheIntegerMeanOfItsBox) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> raster;
    int width, height;
    int x, row;  // from the top
    std::uint32_t want;
  } cases[] = {
      {"one box of magenta", raster_with(5, 5, 0, 0, 0, 0), 1, 1, 0, 0, 0xFF00FF},
      {"half black, half white", raster_with(7, 0, 0, 0, 1200, 3150), 1, 1, 0, 0, 0x7F7F7F},
      {"thirds: the first black", raster_with(7, 0, 0, 0, 800, 3150), 3, 1, 0, 0, 0x000000},
      {"thirds: the second white", raster_with(7, 0, 0, 0, 800, 3150), 3, 1, 1, 0, 0xFFFFFF},
      // Seven boxes of 342 or 343 columns: column 341 is the first box's last.
      {"one black column of 342", raster_with(7, 0, 341, 0, 342, 3150), 7, 1, 0, 0, 0xFEFEFE},
      {"the next box", raster_with(7, 0, 341, 0, 342, 3150), 7, 1, 1, 0, 0xFFFFFF},
      // Rows are counted from the bottom: the top row of a 2-row view is page rows 0..1574.
      {"the top half red", raster_with(7, 4, 0, 0, 2400, 1575), 1, 2, 0, 0, 0xFF0000},
      {"the bottom half white", raster_with(7, 4, 0, 0, 2400, 1575), 1, 2, 0, 1, 0xFFFFFF},
      {"at full size, the pixel itself", raster_with(7, 30, 5, 7, 6, 8), 2400, 3150, 5, 7, 0x00FF00},
      {"grey level 9", raster_with(9, 9, 0, 0, 0, 0), 640, 840, 100, 100, 0xE0E0E0},
  };
  for (const Case& c : cases) {
    const ViewBitmap v = make_view_bitmap(c.raster.data(), c.width, c.height);
    ASSERT_EQ(v.width, c.width) << c.name;
    EXPECT_EQ(v.stride % 4, 0) << c.name;
    EXPECT_GE(v.stride, 3 * c.width) << c.name;
    EXPECT_LT(v.stride, 3 * c.width + 4) << c.name;
    EXPECT_EQ(v.pixel(c.x, c.row), c.want) << c.name;
  }
  // Stored blue, green, red.
  const auto r = raster_with(4, 4, 0, 0, 0, 0);
  const ViewBitmap v = make_view_bitmap(r.data(), 1, 1);
  EXPECT_EQ(v.bgr[0], 0);
  EXPECT_EQ(v.bgr[2], 255);
}

// ---- The viewer screen ----

ButtonDef* row_of(int code, const char* text) {
  for (ButtonDef* row = current_button_table(); row && row->left >= 0; ++row)
    if (row->code == code && std::strncmp(row->label, text, std::strlen(text)) == 0) return row;
  return nullptr;
}
bool enabled(int code, const char* text) {
  const ButtonDef* row = row_of(code, text);
  return row && row->state == kButtonOn && std::strchr(row->label, '^');
}

class Viewer : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    hardware_setup.view_printout = 0;
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    PageFile p;
    std::strcpy(p.header.name, "SMITH JOHN");
    std::strcpy(p.header.id, "0042");
    // A cyan pressure box near the top left, a wide red bar across the page's foot.
    p.header.pressures[0] = {400, 400, kPressureBox, {'1', '2', '0', 0, 0}};
    for (int i = 0; i < 5; ++i)
      p.vectors.push_back({100, static_cast<std::int16_t>(3000 + i * 5), 2300, static_cast<std::int16_t>(3000 + i * 5), 11,
                           216, 2388, 3138, 0x56, 0});
    ASSERT_EQ(write_page_file("C:\\DATA\\1.PDF", p), kPageWritten);
  }
  int view(const char* path = "C:\\DATA\\1.PDF", int colour = 1) {
    std::string args[2] = {kVprocPath, path};
    char* argv[3] = {args[0].data(), args[1].data(), nullptr};
    return run_vproc_program(2, argv, colour);
  }
  void expect_state(int zoom, int offset, int width, int height) {
    const ViewerState& s = viewer_state();
    EXPECT_EQ(s.zoom, zoom);
    EXPECT_EQ(s.offset, offset);
    EXPECT_EQ(s.width, width);
    EXPECT_EQ(s.height, height);
  }
};

TEST_F(Viewer, WidthFitScrollsInFifthsAndPageFitShowsTheWholePage) {
  InputScript s;
  s.wait_background("vew_bkgd").wait_code(kViewExit).then([&] {
    expect_state(0, 0, 640, 840);
    EXPECT_EQ(viewer_state().viewing_height, 406);
    EXPECT_FALSE(enabled(kViewScrollUp, "\x18"));
    EXPECT_TRUE(enabled(kViewScrollDown, "\x19"));
    EXPECT_TRUE(enabled(kViewZoom, "ZOOMOUT"));
    EXPECT_FALSE(enabled(kViewZoom, "ZOOMIN"));
    // The page from the top, the header's name in the first rows, the box's cyan.
    EXPECT_EQ(pixel(0, 0), host::rgb(255, 255, 255));
    save_screen("viewer_width_fit");
  });
  // Steps of (840 - 406) / 5 + 1 = 87 rows: the fifth reaches the end, 434.
  for (int want : {87, 174, 261, 348, 434})
    s.click(kViewScrollDown).wait_code(kViewExit).then([&, want] { EXPECT_EQ(viewer_state().offset, want); });
  s.then([&] {
     EXPECT_FALSE(enabled(kViewScrollDown, "\x19"));
     EXPECT_TRUE(enabled(kViewScrollUp, "\x18"));
     // The red bar at page row 3000..3024 is near the bottom of the view.
     const int y = 3010 * 840 / 3150 - 434;
     EXPECT_EQ(host::red_of(pixel(320, y)), 255);
     EXPECT_LT(host::green_of(pixel(320, y)), 100);
     save_screen("viewer_width_fit_end");
   })
      .click(kViewScrollDown)
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 434); })
      .click(kViewScrollUp)
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 347); })
      .key(0x24)  // Home
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 0); })
      .key(0x23)  // End
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 434); })
      .click(kViewZoom)
      .wait_ms(20)  // the zoom discards what is typed meanwhile
      .wait_code(kViewExit).then([&] {
        expect_state(2, 0, 309, 406);
        EXPECT_FALSE(enabled(kViewScrollUp, "\x18"));
        EXPECT_FALSE(enabled(kViewScrollDown, "\x19"));
        EXPECT_TRUE(enabled(kViewZoom, "ZOOMIN"));
        EXPECT_FALSE(enabled(kViewZoom, "ZOOMOUT"));
        // Drawn from x 165: the page's white from there, the background beside it.
        EXPECT_EQ(pixel(165, 2), host::rgb(255, 255, 255));
        EXPECT_EQ(pixel(473, 2), host::rgb(255, 255, 255));
        EXPECT_NE(pixel(164, 2), host::rgb(255, 255, 255));
        EXPECT_NE(pixel(474, 2), host::rgb(255, 255, 255));
        save_screen("viewer_page_fit");
      })
      .key(0x28)  // Down: nothing to scroll
      .key(0x23)  // End
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 0); })
      .key('Z')
      .wait_ms(20)
      .wait_code(kViewExit).then([&] { expect_state(0, 0, 640, 840); })
      .click(kViewExit);
  EXPECT_EQ(view(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(current_background_name(), "");
}

TEST_F(Viewer, HoldingScrollDownRepeatsUntilTheEnd) {
  InputScript s;
  s.wait_background("vew_bkgd").press(kViewScrollDown).hold_ms(3000).release().wait_code(kViewExit).then([&] {
    EXPECT_EQ(viewer_state().offset, 434);
  }).click(kViewExit);
  EXPECT_EQ(view(), 0);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(Viewer, TheSetupCanStartInPageFit) {
  hardware_setup.view_printout = 2;
  InputScript s;
  s.wait_background("vew_bkgd").wait_code(kViewExit).then([&] { expect_state(2, 0, 309, 406); }).click(kViewExit);
  EXPECT_EQ(view(), 0);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(Viewer, MonochromeViewingShowsColoursAsBlack) {
  // run_vproc views in monochrome when bit 0 of View Printout is set.
  for (int mono : {0, 1}) {
    hardware_setup.view_printout = static_cast<std::int8_t>(mono);
    std::uint32_t bar = 0;
    InputScript s;
    s.wait_background("vew_bkgd").key(0x23).wait_code(kViewExit).then([&] { bar = pixel(320, 3010 * 840 / 3150 - 434); }).click(kViewExit);
    EXPECT_EQ(run_vproc("1.PDF", 1), 0);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(host::red_of(bar), mono ? 0 : 255) << mono;
  }
}

TEST_F(Viewer, APageItCannotShowLeavesThePanelAndReturns) {
  PageHeader unbuilt {};
  ASSERT_EQ(write_page_header_file("C:\\DATA\\2.PDF", unbuilt), 0);
  for (const char* path : {"C:\\DATA\\2.PDF", "C:\\DATA\\9.PDF"}) {
    clear_screen();
    InputScript s;  // nothing to answer: the viewer must not wait
    EXPECT_EQ(view(path), 0) << path;
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(current_background_name(), "") << path;
    EXPECT_EQ(pixel(150, 270), palette_colour(4)) << path;
    EXPECT_EQ(pixel(134, 270), palette_colour(8)) << path;
    EXPECT_EQ(pixel(320, 280), palette_colour(8)) << path;
  }
  char* argv[4] = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(run_vproc_program(1, argv, 1), 1);
  EXPECT_EQ(run_vproc_program(3, argv, 1), 3);
}

// At scale 2 (1280 x 960) the viewing area is 812 rows; the page-fit bitmap is
// 618 x 811, one row short of it, so End has nothing to scroll and the row below
// the bitmap stays background.
class ViewerAtScale2 : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    host::headless::set_display({1280, 1024}, {0, 0, 1280, 994});
    setup->touch_type = 4;
    ASSERT_EQ(set_display_mode(1), 1);
    ASSERT_EQ(surface_width, 1280);
    ASSERT_EQ(surface_height, 960);
  }
};

TEST_F(ViewerAtScale2, WidthFitAndPageFit) {
  InputScript s;
  s.wait_background("vew_bkgd").wait_code(kViewExit).then([&] {
    expect_state(0, 0, 1280, 1680);
    EXPECT_EQ(viewer_state().viewing_height, 812);
  });
  // (1680 - 812) / 5 + 1 = 174.
  for (int want : {174, 348, 522, 696, 868}) s.key(0x28).wait_code(kViewExit).then([&, want] { EXPECT_EQ(viewer_state().offset, want); });
  s.click(kViewZoom)
      .wait_ms(20)
      .wait_code(kViewExit).then([&] {
        expect_state(2, 0, 618, 811);
        EXPECT_FALSE(enabled(kViewScrollDown, "\x19"));
      })
      .key(0x23)  // End
      .wait_code(kViewExit).then([&] {
        EXPECT_EQ(viewer_state().offset, 0);
        const int x0 = (1280 - 618) / 2;
        EXPECT_EQ(pixel(x0, 810), host::rgb(255, 255, 255));  // the page's last row
        EXPECT_NE(pixel(x0, 811), host::rgb(255, 255, 255));  // the background under it
        EXPECT_NE(pixel(x0 - 1, 400), host::rgb(255, 255, 255));
        save_screen("viewer_scale2_page_fit");
      })
      .key(0x26)  // Up: nothing
      .wait_code(kViewExit).then([&] { EXPECT_EQ(viewer_state().offset, 0); })
      .click(kViewExit);
  EXPECT_EQ(view(), 0);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
