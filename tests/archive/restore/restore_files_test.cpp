/*
 * Checks the file-level steps of a restore: which entry names count as archive files, how the log
 * and the staging folder are kept, how a staged page is moved into the archive, and which number
 * an appended page gets. The tests that touch files build a small tree in a TempRoot, pass DOS
 * paths to the code under test where it takes paths, and read the result back by paths relative to
 * that root. The move tests also share the process-wide crash points, which must be disarmed again
 * before other code runs.
 */
#include "archive/restore/restore_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "platform/zip_kit/zip_entry_check.h"
#include "tests/archive/archiving/archive_fixture.h"
#include "tests/support/temp_root.h"

namespace {

using q7test::Bytes;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Accepted are 1 to 65535 without leading zeros, alone or with an extension of one to three
// letters or digits. So "17.a1b" gives 17, while "017", "65536", "17." and "17.V-X" are refused.
TEST(RestoreEntryName, OnlyArchiveFileNames) {
  struct Case {
    std::string name;
    bool ok;
    int number;
  } cases[] = {
      {"1", true, 1},          {"65535", true, 65535}, {"17.VLX", true, 17}, {"17.a1b", true, 17},
      {"9.x", true, 9},        {"0", false, 0},        {"017", false, 0},    {"65536", false, 0},
      {"99999", false, 0},     {"100000", false, 0},   {"DB", false, 0},     {"..", false, 0},
      {"17.VLXX", false, 0},   {"17.", false, 0},      {"a/17", false, 0},   {"17/", false, 0},
      {"17 ", false, 0},       {"", false, 0},         {"17.V-X", false, 0}, {"17.VLX.1", false, 0},
      {"~17.tmp-1", false, 0}, {"-1", false, 0},       {"C:17", false, 0},   {std::string(300, '1'), false, 0},
  };
  for (const Case& c : cases) {
    // No accepted name yields -7, so a call that returns true without setting the number fails the
    // check below. For refused names the number is not compared.
    int number = -7;
    EXPECT_EQ(is_restore_entry_name(c.name, number), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
}

TEST(RestoreLog, MakesItsFolderAndAppends) {
  q7test::TempRoot root;
  root.mkdir("c/temp");
  ASSERT_FALSE(root.exists("c/temp/LOG"));
  restore_log("one\n");
  restore_log("two\n");
  EXPECT_EQ(root.read("c/temp/LOG/restore.log"), text_bytes("one\ntwo\n"));
  EXPECT_EQ(host::printable_entry_name(std::string("a\x01\xff/b", 5)), "a?" "?/b");
  EXPECT_EQ(host::printable_entry_name(std::string(300, 'x')).size(), 80u);
}

// A spooled print file, a zip and the log lie beside the staging folder and must survive, while
// both a whole page and a torn temporary inside it must go. The second half removes the folder
// itself, and clearing has to create it again.
TEST(RestoreStaging, ClearTouchesTheStagingFolderAlone) {
  q7test::TempRoot root;
  root.write("c/temp/05.PRT", std::string("job"));
  root.write("c/temp/1.ZIP", std::string("zip"));
  root.write("c/temp/LOG/restore.log", std::string("log"));
  root.write("c/temp/RESTORE/17", std::string("page"));
  root.write("c/temp/RESTORE/~17.tmp-99", std::string("torn"));
  clear_temp_folder();
  EXPECT_TRUE(root.list("c/temp/RESTORE").empty());
  EXPECT_EQ(root.list("c/temp"), (std::vector<std::string>{"05.PRT", "1.ZIP", "LOG", "RESTORE"}));
  std::filesystem::remove_all(root.file("c/temp/RESTORE"));
  clear_temp_folder();
  EXPECT_TRUE(root.exists("c/temp/RESTORE"));
}

class MoveFileTest : public ::testing::Test {
 protected:
  // The move tests also call this directly before each case, because a successful move takes the
  // staged page away.
  void SetUp() override {
    root.write("c/temp/RESTORE/17", std::string("new page"));
    root.mkdir("c/archive");
  }
  // Disarms even when an ASSERT left the test early, so an armed failure cannot hit a later test.
  void TearDown() override { host::arm_crash_points({}); }
  q7test::TempRoot root;
};

TEST_F(MoveFileTest, Table) {
  struct Case {
    const char* what;
    const char* existing;  // the target's bytes before; null: none
    bool overwrite;
    int result;
    const char* after;  // the target's bytes after
    bool source_left;
  } cases[] = {
      {"new target", nullptr, false, 0, "new page", false},
      {"new target, overwrite", nullptr, true, 0, "new page", false},
      {"taken target", "old page", false, EEXIST, "old page", true},
      {"taken target, overwrite", "old page", true, 0, "new page", false},
  };
  for (const Case& c : cases) {
    SetUp();
    std::filesystem::remove(root.file("c/archive/17"));
    if (c.existing) root.write("c/archive/17", std::string(c.existing));
    EXPECT_EQ(move_file("C:\\TEMP\\RESTORE\\17", "C:\\ARCHIVE\\17", c.overwrite), c.result) << c.what;
    EXPECT_EQ(root.read("c/archive/17"), text_bytes(c.after)) << c.what;
    EXPECT_EQ(root.exists("c/temp/RESTORE/17"), c.source_left) << c.what;
    // The target must be the sole name in the folder, so a temporary left behind by the move fails
    // here.
    EXPECT_EQ(root.list("c/archive"), std::vector<std::string>{"17"}) << c.what;
  }
  // A missing source is reported as ENOENT and must not leave an empty target behind.
  EXPECT_EQ(move_file("C:\\TEMP\\RESTORE\\404", "C:\\ARCHIVE\\404", false), ENOENT);
  EXPECT_FALSE(root.exists("c/archive/404"));
}

TEST_F(MoveFileTest, AFailureAtEachPointLeavesOldOrNothing) {
  for (bool overwrite : {false, true}) {
    for (bool existing : {false, true}) {
      if (existing && !overwrite) continue;  // refused before any change
      auto reset = [&] {
        SetUp();
        std::filesystem::remove(root.file("c/archive/17"));
        if (existing) root.write("c/archive/17", std::string("old page"));
      };
      // An unarmed run first counts the points one move passes; the loop then repeats the move
      // once per point, with point n failing as a full disk (ENOSPC).
      reset();
      host::arm_crash_points({});
      ASSERT_EQ(move_file("C:\\TEMP\\RESTORE\\17", "C:\\ARCHIVE\\17", overwrite), 0);
      const int points = host::crash_points_passed();
      // Without a minimum, a move that passed no points would skip the loop and the test would
      // pass without checking anything.
      ASSERT_GE(points, 3);
      for (int n = 1; n <= points; ++n) {
        reset();
        host::arm_crash_points({n, ENOSPC});
        const int r = move_file("C:\\TEMP\\RESTORE\\17", "C:\\ARCHIVE\\17", overwrite);
        // Disarmed at once, so that the file calls of the checks and of the next reset cannot fail
        // too.
        host::arm_crash_points({});
        const std::vector<std::string> names = root.list("c/archive");
        // After a reported failure the staged page must still be there for another try, and the
        // target is either the old page or absent, with no temporary beside it.
        if (r != 0) {
          EXPECT_TRUE(root.exists("c/temp/RESTORE/17")) << "point " << n;
          if (existing) {
            EXPECT_EQ(names, std::vector<std::string>{"17"}) << "point " << n;
            EXPECT_EQ(root.read("c/archive/17"), text_bytes("old page")) << "point " << n;
          } else {
            EXPECT_TRUE(names.empty()) << "point " << n;
          }
        } else {
          // Only the source's removal failed: the page is whole.
          EXPECT_EQ(root.read("c/archive/17"), text_bytes("new page")) << "point " << n;
          EXPECT_EQ(names, std::vector<std::string>{"17"}) << "point " << n;
        }
      }
    }
  }
}

TEST(NextFreeNumber, SkipsPagesAndHeldNumbers) {
  q7test::TempRoot root;
  q7test::use_archive_folders();
  for (const char* n : {"5", "6", "8"}) root.write(std::string("c/archive/") + n, std::string("p"));
  // The search starts above the given number: after 4, the files 5 and 6 are taken, which gives 7.
  // With 7 and 9 held as well and 8 on disk, the next call gives 10.
  EXPECT_EQ(next_free_number(4, {}), 7);
  EXPECT_EQ(next_free_number(4, {7, 9}), 10);
  EXPECT_EQ(next_free_number(0, {}), 1);
  EXPECT_EQ(next_free_number(65534, {}), 65535);
  // 0 means that no number is left; the search does not wrap round to the free low numbers.
  EXPECT_EQ(next_free_number(65534, {65535}), 0);
  EXPECT_EQ(next_free_number(65535, {}), 0);
  set_text(hardware_setup.archive_ext_1, "VLX");
  EXPECT_EQ(next_free_number(4, {}), 5);  // "5" is not "5.VLX"
}

}  // namespace
