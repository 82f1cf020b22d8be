// Every bitmap that the program's tables and screens name is made by the build,
// at the size it is drawn at. The program library is linked whole, so every
// table registered anywhere is walked, and new screens are covered as they land.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/surface.h"
#include "shell/buttons.h"

namespace {

std::string file_of(const std::string& name) { return std::string(Q7_ASSETS_DIR) + "/" + name + ".bmp"; }

TEST(Bitmaps, EveryTableBitmapExistsAtItsRectangleSize) {
  ASSERT_FALSE(button_tables().empty());
  int checked = 0;
  for (const ButtonTableEntry& t : button_tables()) {
    for (const ButtonDef* row = t.table; row->left >= 0; ++row) {
      const std::string name(label_bitmap(row->label));
      const char* bar = row->label ? std::strchr(row->label, '|') : nullptr;
      const std::string bitmap = !name.empty() ? name : bar ? std::string(bar + 1) : std::string();
      if (bitmap.empty()) continue;
      for (const char* suffix : {"_n", "_p", "_g"}) {
        host::Surface s;
        ASSERT_TRUE(host::load_bmp(file_of(bitmap + suffix), s)) << t.name << ": " << bitmap << suffix;
        EXPECT_EQ(s.width(), row->right - row->left + 1) << t.name << ": " << bitmap << suffix;
        EXPECT_EQ(s.height(), row->bottom - row->top + 1) << t.name << ": " << bitmap << suffix;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(Bitmaps, EveryNamedBitmapExistsAtItsSize) {
  ASSERT_FALSE(named_bitmaps().empty());
  for (const NamedBitmap& b : named_bitmaps()) {
    host::Surface s;
    ASSERT_TRUE(host::load_bmp(file_of(b.name), s)) << b.name;
    EXPECT_EQ(s.width(), b.width) << b.name;
    EXPECT_EQ(s.height(), b.height) << b.name;
  }
}

TEST(Bitmaps, PressedAndGreyedLooksDifferFromNormal) {
  host::Surface n, p, g;
  ASSERT_TRUE(host::load_bmp(file_of("glbl_accept_n"), n));
  ASSERT_TRUE(host::load_bmp(file_of("glbl_accept_p"), p));
  ASSERT_TRUE(host::load_bmp(file_of("glbl_accept_g"), g));
  int differ_p = 0, differ_g = 0;
  for (int y = 0; y < n.height(); ++y)
    for (int x = 0; x < n.width(); ++x) {
      differ_p += n.pixel(x, y) != p.pixel(x, y);
      differ_g += n.pixel(x, y) != g.pixel(x, y);
    }
  EXPECT_GT(differ_p, n.width() * n.height() / 2);
  EXPECT_GT(differ_g, n.width() * n.height() / 4);
}

}  // namespace
