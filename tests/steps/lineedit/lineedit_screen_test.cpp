// The notes editor on the headless instrument: values typed and saved per line,
// what is read back on re-entry, leaving at either end, a group with nothing to
// edit, the import fill, and a record whose width and length would overrun a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/import_control.h"
#include "dispatch/import_record.h"
#include "platform/window.h"
#include "kit/dos_memory.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "steps/lineedit/lineedit.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

// Builds one line's record from a zeroed struct, so fields not set here stay 0. In a paragraph,
// role 1 opens it and role 3 closes it; role 0 is a line between those two, or a line standing
// alone when no paragraph is open. The import byte packs a record number and a fill mode, and 0
// leaves the line without either.
LineEditStepRecord note(const char* label, int length, const char* def = "", int role = 0, int import = 0) {
  LineEditStepRecord r {};
  r.type = kTestLineEdit;
  r.mark = 1;
  std::memcpy(r.side, "      ", 6);
  set_text(r.site, "Notes");
  r.x = 300;  // the value from column 11
  set_text(r.label, label);
  r.max_length = static_cast<std::int8_t>(length);
  set_text(r.default_value, def);
  r.paragraph = static_cast<std::uint8_t>(role);
  r.import = static_cast<std::uint8_t>(import);
  return r;
}

// Runs the editor as a step of a written study. A test writes the records, sets up an InputScript,
// then calls run_notes, which plays the script and returns the code the editor left with. What was
// saved is read from the test files afterwards, and the next step from the communication word.
class LineEditTest : public q7test::DopplerTest {
 protected:
  void SetUp() override {
    DopplerTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with another
    // program registered under the editor's path.
    ASSERT_EQ(find_program(kLineEditPath), &run_lineedit_program);
    // "1" starts the editor in the small mode, whose buttons most scripts here wait for first.
    // Tests of the other modes overwrite this before run_notes.
    set_text(hardware_setup.data_entry, "1");
  }
  // The order of the records is the order of the steps: the first becomes step 1, the number that
  // saved_line and file_of_step take.
  void write_notes(const std::vector<LineEditStepRecord>& records) {
    q7test::StudyBuilder b;
    for (const auto& r : records) b.add(r);
    write_study(b);
  }
  // Runs the group that starts at step 1 and has count lines, entering at line current, counted
  // from 1. The script must exist before this call, since the keys are taken while it runs.
  int run_notes(int count, int current = 1) {
    return run_study_step(kTestLineEdit, 1, static_cast<std::int16_t>(count), static_cast<std::int16_t>(current));
  }
  // Whether a character is drawn in a text cell (8 x 14 at a row's text): a pixel
  // that is not the row's fill, the background or (on the cursor line) the
  // highlight's teal.
  bool cell_inked(int column, int y, bool cursor_line = false) const {
    for (int dy = 0; dy < 14; ++dy)
      for (int dx = 0; dx < 8; ++dx) {
        const int x = 8 * column + dx;
        // The background is a repeated tile, so the expected colour comes from the same place
        // within the tile. On the cursor's line the fill is the highlight colour instead: without
        // cursor_line, a blank cell there would count as inked.
        const std::uint32_t fill = cursor_line ? palette_colour(12) : background_dc->pixel(x % tile_width, (y + dy) % tile_height);
        if (pixel(x, y + dy) != fill) return true;
      }
    return false;
  }
  static int step_word() { return static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)); }
  // A line's saved value and state.
  std::pair<std::string, int> saved_line(int step) const {
    const TestCapture c = saved(step);
    const char* v = reinterpret_cast<const char*>(c.result);
    // The text ends at the first NUL or after 130 bytes, so a result without a terminator is not
    // read further. For a notes line, sample_count carries the line's state rather than a number
    // of samples.
    return {std::string(v, strnlen(v, 130)), c.sample_count};
  }
};

// The cursor starts after the text, so two Backspaces turn "none" into "no" and typing "ne"
// restores it. The line counts as edited although its text ends up the same, and it is saved.
TEST_F(LineEditTest, ExitAfterTwoEditsWritesBothFilesAndTheyAreReadBack) {
  write_notes({note("History:", 20, "none"), note("Findings:", 20)});
  InputScript s;
  s.wait_table(notes_small_buttons)
      .key(host::kVkBack)
      .key(host::kVkBack)
      .type("ne")
      .key(host::kVkDown)
      .type("normal flow")
      .click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1), (std::pair<std::string, int> {"none", 8}));
  EXPECT_EQ(saved_line(2), (std::pair<std::string, int> {"normal flow", 8}));
  EXPECT_EQ(step_word(), 2) << "the cursor's line";

  // Emptied on the next visit, the line stays empty: the saved value wins over the default.
  InputScript again;
  again.wait_table(notes_small_buttons);
  // One Backspace for each of the four characters of "none".
  for (int i = 0; i < 4; ++i) again.key(host::kVkBack);
  again.click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(again);
  EXPECT_EQ(saved_line(1).first, "");
  InputScript third;
  third.wait_table(notes_small_buttons).click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(third);
  EXPECT_EQ(saved_line(1).first, "");
  EXPECT_EQ(saved_line(2).first, "normal flow");
}

