// Where a full line breaks between words, and what moves to the next row.
#include "kit/word_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The blank at the break belongs to neither row. For "one two three" and 'x' the break is at 7:
// "one two" stays, "three" moves and takes the 'x' with it. A blank as next character is itself
// the break, at the row's length, and is dropped.
TEST(WordWrap, AFullRowBreaksAtItsLastBlankOrSplitsAWordTooLong) {
  const struct {
    const char* what;
    std::string row;
    char next;
    std::size_t at;
    std::string kept, moved;
  } cases[] = {
      {"the last word moves down", "one two three", 'x', 7, "one two", "threex"},
      {"a blank next ends the row whole", "one two three", ' ', 13, "one two three", ""},
      {"a row ending in a blank keeps all but it", "one two ", 'x', 7, "one two", "x"},
      {"no blank: the word is split", "onetwothree", 'x', std::string::npos, "onetwothree", "x"},
      {"a leading blank is a break too", " onetwo", 'x', 0, "", "onetwox"},
      {"two blanks: the last", "one  two", 'x', 4, "one ", "twox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(word_break_at(c.row, c.next), c.at);
    // break_row_at_word shortens the row it is given, so it works on a copy.
    std::string row = c.row;
    EXPECT_EQ(break_row_at_word(row, c.next), c.moved);
    EXPECT_EQ(row, c.kept);
  }
}

}  // namespace
