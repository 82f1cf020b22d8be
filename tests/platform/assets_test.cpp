// The program's own files: the instrument's copy in its working folder first, else
// the program's, found without regard to case in either.
#include "platform/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "tests/support/temp_root.h"

namespace {

// Points the program's asset folder into a fresh temporary root, so both places a file may come
// from, install/share/q7win and c/programs, are under the test's control.
class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override { host::set_asset_folder(root.file("install/share/q7win")); }
  // The folder is set through a free function and outlives the fixture, so it is cleared for the
  // tests that follow.
  void TearDown() override { host::set_asset_folder(""); }
  q7test::TempRoot root;
};

TEST_F(ProgramFileTest, TheInstrumentsCopyElseTheProgramsElseWhereItWasLookedForFirst) {
  struct Case {
    const char* what;
    const char* on_disk[2];  // files laid out below the root ("" for none)
    const char* expected;    // below the root
  };
  const Case cases[] = {
      {"in neither", {"", ""}, "c/programs/_bmp/glbl_exit_n.bmp"},
      {"only the program's", {"install/share/q7win/_bmp/glbl_exit_n.bmp", ""},
       "install/share/q7win/_bmp/glbl_exit_n.bmp"},
      {"the program's in another case", {"install/share/q7win/_BMP/GLBL_EXIT_N.BMP", ""},
       "install/share/q7win/_BMP/GLBL_EXIT_N.BMP"},
      {"both", {"install/share/q7win/_bmp/glbl_exit_n.bmp", "c/programs/_bmp/glbl_exit_n.bmp"},
       "c/programs/_bmp/glbl_exit_n.bmp"},
      {"only the instrument's, in another case", {"c/programs/_BMP/Glbl_Exit_N.bmp", ""},
       "c/programs/_BMP/Glbl_Exit_N.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one root. Without this clearing, the file that "both" leaves in c/programs
    // would still be there for the next case.
    std::filesystem::remove_all(root.file("install"));
    std::filesystem::remove_all(root.file("c"));
    root.mkdir("c/programs");
    for (const char* f : c.on_disk)
      if (*f) root.write(f, "BM");
    // A file found comes back in its spelling on disk, _BMP/GLBL_EXIT_N.BMP for a request in small
    // letters. Where neither place has it, the answer is the path in c/programs as requested, with
    // the backslash turned into a slash.
    EXPECT_EQ(host::program_file("_bmp\\glbl_exit_n.bmp"), root.file(c.expected));
  }
}

TEST_F(ProgramFileTest, WithoutTheProgramsFilesOnlyTheInstrumentsAreLookedAt) {
  // Undoes what SetUp chose. The file written below lies just where that folder pointed, so it
  // would be found if the old setting were still in use.
  host::set_asset_folder("");
  root.mkdir("c/programs");
  root.write("install/share/q7win/_bmp/glbl_exit_n.bmp", "BM");
  EXPECT_EQ(host::program_file("_bmp\\glbl_exit_n.bmp"), root.file("c/programs/_bmp/glbl_exit_n.bmp"));
}

TEST(HostPathBelow, MatchesEachComponentWithoutRegardToCaseAndStaysBelow) {
  q7test::TempRoot root;
  root.write("assets/_BMP/Kartika-DAXO.ttf", "x");
  const std::string folder = root.file("assets");
  EXPECT_EQ(host::host_path_below(folder, "_bmp\\kartika-daxo.ttf"), root.file("assets/_BMP/Kartika-DAXO.ttf"));
  // The last component does not exist yet: the folder before it takes its spelling from the disk,
  // the new name stays as given.
  EXPECT_EQ(host::host_path_below(folder, "_bmp\\new.bmp"), root.file("assets/_BMP/new.bmp"));
  EXPECT_EQ(host::host_path_below(folder, "..\\..\\_bmp\\x.bmp"), root.file("assets/_BMP/x.bmp"));
}

}  // namespace