// Lines saved under other lengths: Backspace at the third line's start would
// bring back the blank the second line dropped, but the paragraph cannot be
// broken again. The keystroke is lost: no line holds more than its length,
// nothing is marked for saving, and the saved lines stay as they were.
TEST_F(LineEditTest, ABackspaceThatCannotBreakTheParagraphAgainLeavesTheSavedLines) {
  // The saved texts fill their lines exactly: 2 of 2, 1 of 1 and 4 of 4 characters. No column is
  // free for the blank that Backspace would bring back.
  write_notes({note("A:", 2, "", 1), note("B:", 1), note("C:", 4, "", 3)});
  // Each pair is a line's text and its state; 3 marks the second line as one whose break dropped a
  // blank.
  const std::pair<const char*, int> saved_lines[] = {{" b", 2}, {"b", 3}, {"aabb", 8}};
  for (int step = 1; step <= 3; ++step) {
    TestCapture c {};
    set_text(c.study_name, "00000020.sty");
    c.sample_count = static_cast<std::int16_t>(saved_lines[step - 1].second);
    // Copied without its NUL; the zeroed capture already supplies the terminator.
    std::memcpy(c.result, saved_lines[step - 1].first, std::strlen(saved_lines[step - 1].first));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(step), q7test::Bytes(p, p + kTestCaptureSize));
  }
  // The whole file is kept, so the later comparison also notices a rewrite that changed something
  // other than the text.
  const q7test::Bytes before = root.read(file_of_step(2));
  // Starts false, so the test also fails if the script never reaches the step that sets it.
  bool within = false;
  std::string seen;
  InputScript s;
  s.wait_table(notes_small_buttons)
      .key(host::kVkDown)
      .key(host::kVkDown)
      .key(host::kVkHome)
      .wait_until("the third line's start",
                  [] { return notes_editor && notes_editor->cursor.line == 2 && notes_editor->cursor.column == 0; })
      .key(host::kVkBack)
      // Insert is taken after Backspace: once it shows, Backspace was handled.
      .key(host::kVkInsert)
      .wait_until("Insert handled", [] { return notes_editor && !notes_editor->insert; })
      .then([&] {
        within = notes_editor && notes_editor->cursor.line == 2 && notes_editor->cursor.column == 0;
        if (!notes_editor) return;
        seen = "cursor " + std::to_string(notes_editor->cursor.line) + "," + std::to_string(notes_editor->cursor.column);
        for (const NoteLine& l : notes_editor->lines) {
          within = within && static_cast<int>(l.value.size()) <= l.max_length && !l.modified;
          // Collected for the failure message: each line's text, its state, and a star if it is
          // marked for saving.
          seen += " \"" + l.value + "\"/" + std::to_string(l.state) + (l.modified ? "*" : "");
        }
      })
      .click(kNavExit);
  EXPECT_EQ(run_notes(3), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(within) << seen;
  EXPECT_EQ(root.read(file_of_step(2)), before);
  EXPECT_EQ(saved_line(2), (std::pair<std::string, int> {"b", 3}));
}

