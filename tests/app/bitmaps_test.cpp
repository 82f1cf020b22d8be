// Every bitmap that the program's tables and screens name is made by the build,
// at the size it is drawn at. The program library is linked whole, so every
// table registered anywhere is walked, and new screens are covered as they land.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/surface.h"
#include "kit/buttons.h"

namespace {

std::string file_of(const std::string& name) { return (std::filesystem::path(Q7_ASSETS_DIR) / (name + ".bmp")).string(); }

std::string row_bitmap(const ButtonDef* row) {
  const std::string name(label_bitmap(row->label));
  const char* bar = row->label ? std::strchr(row->label, '|') : nullptr;
  return !name.empty() ? name : bar ? std::string(bar + 1) : std::string();
}

// Every key is drawn as large as it reacts: the picture DrawBitmap takes for a
// row's rectangle (the one made for that size, else the picture's own file) is
// exactly the rectangle. The picture's own file is made at the smallest of its
// rectangles, so that anything showing it unsized shows all of it.
TEST(Bitmaps, EveryTableBitmapIsDrawnAtItsRectangleSize) {
  ASSERT_FALSE(button_tables().empty());
  int checked = 0;
  int sized = 0;
  for (const ButtonTableEntry& t : button_tables()) {
    for (const ButtonDef* row = t.table; row->left >= 0; ++row) {
      const std::string bitmap = row_bitmap(row);
      if (bitmap.empty()) continue;
      const int width = row->right - row->left + 1;
      const int height = row->bottom - row->top + 1;
      for (const char* suffix : {"_n", "_p", "_g"}) {
        const std::string name = bitmap + suffix;
        host::Surface own;
        ASSERT_TRUE(host::load_bmp(file_of(name), own)) << t.name << ": " << name;
        EXPECT_LE(own.width(), width) << t.name << ": " << name;
        EXPECT_LE(own.height(), height) << t.name << ": " << name;
        host::Surface drawn;
        if (host::load_bmp(file_of(sized_bitmap_name(name, width, height)), drawn)) {
          ++sized;
        } else {
          drawn = own;
        }
        EXPECT_EQ(drawn.width(), width) << t.name << ": " << name << " in row " << row - t.table;
        EXPECT_EQ(drawn.height(), height) << t.name << ": " << name << " in row " << row - t.table;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(sized, 0);  // the EXIT key, at least, is shown at several sizes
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
