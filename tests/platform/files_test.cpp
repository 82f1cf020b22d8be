#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(AtomicWrite, MissingFolderIsReported) {
  q7test::TempRoot root;
  EXPECT_NE(host::write_file_atomic(root.file("c/none/f.bin"), std::vector<std::uint8_t>{1}), 0);
  EXPECT_FALSE(root.exists("c/none"));
}

}  // namespace
