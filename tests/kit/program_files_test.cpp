// The files the program cannot open its window without: the private font and
// every bitmap a table or screen names, each found in the instrument's working
// folder or among the program's own files; the first missing one is named.
#include "kit/program_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/assets.h"
#include "app/screen_table.h"
#include "kit/buttons.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_screen_table();
    // The program's own set as the build draws it, linked file by file so that
    // files can go.
    root.mkdir("own/_bmp");
    for (const auto& e : fs::directory_iterator(Q7_ASSETS_DIR))
      fs::create_symlink(e.path(), root.file("own/_bmp") + "/" + e.path().filename().string());
    host::set_asset_folder(root.file("own"));
    root.mkdir("c/programs");
  }
  void TearDown() override { host::set_asset_folder(""); }
  q7test::TempRoot root;
};

TEST_F(ProgramFilesTest, TheFontComesFirstThenEveryTablesBitmapInItsThreeLooks) {
  const std::vector<std::string> files = needed_program_files();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0], "_bmp\\kartika-DAXO.ttf");
  for (const char* look : {"glbl_exit_n", "glbl_exit_p", "glbl_exit_g", "eos_sel_complete"})
    EXPECT_NE(std::find(files.begin(), files.end(), bitmap_file(look)), files.end()) << look;
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "each file once";
}

TEST_F(ProgramFilesTest, EveryFileFoundAmongTheProgramsOwnIsEnough) {
  EXPECT_EQ(missing_program_files_text(), "");
}

TEST_F(ProgramFilesTest, TheFirstMissingFileIsNamedWithWhereItWasLookedFor) {
  fs::remove(root.file("own/_bmp/glbl_exit_p.bmp"));
  fs::remove(root.file("own/_bmp/glbl_exit_g.bmp"));
  const std::string text = missing_program_files_text();
  const std::vector<std::string> files = needed_program_files();
  const auto first = std::find_if(files.begin(), files.end(), [](const std::string& f) {
    return f == "_bmp\\glbl_exit_p.bmp" || f == "_bmp\\glbl_exit_g.bmp";
  });
  ASSERT_NE(first, files.end());
  EXPECT_EQ(text, "The program's file " + *first + " is missing.\nIt is neither in C:\\PROGRAMS\\ (" +
                      root.file("c/programs") + ") nor among the program's own files (" + root.file("own") +
                      ").\n1 more of its files are missing too.");

  // The instrument's own copy stands in for it.
  root.write("c/programs/_bmp/glbl_exit_p.bmp", "BM");
  root.write("c/programs/_bmp/GLBL_EXIT_G.BMP", "BM");
  EXPECT_EQ(missing_program_files_text(), "");
}

TEST_F(ProgramFilesTest, WithoutTheProgramsOwnFilesTheFontIsTheFirstMissing) {
  host::set_asset_folder("");
  const std::string text = missing_program_files_text();
  EXPECT_EQ(text.rfind("The program's file _bmp\\kartika-DAXO.ttf is missing.\n", 0), 0u) << text;
  EXPECT_NE(text.find("no \"_bmp\" folder beside the program or in its share/q7win"), std::string::npos) << text;
}

}  // namespace
