// The notes editor's line model without a screen: typing into paragraphs and the
// states each break leaves, Backspace and Del across lines, the start-up states
// and the clamps of a record's width and length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/fixed_text.h"
#include "steps/lineedit/lineedit.h"

namespace {

// A paragraph of lines with these maximum lengths, values and states.
std::vector<NoteLine> paragraph(const std::vector<int>& max, const std::vector<std::string>& values = {},
                                const std::vector<std::uint16_t>& states = {}) {
  std::vector<NoteLine> lines;
  for (std::size_t i = 0; i < max.size(); ++i) {
    NoteLine l;
    l.max_length = max[i];
    l.first_column = 8;
    l.label = "Notes: ";
    l.role = max.size() == 1 ? 0 : i == 0 ? 1 : i + 1 == max.size() ? 3 : 0;
    if (i < values.size()) l.value = values[i];
    l.state = i < states.size() ? states[i] : (i == 0 ? kNoteLast : 0);
    l.step = static_cast<std::int16_t>(i + 1);
    lines.push_back(l);
  }
  return lines;
}

struct TypeCase {
  const char* name;
  std::vector<int> max;
  std::vector<std::string> values;
  std::vector<std::uint16_t> states;
  NoteCursor cursor;
  std::string typed;  // \r is Enter
  bool insert;
  bool accepted;      // the last character
  std::vector<std::string> want_values;
  std::vector<std::uint16_t> want_states;
  NoteCursor want_cursor;
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

const TypeCase kTyping[] = {
    {"ShortTextStaysOnTheFirstLine", {10, 10}, {}, {}, {0, 0}, "abc", true, true, {"abc", ""}, {8, 0}, {0, 3}},
    {"AWordBreaksAtTheLastBlankWithASoftBreak", {10, 10}, {}, {}, {0, 0}, "abcd efghij", true, true,
     {"abcd ", "efghij"}, {2, 8}, {1, 6}},
    {"ABlankJustPastTheLineIsDropped", {5, 5}, {}, {}, {0, 0}, "abcde f", true, true, {"abcde", "f"}, {3, 8}, {1, 1}},
    {"AWordLongerThanTheLineIsCut", {4, 10}, {}, {}, {0, 0}, "abcdefg", true, true, {"abcd", "efg"}, {2, 8}, {1, 3}},
    {"EnterBreaksHard", {10, 10}, {}, {}, {0, 0}, "ab\rc", true, true, {"ab", "c"}, {4, 8}, {1, 1}},
    {"EnterAfterAFullLineKeepsItsBlankDropped", {5, 5, 5}, {}, {}, {0, 0}, "abcde \rx", true, true,
     {"abcde", "x", ""}, {5, 8, 0}, {1, 1}},
    {"EnterAtTheEndLeavesTheCursorOnTheNextLine", {10, 10}, {}, {}, {0, 0}, "ab\r", true, true, {"ab", ""}, {4, 8},
     {1, 0}},
    {"AFullParagraphRefusesTheCharacter", {3, 3}, {}, {}, {0, 0}, "abcdefg", true, false, {"abc", "def"}, {2, 8},
     {1, 3}},
    {"EnterOnTheLastLineIsRefused", {5}, {}, {}, {0, 0}, "ab\r", true, false, {"ab"}, {8}, {0, 2}},
    {"OverwriteReplaces", {10}, {"abc"}, {8}, {0, 1}, "X", false, true, {"aXc"}, {8}, {0, 2}},
    {"OverwriteAtTheEndAppends", {10}, {"abc"}, {8}, {0, 3}, "d", false, true, {"abcd"}, {8}, {0, 4}},
    {"InsertInTheMiddleFlowsOn", {5, 5}, {"abcd ", "efg"}, {2, 8}, {0, 0}, "XY", true, true, {"XYabc", "d efg"},
     {2, 8}, {0, 2}},
    {"TypingBeyondTheTextPadsWithBlanks", {10}, {"ab"}, {8}, {0, 4}, "c", true, true, {"ab  c"}, {8}, {0, 5}},
};

class NotesTyping : public testing::TestWithParam<TypeCase> {};

TEST_P(NotesTyping, BreaksTheParagraphIntoItsLines) {
  const TypeCase& c = GetParam();
  auto lines = paragraph(c.max, c.values, c.states);
  NoteCursor cursor = c.cursor;
  bool last = true;
  for (char ch : c.typed) last = reflow_paragraph(lines, cursor, ch == '\r' ? 13 : ch, c.insert);
  EXPECT_EQ(last, c.accepted);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].value, c.want_values[i]) << "line " << i;
    EXPECT_EQ(lines[i].state, c.want_states[i]) << "line " << i;
    EXPECT_LE(static_cast<int>(lines[i].value.size()), lines[i].max_length);
  }
  EXPECT_EQ(cursor.line, c.want_cursor.line);
  EXPECT_EQ(cursor.column, c.want_cursor.column);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesTyping, testing::ValuesIn(kTyping),
                         [](const testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.name); });

