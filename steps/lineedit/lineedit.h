// LINEEDIT, the notes editor: a group of consecutive notes steps edited on one
// screen as lines of text, each line one step with a fixed label and an editable
// value; lines joined into paragraphs let the text flow from line to line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/step_records.h"

inline constexpr int kNoteLineMax = 82;  // characters of a line, label and value
inline constexpr std::size_t kNoteValueBytes = 130;

// How a line ends inside its paragraph.
inline constexpr std::uint16_t kNoteBlankDropped = 1;  // the blank after it was dropped
inline constexpr std::uint16_t kNoteSoftBreak = 2;
inline constexpr std::uint16_t kNoteHardBreak = 4;
inline constexpr std::uint16_t kNoteLast = 8;  // the last line holding text

struct NoteLine {
  std::string label;        // blanks and the label: everything before the first value column
  std::string value;
  int max_length = 0;       // characters of the value; 0: the line cannot be edited
  int first_column = 1;     // 1-based column of the value's first character
  std::uint8_t attribute = 0;
  std::uint8_t role = 0;    // 1 first line of a paragraph, 3 last, else none or inside
  std::uint8_t import = 0;  // bits 0..5 import record, 6..7 fill mode
  std::string default_value;
  bool modified = false;
  std::uint16_t state = 0;
  std::int16_t step = 0;
};

// A line as its record gives it. Width and length are clamped so that blanks,
// label and value never pass the 82-character line; a negative length is 0.
NoteLine note_line_from_record(const LineEditStepRecord& record, std::int16_t step);

// Lines lo..hi (indices) of the paragraph holding line i; a line outside any
// paragraph is its own.
struct Paragraph {
  int first = 0;
  int last = 0;
};
Paragraph find_paragraph(const std::vector<NoteLine>& lines, int i);
bool in_paragraph(const std::vector<NoteLine>& lines, int i);

// The start-up states: in each paragraph the last line holding text 8, the lines
// before it 4, the empty ones after it 0; a paragraph without text 8 on its first.
void set_initial_states(std::vector<NoteLine>& lines);
// After the saved values: lines after a paragraph's first state-8 line become
// empty with state 0; a paragraph without one gets 8 on its last line (modified).
void check_paragraphs(std::vector<NoteLine>& lines);

// Where the cursor is: a line and a 0-based column within its value.
struct NoteCursor {
  int line = 0;
  int column = 0;
};

// Types c (13 for a hard break) into the cursor's paragraph: inserted, or in
// overwrite mode replacing the character there (a hard break is never replaced;
// at the end c is appended), and the paragraph broken into its lines again. False,
// with every line as it was, when the text no longer fits the paragraph.
bool reflow_paragraph(std::vector<NoteLine>& lines, NoteCursor& cursor, char c, bool insert);
// Backspace and Del in the cursor's paragraph; false when nothing changed.
bool delete_before_cursor(std::vector<NoteLine>& lines, NoteCursor& cursor);
bool delete_at_cursor(std::vector<NoteLine>& lines, NoteCursor& cursor);
// The paragraph of line i emptied: its first line state 8, the rest 0.
void clear_paragraph(std::vector<NoteLine>& lines, int i);
// Text flowed into the paragraph of line i as if typed from its start (CR a hard
// break, other control characters blanks); false when it did not all fit.
bool fill_paragraph(std::vector<NoteLine>& lines, int i, std::string_view text);
void mark_paragraph_modified(std::vector<NoteLine>& lines, int i);

// The column just after a line's text (one further when its blank was dropped).
int note_text_end(const NoteLine& line);
// A line's full text for the screen: label then value.
std::string note_text(const NoteLine& line);

// The program: 1 EXIT, 2 below the last line, 3 above the first, 15 or 16 Left
// or Right with no line to go to, 4 bad arguments or study file.
int run_lineedit_program(int argc, char** argv);

// The screen modes, in the order F2 cycles through them.
enum class NotesMode { kSmall, kKeyboard, kLarge };
// Lines a mode shows: 19, 1, 5.
int notes_mode_rows(NotesMode mode);
NotesMode next_notes_mode(NotesMode mode);
// The mode the hardware record's Data Entry field asks for: "2" large, "3" the
// keyboard, anything else small.
NotesMode notes_mode_of_data_entry(char data_entry);

// The text shown on a screen row: the line's label and value, with the more marks
// (up arrows on the first row when lines lie above it, down arrows on the last row
// when lines lie below) in the small and large modes. Empty past the last line.
std::string notes_row_text(const std::vector<NoteLine>& lines, int top, NotesMode mode, int row);
// The help lines of the small and large modes, the active one of insert and
// overwrite marked.
std::vector<std::string> notes_help_lines(bool insert);
// The keyboard mode's touch on its text line: the cursor's 0-based column in the
// value, x / 16 + 1 (40 further on the second half), kept within the value.
int notes_touch_column(const NoteLine& line, int x, int y);

// The editor's state while it runs (null otherwise): what the screen shows.
struct NotesEditorState {
  std::vector<NoteLine> lines;
  NoteCursor cursor;
  int top = 0;
  NotesMode mode = NotesMode::kSmall;
  bool insert = true;
};
extern const NotesEditorState* notes_editor;

// The tables of the three screen modes.
struct ButtonDef;
extern ButtonDef notes_small_buttons[];
extern ButtonDef notes_large_buttons[];
extern ButtonDef notes_keyboard_buttons[];
