#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/temp_root.h"

namespace {

TEST(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old contents"));
  const std::vector<std::uint8_t> fresh = {1, 2, 3};
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), fresh), 0);
  EXPECT_EQ(root.read("c/f.bin"), fresh);
  EXPECT_EQ(root.list("c"), std::vector<std::string>{"f.bin"});
}

TEST(AtomicWrite, FailureLeavesTheOldFileWhole) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old"));
  // The temporary name is taken by a folder, so the write cannot even start.
  root.mkdir("c/f.bin.tmp-" + std::to_string(::getpid()));
  EXPECT_NE(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>{9}), 0);
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(AtomicWrite, AFaultPartWayLeavesTheOldFileWholeAndNoTemporary) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old"));
  static std::string asked;
  host::set_write_fault_hook([](const std::string& path) {
    asked = path;
    return ENOSPC;
  });
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>(1000, 7)), ENOSPC);
  host::set_write_fault_hook(nullptr);
  EXPECT_EQ(asked, root.file("c/f.bin"));
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(root.list("c"), std::vector<std::string>{"f.bin"});
}

TEST(AtomicWrite, GivesTheNewFileTheTimesAsked) {
  q7test::TempRoot root;
  const host::FileTimes times {1211184000, 250, 1211187600, 500};
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>{1, 2}, times), 0);
  EXPECT_EQ(host::file_times(root.file("c/f.bin")), times);
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(host::file_times(root.file("c/none.bin")));
}

TEST(AtomicWrite, MissingFolderIsReported) {
  q7test::TempRoot root;
  EXPECT_NE(host::write_file_atomic(root.file("c/none/f.bin"), std::vector<std::uint8_t>{1}), 0);
  EXPECT_FALSE(root.exists("c/none"));
}

TEST(Missing, OnlyWhatTheSystemSaysIsNotThere) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("x"));
  root.mkdir("c/folder");
  // A link to itself cannot be looked at: that is not the same as missing.
  ASSERT_EQ(::symlink(root.file("c/loop").c_str(), root.file("c/loop").c_str()), 0);
  const struct {
    const char* path;
    bool missing;
  } cases[] = {
      {"c/f.bin", false}, {"c/folder", false}, {"c/none.bin", true},
      {"c/none/f.bin", true}, {"c/f.bin/x", true}, {"c/loop", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::is_missing(root.file(c.path)), c.missing) << c.path;
}

}  // namespace

namespace {

TEST(FileStamp, ChangesWhenTheFileIsRewrittenAndIsNoneForAMissingFile) {
  q7test::TempRoot root;
  EXPECT_FALSE(host::file_stamp(root.file("c/none.bmp")).has_value());
  root.write("c/a.bmp", std::string("12345"));
  const auto first = host::file_stamp(root.file("c/a.bmp"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5);
  root.write("c/a.bmp", std::string("1234567"));
  const auto second = host::file_stamp(root.file("c/a.bmp"));
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*first == *second);
}

}  // namespace