TEST(NotesEditing, BackspaceAtTheSecondLinesStartRemovesWhatSeparatedTheLines) {
  struct Case {
    std::uint16_t first_state;
    std::vector<std::string> want;
    NoteCursor cursor;
  };
  // First line "abc" (max 5) then "de".
  const Case cases[] = {
      {4, {"abcde", ""}, {0, 3}},   // the hard break goes: the lines join
      {2, {"abde", ""}, {0, 2}},    // a soft break: the last character goes
      {3, {"abc ", "de"}, {0, 3}},  // the dropped blank comes back: one back, words apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_state);
    auto lines = paragraph({5, 5}, {"abc", "de"}, {c.first_state, 8});
    NoteCursor cursor {1, 0};
    EXPECT_TRUE(delete_before_cursor(lines, cursor));
    EXPECT_EQ(lines[0].value, c.want[0]);
    EXPECT_EQ(lines[1].value, c.want[1]);
    EXPECT_EQ(cursor.line, c.cursor.line);
    EXPECT_EQ(cursor.column, c.cursor.column);
  }
  // Inside a line it drops the character before the cursor; at the paragraph's
  // first column there is nothing before it.
  auto lines = paragraph({10}, {"abc"}, {8});
  NoteCursor cursor {0, 2};
  EXPECT_TRUE(delete_before_cursor(lines, cursor));
  EXPECT_EQ(lines[0].value, "ac");
  cursor = {0, 0};
  EXPECT_FALSE(delete_before_cursor(lines, cursor));
  EXPECT_EQ(lines[0].value, "ac");
}

// Backspace at a line's start brings back the blank the line before dropped;
// when the paragraph cannot be broken again (its lines were saved under other
// lengths, or lines of length 0 sit in it), the keystroke is lost and no line
// keeps more than its length.
TEST(NotesEditing, ABackspaceThatCannotBreakTheParagraphAgainChangesNothing) {
  struct Case {
    const char* what;
    std::vector<int> max;
    std::vector<std::string> values;
    std::vector<std::uint16_t> states;
    NoteCursor cursor;
  } cases[] = {
      // What the fuzzer found: a full first line whose blank was dropped, then
      // two lines that cannot be edited, then one more character.
      {"lines of length 0", {1, 0, 0, 1}, {"K", "", "", "x"}, {3, 4, 4, 8}, {1, 0}},
      // The editor's own cursor can stand here: every line editable.
      {"a saved layout a new break would not make", {2, 1, 4}, {" b", "b", "aabb"}, {2, 3, 8}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = paragraph(c.max, c.values, c.states);
    NoteCursor cursor = c.cursor;
    EXPECT_FALSE(delete_before_cursor(lines, cursor));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].value, c.values[i]) << "line " << i;
      EXPECT_EQ(lines[i].state, c.states[i]) << "line " << i;
      EXPECT_LE(static_cast<int>(lines[i].value.size()), lines[i].max_length) << "line " << i;
      EXPECT_FALSE(lines[i].modified) << "line " << i;
    }
    EXPECT_EQ(cursor.line, c.cursor.line);
    EXPECT_EQ(cursor.column, c.cursor.column);
  }
}

TEST(NotesEditing, DelBeyondTheTextRemovesTheHardBreakOrPullsTheNextLineUp) {
  auto lines = paragraph({5, 5}, {"ab", "cd"}, {4, 8});
  NoteCursor cursor {0, 2};
  EXPECT_TRUE(delete_at_cursor(lines, cursor));
  EXPECT_EQ(lines[0].value, "abcd");
  EXPECT_EQ(lines[0].state, 8);
  lines = paragraph({5, 5}, {"ab ", "cd"}, {2, 8});
  cursor = {0, 3};
  EXPECT_TRUE(delete_at_cursor(lines, cursor));
  EXPECT_EQ(lines[0].value, "ab d");
  EXPECT_EQ(lines[1].value, "");
  cursor = {0, 1};
  EXPECT_TRUE(delete_at_cursor(lines, cursor));
  EXPECT_EQ(lines[0].value, "a d");
}

