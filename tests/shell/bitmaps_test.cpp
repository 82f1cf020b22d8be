// Every bitmap that the program's tables and screens name is made by the build,
// at the size it is drawn at. The program library is linked whole, so every
// table registered anywhere is walked, and new screens are covered as they land.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/surface.h"
#include "shell/kit/buttons.h"

namespace {

std::string file_of(const std::string& name) { return (std::filesystem::path(Q7_ASSETS_DIR) / (name + ".bmp")).string(); }

std::string row_bitmap(const ButtonDef* row) {
  const std::string name(label_bitmap(row->label));
  const char* bar = row->label ? std::strchr(row->label, '|') : nullptr;
  return !name.empty() ? name : bar ? std::string(bar + 1) : std::string();
}

// A picture that several tables name at different sizes is made at the smallest
// of them, so that every rectangle shows all of it; any other at its rectangle.
TEST(Bitmaps, EveryTableBitmapExistsAtItsRectangleSize) {
  ASSERT_FALSE(button_tables().empty());
  std::map<std::string, std::pair<int, int>> smallest;
  for (const ButtonTableEntry& t : button_tables())
    for (const ButtonDef* row = t.table; row->left >= 0; ++row) {
      const std::string bitmap = row_bitmap(row);
      if (bitmap.empty()) continue;
      const std::pair<int, int> size {row->right - row->left + 1, row->bottom - row->top + 1};
      auto [it, added] = smallest.emplace(bitmap, size);
      if (!added && size.first * size.second < it->second.first * it->second.second) it->second = size;
    }
  int checked = 0;
  for (const ButtonTableEntry& t : button_tables()) {
    for (const ButtonDef* row = t.table; row->left >= 0; ++row) {
      const std::string bitmap = row_bitmap(row);
      if (bitmap.empty()) continue;
      for (const char* suffix : {"_n", "_p", "_g"}) {
        host::Surface s;
        ASSERT_TRUE(host::load_bmp(file_of(bitmap + suffix), s)) << t.name << ": " << bitmap << suffix;
        EXPECT_EQ(s.width(), smallest[bitmap].first) << t.name << ": " << bitmap << suffix;
        EXPECT_EQ(s.height(), smallest[bitmap].second) << t.name << ": " << bitmap << suffix;
        EXPECT_LE(s.width(), row->right - row->left + 1) << t.name << ": " << bitmap << suffix;
        EXPECT_LE(s.height(), row->bottom - row->top + 1) << t.name << ": " << bitmap << suffix;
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
