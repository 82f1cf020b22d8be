/*
 * Checks DOS-style file searches against a temporary root. The search helper walks a
 * find_first_file and find_next_file sequence while the result is 0, then closes the record and
 * returns the names. The other cases drive the record by hand to check closing early and names too
 * long for a short field.
 */
#include "kit/file_search.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

std::vector<std::string> search(const char* pattern, std::uint32_t mask = 0) {
  std::vector<std::string> names;
  FileSearchRecord r;
  for (int rc = find_first_file(pattern, r, mask); rc == 0; rc = find_next_file(r)) names.push_back(r.name);
  find_close(r);
  return names;
}

TEST(FileSearch, ReturnsEveryEntryButDotsInOrder) {
  q7test::TempRoot root;
  for (const char* n : {"5.PDF", "0.5", "1.5", "x.15", "LOCK.FIL"}) root.write(std::string("c/data/") + n, "x");
  root.mkdir("c/data/sub");
  // The *.* pattern also takes names without a dot, and capitals sort before small letters, so
  // LOCK.FIL precedes sub.
  EXPECT_EQ(search("C:\\DATA\\*.*"), (std::vector<std::string>{"0.5", "1.5", "5.PDF", "LOCK.FIL", "sub", "x.15"}));
  EXPECT_EQ(search("c:\\data\\*.5"), (std::vector<std::string>{"0.5", "1.5"}));
  EXPECT_EQ(search("C:\\DATA\\*.*", kAttrDirectory), std::vector<std::string>{"sub"});
  EXPECT_TRUE(search("C:\\DATA\\*.xyz").empty());
}

TEST(FileSearch, NextAfterCloseFindsNothing) {
  q7test::TempRoot root;
  root.write("c/temp/a", "x");
  root.write("c/temp/b", "x");
  FileSearchRecord r;
  ASSERT_EQ(find_first_file("C:\\TEMP\\*.*", r, 0), 0);
  find_close(r);
  EXPECT_EQ(find_next_file(r), 1);
}

TEST(FileSearch, LongNamesArriveWholeAndDoNotFitTheShortField) {
  q7test::TempRoot root;
  root.write("c/temp/twelve_chars", "x");
  root.write("c/temp/thirteen_char", "x");
  FileSearchRecord r;
  // Room for 12 characters and the terminator: the 13-character name is refused and leaves an
  // empty field.
  char field[13];
  ASSERT_EQ(find_first_file("C:\\TEMP\\*.*", r, 0), 0);
  EXPECT_EQ(r.name, "thirteen_char");
  EXPECT_FALSE(copy_short_name(field, r.name));
  EXPECT_STREQ(field, "");
  ASSERT_EQ(find_next_file(r), 0);
  EXPECT_EQ(r.name, "twelve_chars");
  EXPECT_TRUE(copy_short_name(field, r.name));
  EXPECT_STREQ(field, "twelve_chars");
}

}  // namespace