TEST(NotesLines, StartUpStatesAndTheParagraphCheck) {
  auto lines = paragraph({10, 10, 10, 10}, {"a", "b", "", ""});
  lines.push_back(paragraph({10})[0]);
  set_initial_states(lines);
  EXPECT_EQ(lines[0].state, 4);
  EXPECT_EQ(lines[1].state, 8);
  EXPECT_EQ(lines[2].state, 0);
  EXPECT_EQ(lines[3].state, 0);
  EXPECT_EQ(lines[4].state, 8) << "a paragraph without text: 8 on its first line";

  // Saved values that disagree: lines after the first 8 are emptied; a paragraph
  // without an 8 gets one on its last line.
  lines = paragraph({10, 10, 10}, {"a", "b", "c"}, {8, 4, 8});
  check_paragraphs(lines);
  EXPECT_EQ(lines[1].value, "");
  EXPECT_EQ(lines[2].value, "");
  EXPECT_EQ(lines[2].state, 0);
  lines = paragraph({10, 10}, {"a", "b"}, {4, 4});
  check_paragraphs(lines);
  EXPECT_EQ(lines[1].state, 8);
  EXPECT_TRUE(lines[1].modified);
}

TEST(NotesLines, WidthAndLengthAreClampedToTheLine) {
  struct Case {
    int width;
    int length;
    int first_column;
    int max_length;
  };
  const Case cases[] = {{3000, 100, 82, 1}, {300, 100, 11, 72}, {0, 10, 1, 10}, {-600, 5, 1, 5}, {300, -5, 11, 0},
                        {2430, 20, 82, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    LineEditStepRecord r {};
    r.type = 10;
    r.mark = 1;
    r.x = static_cast<std::int16_t>(c.width);
    r.max_length = static_cast<std::int8_t>(c.length);
    std::memset(r.label, 'L', sizeof r.label);  // no NUL
    std::memset(r.default_value, 'v', sizeof r.default_value);
    const NoteLine l = note_line_from_record(r, 1);
    EXPECT_EQ(l.first_column, c.first_column);
    EXPECT_EQ(l.max_length, c.max_length);
    EXPECT_EQ(static_cast<int>(l.label.size()), l.first_column - 1);
    EXPECT_LE(static_cast<int>(note_text(l).size()), kNoteLineMax);
    EXPECT_LE(static_cast<int>(l.value.size()), l.max_length);
  }
}

// `count` single lines "L<i>: v<i>", the value from column 8.
std::vector<NoteLine> numbered_lines(int count) {
  std::vector<NoteLine> lines;
  for (int i = 0; i < count; ++i) {
    NoteLine l;
    l.label = "L" + std::to_string(i) + ":";
    l.label.resize(7, ' ');
    l.first_column = 8;
    l.max_length = 40;
    l.value = "v" + std::to_string(i);
    l.state = kNoteLast;
    lines.push_back(l);
  }
  return lines;
}

TEST(NotesScreen, RowsShowTheMoreMarksWhereLinesLieBeyondTheView) {
  constexpr char kUp = 24, kDown = 25;
  struct Case {
    const char* name;
    int count;
    int top;
    NotesMode mode;
    int row;
    int marks_from;  // -1: no marks
    char mark;
  };
  const Case cases[] = {
      {"small, nothing above", 30, 0, NotesMode::kSmall, 0, -1, 0},
      {"small, lines above", 30, 1, NotesMode::kSmall, 0, 35, kUp},
      {"small, lines below", 30, 0, NotesMode::kSmall, 18, 35, kDown},
      {"small, the last line shown", 30, 11, NotesMode::kSmall, 18, -1, 0},
      {"small, a middle row", 30, 5, NotesMode::kSmall, 7, -1, 0},
      {"small, all lines fit", 19, 0, NotesMode::kSmall, 18, -1, 0},
      {"large, lines above", 8, 2, NotesMode::kLarge, 0, 15, kUp},
      {"large, lines below", 8, 2, NotesMode::kLarge, 4, 55, kDown},
      {"large, the last line shown", 8, 3, NotesMode::kLarge, 4, -1, 0},
      {"keyboard, lines both ways", 8, 3, NotesMode::kKeyboard, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = numbered_lines(c.count);
    const std::string shown = notes_row_text(lines, c.top, c.mode, c.row);
    const std::string text = note_text(lines[static_cast<std::size_t>(c.top + c.row)]);
    if (c.marks_from < 0) {
      EXPECT_EQ(shown, text);
      continue;
    }
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.marks_from + 9));
    EXPECT_EQ(shown.substr(0, text.size()), text) << "the line's own text stays before the marks";
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(shown[static_cast<std::size_t>(c.marks_from + k)], k % 2 ? ' ' : c.mark) << "column " << c.marks_from + k;
  }
  // A row past the last line is empty, but for its marks.
  EXPECT_EQ(notes_row_text(numbered_lines(3), 0, NotesMode::kSmall, 5), "");
}

