// Every bitmap that the program's tables and screens name is made by the build,
// at the size it is drawn at; the program's list of tables and bitmaps misses
// none of the sources'.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/surface.h"
#include "app/screen_table.h"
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
  install_screen_table();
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
  install_screen_table();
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

// The lists are written by hand, so the sources are read for what a new screen
// could forget: every button table a layer defines is listed once under its own
// name, and so is every background a screen loads by name.
TEST(ScreenTable, ListsEveryButtonTableAndBackgroundOfTheSources) {
  install_screen_table();
  const std::regex table_definition(R"(^ButtonDef (\w+)\[\] = )", std::regex::multiline);
  const std::regex background_name(R"re("(\w+_bkgd\w*)")re");
  std::set<std::string> defined, loaded;
  for (const char* layer : {"kit", "devices", "records", "dispatch", "trace", "steps", "pages", "archive", "exchange",
                            "app"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(Q7_SOURCE_DIR) / layer)) {
      if (e.path().extension() != ".cpp") continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator m(source.begin(), source.end(), table_definition), end; m != end; ++m)
        defined.insert((*m)[1]);
      for (std::sregex_iterator m(source.begin(), source.end(), background_name), end; m != end; ++m)
        loaded.insert((*m)[1]);
    }
  }
  std::multiset<std::string> listed;
  for (const ButtonTableEntry& t : button_tables()) listed.insert(t.name);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), defined);
  EXPECT_EQ(listed.size(), defined.size()) << "a table listed twice";
  EXPECT_GE(defined.size(), 61u);

  std::set<std::string> named;
  for (const NamedBitmap& b : named_bitmaps()) EXPECT_TRUE(named.insert(b.name).second) << b.name << " listed twice";
  EXPECT_GE(loaded.size(), 20u);
  for (const std::string& name : loaded) EXPECT_EQ(named.count(name), 1u) << name;
}

}  // namespace