TEST_F(LineEditTest, LeavingAtEitherEndGivesItsCodeAndStepWord) {
  struct Case {
    int key;
    int code;
    int word;
  };
  // With two lines, Up from the first gives step word 0 and Down from the last gives 3, both
  // outside the group. Left and Right also leave the editor, with codes 15 and 16, but keep the
  // cursor's own line, 1 or 2, as the word. The lines are empty, so their first column is also the
  // end of their text.
  const Case cases[] = {{host::kVkUp, kNavBack, 0}, {host::kVkDown, kNavPastLast, 3}, {host::kVkLeft, 15, 1},
                        {host::kVkRight, 16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    write_notes({note("A:", 10), note("B:", 10)});
    InputScript s;
    s.wait_table(notes_small_buttons);
    // Left leaves from the first line's first column, the others from the last line.
    if (c.key == host::kVkLeft) {
      s.key(host::kVkHome);
    } else if (c.key != host::kVkUp) {
      s.key(host::kVkDown);
    }
    s.key(c.key);
    EXPECT_EQ(run_notes(2, c.key == host::kVkUp ? 1 : 1), c.code);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(step_word(), c.word);
  }
}

// A maximum length of 0 makes a line fixed text, even if it has a default value. With no line to
// stop on, the editor answers as if the operator had gone down past the last line: step word 2 + 1
// = 3.
TEST_F(LineEditTest, AGroupWithNothingToEditLeavesAtOnce) {
  write_notes({note("A:", 0, "fixed"), note("B:", 0)});
  InputScript s;  // no screen
  EXPECT_EQ(run_notes(2), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(step_word(), 3);
}

TEST_F(LineEditTest, AWidthAndLengthPastTheLineAreClamped) {
  auto wide = note("Label:", 100, "");
  wide.x = 3000;
  // Filling the whole field leaves no terminator, so reading the default must stop at the field's
  // size.
  std::memset(wide.default_value, 'd', sizeof wide.default_value);  // no NUL
  write_notes({wide});
  InputScript s;
  // The clamped line has 81 columns of label and 1 of value, 82 in total. The value starts as a
  // single "d"; Backspace removes it, "x" takes its place, and "y" and "z" find no room.
  s.wait_table(notes_small_buttons).key(host::kVkBack).type("xyz").click(kNavExit);
  EXPECT_EQ(run_notes(1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1).first, "x") << "one column is left after 81 of label";
}

// import.dat of these record texts, each record whole and ended by 0.
q7test::Bytes import_dat(const std::vector<std::string>& texts) {
  q7test::Bytes out;
  for (const std::string& t : texts) {
    q7test::Bytes record(kImportRecordSize, 0);
    // At most the record size less one is copied, so the last byte stays 0 however long the text
    // is.
    std::memcpy(record.data(), t.data(), std::min(t.size(), kImportRecordSize - 1));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

TEST_F(LineEditTest, FillModesTakeTheImportedText) {
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  set_text(hardware_setup.import_path, "C:\\IMPORT\\");
  root.mkdir("c/import");
  // 82 characters, longer than the 60 of one line, so the paragraph fill has to go on to a second
  // line.
  const std::string long_text = std::string(80, 'a') + "bc";
  root.write("c/import/import.dat", import_dat({"SMITH, JOHN", "4711", "19600102", "normal", long_text}));
  ASSERT_EQ(import_control(-4, nullptr), 0);
  struct Case {
    int mode;
    int record;
    const char* def;
    std::string want;
  };
  // Records count from 1, so 4 is "normal" and 5 the long text. Mode 0 puts the imported text
  // before the default, mode 1 after it with a blank between, and mode 2 in its place. Mode 3 also
  // replaces the default, but spreads the text over the paragraph's lines.
  const Case cases[] = {
      {0, 4, "!", "normal!"},
      {1, 4, "Left:", "Left: normal"},
      {2, 4, "Left:", "normal"},
      {3, 5, "x", long_text.substr(0, 60)},  // the paragraph's first line of 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The record number takes the low six bits and the mode the top two: record 5 in mode 3 gives
    // 5 + 192 = 197.
    auto first = note("Text:", 60, c.def, 1, c.record | (c.mode << 6));
    auto second = note("", 60, "", 3);
    write_notes({first, second});
    InputScript s;
    s.wait_table(notes_small_buttons).click(kNavExit);
    EXPECT_EQ(run_notes(2), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    // Nothing was typed, so this also shows that imported text is saved without an edit.
    EXPECT_EQ(saved_line(1).first, c.want);
    if (c.mode == 3) {
      // 82 - 60 leaves 22 characters for the second line: twenty "a" and "bc".
      EXPECT_EQ(saved_line(2).first, long_text.substr(60)) << "the rest, read on with -11";
    }
    // A saved value wins over the default and its fill, so a file left here would hide the next
    // case's result. Removing a file that does not exist is no error.
    std::filesystem::remove(root.file(file_of_step(1)));
    std::filesystem::remove(root.file(file_of_step(2)));
  }
  import_control(-7, nullptr);
}

// Takes a line index from 0, one less than its step number. It is false while no editor is open,
// so scripts can poll it at any time.
bool editor_at(int line) { return notes_editor && notes_editor->cursor.line == line; }

TEST_F(LineEditTest, F2CyclesTheModesFromWhereDataEntryStarts) {
  struct Case {
    const char* entry;
    std::vector<ButtonDef*> tables;  // the start, then after each F2
  };
  // F2 goes from small to keyboard to large and back to small; the data entry setting picks where
  // that circle is entered. Three presses return to the starting mode.
  const Case cases[] = {
      {"1", {notes_small_buttons, notes_keyboard_buttons, notes_large_buttons, notes_small_buttons}},
      {"2", {notes_large_buttons, notes_small_buttons, notes_keyboard_buttons, notes_large_buttons}},
      {"3", {notes_keyboard_buttons, notes_large_buttons, notes_small_buttons, notes_keyboard_buttons}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    set_text(hardware_setup.data_entry, c.entry);
    write_notes({note("A:", 10, "x")});
    InputScript s;
    s.wait_table(c.tables[0]);
    for (std::size_t k = 1; k < c.tables.size(); ++k) s.key(host::kVkF2).wait_table(c.tables[k]);
    // The mode keys of the small and large modes, and back.
    s.sys_key('L', true).wait_table(notes_large_buttons).sys_key('S', true).wait_table(notes_small_buttons);
    s.sys_key('K', true).wait_table(notes_keyboard_buttons).click(kNavExit);
    EXPECT_EQ(run_notes(1), kNavExit);
    EXPECT_SCRIPT_DONE(s);
  }
}

TEST_F(LineEditTest, TheKeyboardModeTypesWithItsKeysAndPlacesTheCursorByTouch) {
  set_text(hardware_setup.data_entry, "3");
  // Clears Caps Lock beforehand, so the first wait succeeds because the editor switched it on, not
  // because of a state left behind.
  bios_kbd_flags = 0;
  write_notes({note("Notes:", 60), note("More:", 60, "x")});
  InputScript s;
  // The first line grows to "HI 2j". The touch at x 179 falls in column 12, as characters here are
  // 16 pixels wide; the value starts at column 11, which puts the cursor at 1. After the "k" is
  // typed and removed, the hyphen gives "H-I 2j". The second touch lies past the text, so the
  // cursor goes to its end, 6, where the full stop is added.
  s.wait_table(notes_keyboard_buttons)
      .wait_until("Caps Lock on", [] { return (peek_bios(0, 0x417) & kCapsLockFlag) != 0; })
      .click('H')
      .click('I')
      .click(' ')
      .click('2')
      .key(host::kVkCapital)  // Caps Lock off: the letter keys type small letters
      .wait_until("Caps Lock off", [] { return (peek_bios(0, 0x417) & kCapsLockFlag) == 0; })
      .click('J')
      .wait_until("four characters", [] { return notes_editor && notes_editor->lines[0].value == "HI 2j"; })
      // Column 12 is the value's second: between H and I.
      .press_point(16 * 11 + 3, 40)
      .release()
      .wait_until("the cursor on column 1", [] { return notes_editor->cursor.column == 1; })
      .click('K')
      .click(18)  // backspace the k again, then a hyphen
      .click('-')
      // The second half of the text line starts at column 41: past the text here.
      .press_point(8, 75)
      .release()
      .wait_until("the cursor after the text", [] { return notes_editor->cursor.column == 6; })
      .click('.')
      .click(kNavPastLast)
      .wait_until("on the second line", [] { return editor_at(1) && notes_editor->top == 1; })
      .then([] { EXPECT_EQ(notes_editor->cursor.column, 1) << "after the text in the keyboard mode"; })
      .click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1).first, "H-I 2j.");
  EXPECT_FALSE(root.exists(file_of_step(2))) << "a line left as it was is not written";
}

TEST_F(LineEditTest, PageKeysMoveAScreenOfRowsAndTheMarksFollow) {
  std::vector<LineEditStepRecord> records;
  for (int i = 0; i < 30; ++i) records.push_back(note("L:", 10));
  write_notes(records);
  // Small mode: row 0 at y 2, row 18 at y 344; the marks from column 35.
  auto up_marks = [this](bool shown) {
    EXPECT_EQ(cell_inked(35, 2), shown) << "up marks";
    EXPECT_FALSE(cell_inked(36, 2)) << "a blank between the marks";
    EXPECT_EQ(cell_inked(43, 2), shown) << "the fifth up mark";
    EXPECT_FALSE(cell_inked(44, 2));
  };
  // The marks' row is the last of the 19. When the list is at its end, that row is also the
  // cursor's line, and cursor_line must be passed so the highlight is not taken for ink.
  auto down_marks = [this](bool shown, bool cursor_line = false) {
    EXPECT_EQ(cell_inked(35, 19 * 18 + 2, cursor_line), shown) << "down marks";
    EXPECT_FALSE(cell_inked(42, 19 * 18 + 2, cursor_line));
    EXPECT_EQ(cell_inked(43, 19 * 18 + 2, cursor_line), shown);
  };
  InputScript s;
  s.wait_table(notes_small_buttons)
      .then([&] { down_marks(true); })
      .type("z")
      .key(host::kVkNext)
      .wait_until("a screen down", [] { return editor_at(19); })
      .then([&] {
        EXPECT_TRUE(std::filesystem::exists(root.file(file_of_step(1)))) << "the edited line is saved on leaving it";
        EXPECT_EQ(notes_editor->top, 2);
        up_marks(true);
        down_marks(true);
      })
      .key(host::kVkNext)
      .wait_until("at the last line", [] { return editor_at(29); })
      .then([&] {
        up_marks(true);
        down_marks(false, true);
      })
      .key(host::kVkPrior)
      .wait_until("a screen up", [] { return editor_at(10) && notes_editor->top == 10; })
      .key(host::kVkDown)
      .wait_until("one line down", [] { return editor_at(11); })
      .then([&] { up_marks(true); })
      .key(host::kVkPrior)
      .wait_until("at the first line", [] { return editor_at(0) && notes_editor->top == 0; })
      .then([&] { down_marks(true); })
      .click(kNavExit);
  EXPECT_EQ(run_notes(30), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1).first, "z");
}

// Checks the marks in both help layouts, then that typing follows them: with overwrite on, "X" at
// the start of "abc" gives "Xbc", where inserting would give "Xabc".
TEST_F(LineEditTest, TheHelpLineMarksInsertOrOverwrite) {
  // "INS - Toggle Insert (*) / Overwrite ( ) mode" from column 16: the marks at 37 and 53.
  struct Case {
    const char* entry;
    int y;  // the help's second line
  };
  // Small mode's help starts 4 pixels below its 19 rows of 19 pixels, at y 365; large mode's
  // starts at 372. The second line is 16 pixels lower, at 381 and 388.
  const Case cases[] = {{"1", 19 * 19 + 4 + 16}, {"2", 372 + 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    set_text(hardware_setup.data_entry, c.entry);
    write_notes({note("A:", 10, "abc")});
    InputScript s;
    s.wait_table(c.entry[0] == '1' ? notes_small_buttons : notes_large_buttons)
        .then([&] {
          EXPECT_TRUE(cell_inked(16, c.y - 16)) << "the first help line";
          EXPECT_TRUE(cell_inked(37, c.y));
          EXPECT_FALSE(cell_inked(53, c.y));
        })
        .key(host::kVkInsert)
        .wait_until("overwrite", [] { return notes_editor && !notes_editor->insert; })
        .then([&] {
          EXPECT_FALSE(cell_inked(37, c.y));
          EXPECT_TRUE(cell_inked(53, c.y));
        })
        .key(host::kVkHome)
        .type("X")
        .click(kNavExit);
    EXPECT_EQ(run_notes(1), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(saved_line(1).first, "Xbc") << "overwrite replaced the first character";
  }
}

TEST_F(LineEditTest, EnterBreaksAParagraphLineAndLeavesALineOutsideOne) {
  write_notes({note("P:", 20, "", 1), note("", 20), note("", 20, "", 3), note("Single:", 20), note("Last:", 20)});
  InputScript s;
  s.wait_table(notes_small_buttons)
      .type("ab")
      .key(host::kVkReturn)
      .wait_until("on the paragraph's second line", [] { return editor_at(1) && notes_editor->cursor.column == 0; })
      .type("cd")
      .key(host::kVkDown)
      .wait_until("below the paragraph", [] { return editor_at(3); })
      .type("s")
      .key(host::kVkReturn)  // outside a paragraph Enter goes on to the next line
      .wait_until("on the last line", [] { return editor_at(4); })
      .type("t")
      .click(kNavExit);
  EXPECT_EQ(run_notes(5), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  using Line = std::pair<std::string, int>;
  // State 4 records a line ended by Enter and 8 the line where the text ends. The unused third
  // line has state 0. Keeping these apart lets the paragraph be put together again with its typed
  // break.
  EXPECT_EQ(saved_line(1), (Line {"ab", 4}));
  EXPECT_EQ(saved_line(2), (Line {"cd", 8}));
  EXPECT_EQ(saved_line(3), (Line {"", 0}));
  EXPECT_EQ(saved_line(4).first, "s");
  EXPECT_EQ(saved_line(5).first, "t");
}

}  // namespace
