// An instrument root for render tests: C:\GRAPHIC\ holds the synthetic printer
// fonts, the test logo and the test images; C:\TEMP\ takes PostScript output.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"
#include "tests/pages/raster/raster_fixture.h"
#include "tests/pages/render/test_files.h"
#include "tests/support/temp_root.h"

namespace rendertest {

using rastertest::Bytes;
using rastertest::Raster;

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    set_file_resources({});
    ASSERT_TRUE(write_test_graphics(root.file("c/graphic")));
    root.mkdir("c/temp");
  }
  void TearDown() override { set_file_resources({}); }

  // Renders a page to PostScript at a DOS path: the render's code.
  static int render_ps(const PageFile& page, const char* dos_path, bool colour = true) {
    const Bytes image = rastertest::image_of(page);
    page_row_buffer.fill(0);
    std::memcpy(page_row_buffer.data(), dos_path, std::strlen(dos_path));
    return render_page(nullptr, image.data(), static_cast<std::int32_t>(image.size()), colour ? 1 : 0);
  }
  std::string read_text(const std::string& relative) const {
    const Bytes b = root.read(relative);
    return {b.begin(), b.end()};
  }

  q7test::TempRoot root;
};

// A page with one text item.
inline PageFile text_page(int x, int y, std::uint8_t style, std::string_view text) {
  PageFile p;
  add_page_text(p, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), style, text);
  return p;
}

inline PageGraphicItem graphic_item(const char* name, int x, int y, int sx, int sy, int sw, int sh, int mirror = 0,
                                    int gap = 0) {
  PageGraphicItem g {};
  const auto s = [](int v) { return static_cast<std::int16_t>(v); };
  g.x = s(x);
  g.y = s(y);
  std::strncpy(g.name, name, sizeof g.name - 1);
  g.mirror = static_cast<std::uint8_t>(mirror);
  g.mirror_gap = s(gap);
  g.w = s(sw);
  g.h = s(sh);
  g.source_x = s(sx);
  g.source_y = s(sy);
  g.source_w = s(sw);
  g.source_h = s(sh);
  return g;
}

}  // namespace rendertest