TEST(NotesScreen, MarksOverwriteALongLineInTheirColumnsOnly) {
  auto lines = numbered_lines(30);
  lines[1].value = std::string(40, 'x');
  const std::string shown = notes_row_text(lines, 1, NotesMode::kSmall, 0);
  EXPECT_EQ(shown.size(), note_text(lines[1]).size());
  EXPECT_EQ(shown.substr(0, 35), note_text(lines[1]).substr(0, 35));
  EXPECT_EQ(shown.substr(35, 9), std::string("\x18 \x18 \x18 \x18 \x18"));
  EXPECT_EQ(shown.substr(44), note_text(lines[1]).substr(44));
}

TEST(NotesScreen, HelpLinesMarkTheActiveTypingMode) {
  const auto insert = notes_help_lines(true);
  const auto overwrite = notes_help_lines(false);
  ASSERT_EQ(insert.size(), 5u);
  ASSERT_EQ(overwrite.size(), 5u);
  EXPECT_EQ(insert[0], "Active keys: Up/Down/Left/Right/Home/End - Cursor movement");
  EXPECT_EQ(insert[1], "INS - Toggle Insert (*) / Overwrite ( ) mode");
  EXPECT_EQ(overwrite[1], "INS - Toggle Insert ( ) / Overwrite (*) mode");
  EXPECT_EQ(insert[2], "Backspace/DEL - Character deletion");
  EXPECT_EQ(insert[3], "F2 - Toggle screen mode");
  EXPECT_EQ(insert[4], "ESC - Exit");
  for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(insert[i], overwrite[i]);
}

TEST(NotesScreen, ModesCycleAndFollowDataEntry) {
  EXPECT_EQ(next_notes_mode(NotesMode::kSmall), NotesMode::kKeyboard);
  EXPECT_EQ(next_notes_mode(NotesMode::kKeyboard), NotesMode::kLarge);
  EXPECT_EQ(next_notes_mode(NotesMode::kLarge), NotesMode::kSmall);
  EXPECT_EQ(notes_mode_rows(NotesMode::kSmall), 19);
  EXPECT_EQ(notes_mode_rows(NotesMode::kKeyboard), 1);
  EXPECT_EQ(notes_mode_rows(NotesMode::kLarge), 5);
  const std::pair<char, NotesMode> entries[] = {{'1', NotesMode::kSmall},  {'2', NotesMode::kLarge},
                                                {'3', NotesMode::kKeyboard}, {'0', NotesMode::kSmall},
                                                {'\0', NotesMode::kSmall}, {'4', NotesMode::kSmall}};
  for (const auto& [entry, mode] : entries) EXPECT_EQ(notes_mode_of_data_entry(entry), mode) << int(entry);
}

TEST(NotesScreen, ATouchOnTheTextLinePlacesTheCursorWithinTheValue) {
  NoteLine l;
  l.label = std::string(10, ' ');
  l.first_column = 11;
  l.max_length = 60;
  l.value = std::string(45, 'a');  // the text ends before column 56
  struct Case {
    int x, y, column;
  };
  const Case cases[] = {
      {0, 30, 0},          // on the label: the first value column
      {160, 30, 0},        // column 11, the value's first
      {16 * 13 + 5, 40, 3},
      {639, 58, 29},       // the first half's last column, 40
      {0, 59, 30},         // the second half starts at column 41
      {16 * 14, 80, 44},   // column 55, the value's last character
      {16 * 15, 80, 45},   // just after the text
      {639, 90, 45},       // beyond it: kept just after the text
  };
  for (const Case& c : cases) EXPECT_EQ(notes_touch_column(l, c.x, c.y), c.column) << c.x << "," << c.y;
  l.state = kNoteLast | kNoteBlankDropped;
  EXPECT_EQ(notes_touch_column(l, 639, 90), 46) << "one further past a dropped blank";
}

}  // namespace
