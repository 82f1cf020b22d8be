// The shared "Enter Search Parameter" entry, driven headless: where the cursor
// starts, which mode it types in and what it returns.
#include "kit/search_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/field_line.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

class SearchEntryTest : public q7test::ScreenTest {};

struct EntryCase {
  const char* name;
  bool overwrite;
  int insert_before;  // the mode the previous entry left
  const char* value;
  int capacity;
  std::int16_t end_code;
  const char* expected_value;
};

TEST_F(SearchEntryTest, HomeThenTypingFollowsTheModeAndTheEndingCodeIsReturned) {
  const EntryCase cases[] = {
      {"overwrite_replaces", true, 1, "ABC", 20, kEntryOk, "ZBC"},
      {"insert_kept_inserts", false, 1, "ABC", 20, kEntryOk, "ZABC"},
      {"overwrite_kept_replaces", false, 0, "ABC", 20, kEntryCancel, "ZBC"},
      // A full line: insert mode types nothing.
      {"insert_full_line", false, 1, "ABCDEF", 10, kEntryOk, "ABCDEF"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    field_line.insert = c.insert_before;
    std::string seen;
    InputScript s;
    s.wait_table(search_entry_buttons).press(kEntryHome).release().type("Z")
        .then([&] { seen = std::string(field_line_value()); })
        .press(c.end_code).release();
    EXPECT_EQ(run_search_entry({"ID: ", c.value, c.capacity, {}, c.overwrite}), c.end_code);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(seen, c.expected_value);
  }
}

TEST_F(SearchEntryTest, TheCursorStartsAfterTheValueOrOnTheLastCellOfAFullLine) {
  const struct {
    const char* label;
    const char* value;
    int capacity;
    int cursor;
    int start;
  } cases[] = {
      {"ID: ", "AB", 20, 6, 4},
      {"ID: ", "ABCDEF", 10, 9, 4},
      {"Long label", "", 5, 4, 4},  // cut to capacity - 1: one column stays editable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    int cursor = -1;
    int start = -1;
    InputScript s;
    s.wait_table(search_entry_buttons).then([&] {
      cursor = field_line.cursor;
      start = field_line.start;
    }).click(kEntryCancel);
    EXPECT_EQ(run_search_entry({c.label, c.value, c.capacity, {}, false}), kEntryCancel);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_EQ(start, c.start);
  }
}

}  // namespace
