// The notes editor's program: the group's lines built from the study file, the
// import fill and the saved values, the screen in its small or large mode, the
// event loop, and the step word on leaving.
#include <algorithm>
#include <cstring>
#include <string>

#include "dispatch/import_control.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/keyboard_rows.h"
#include "records/test_capture.h"
#include "steps/lineedit/lineedit.h"
#include "steps/step_frame.h"

// The codes before the last column are the cases of run_editor's event loop. Rows with an empty
// rectangle are reached by their key or by the last column's code, not by touch.
ButtonDef notes_small_buttons[] = {
    {1, 0, 430, 119, 479, BUTTON_LABEL("KEYBD"), kKeyAltK, 14, 0},
    {1, 0, 370, 119, 419, BUTTON_LABEL("LARGE"), kKeyAltL, 12, 0},
    {1, 520, 430, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, 1, 17},
    {2, 0, 0, 0, 0, BUTTON_LABEL("BACK"), kKeyUp, 3, 9},
    {2, 0, 0, 0, 0, BUTTON_LABEL("NEXT"), kKeyDown, 2, 10},
    {2, 0, 0, 0, 0, BUTTON_LABEL("ENTER"), kKeyEnter, 26, 13},
    {2, 0, 0, 0, 0, BUTTON_LABEL("LEFT"), kKeyLeft, 15, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("RIGHT"), kKeyRight, 16, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyBackspace, 18, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("INSERT"), kKeyInsert, 19, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("PGUP"), kKeyPageUp, 20, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("PGDW"), kKeyPageDown, 21, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("DEL"), kKeyDelete, 22, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("HOME"), kKeyHome, 23, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("END"), kKeyEnd, 24, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("MODE"), kKeyF2, 25, 0},
    BUTTON_TABLE_END};

// The same commands as the small table, except that code 13 (back to small) takes the place of
// code 12.
ButtonDef notes_large_buttons[] = {
    {1, 0, 430, 119, 479, BUTTON_LABEL("SMALL"), kKeyAltS, 13, 0},
    {1, 0, 370, 119, 419, BUTTON_LABEL("KEYBD"), kKeyAltK, 14, 0},
    {1, 520, 430, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, 1, 17},
    {2, 0, 0, 0, 0, BUTTON_LABEL("BACK"), kKeyUp, 3, 9},
    {2, 0, 0, 0, 0, BUTTON_LABEL("NEXT"), kKeyDown, 2, 10},
    {2, 0, 0, 0, 0, BUTTON_LABEL("ENTER"), kKeyEnter, 26, 13},
    {2, 0, 0, 0, 0, BUTTON_LABEL("LEFT"), kKeyLeft, 15, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("RIGHT"), kKeyRight, 16, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyBackspace, 18, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("INSERT"), kKeyInsert, 19, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("PGUP"), kKeyPageUp, 20, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("PGDW"), kKeyPageDown, 21, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("DEL"), kKeyDelete, 22, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("HOME"), kKeyHome, 23, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("END"), kKeyEnd, 24, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL("MODE"), kKeyF2, 25, 0},
    BUTTON_TABLE_END};

// The keyboard mode: its rows with keys come first, since the key search stops at
// the first row without one. Caps Lock's own key switches the flag through the
// window layer; its row gives the code to the table's other sources.
ButtonDef notes_keyboard_buttons[] = {
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), kKeyUp, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), kKeyDown, 2, 10},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, 1, 17},
    {1, 320, 343, 474, 404, BUTTON_LABEL(" ^pde_bksp"), kKeyBackspace, 18, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("LARGE"), kKeyAltL, 12, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("SMALL"), kKeyAltS, 13, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("CAPS"), kKeyCapsLock, 17, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("INSERT"), kKeyInsert, 19, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("PGUP"), kKeyPageUp, 20, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("PGDW"), kKeyPageDown, 21, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("DEL"), kKeyDelete, 22, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("HOME"), kKeyHome, 23, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("END"), kKeyEnd, 24, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("MODE"), kKeyF2, 25, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("ENTER"), kKeyEnter, 26, 0},
    {1, 427, 408, 639, 479, BUTTON_LABEL("Proceed^glbl_procd"), 0, 2, 13},
    // The text line: a touch places the cursor.
    {2, 0, 27, 639, 90, BUTTON_LABEL(""), 0, 27, 0},
    Q7_KB_KEY(0, 68, 91, "1^set_1", 49), Q7_KB_KEY(68, 131, 91, "2^set_2", 50), Q7_KB_KEY(131, 194, 91, "3^set_3", 51),
    Q7_KB_KEY(194, 257, 91, "4^set_4", 52), Q7_KB_KEY(257, 320, 91, "5^set_5", 53), Q7_KB_KEY(320, 383, 91, "6^set_6", 54),
    Q7_KB_KEY(383, 446, 91, "7^set_7", 55), Q7_KB_KEY(446, 509, 91, "8^set_8", 56), Q7_KB_KEY(509, 572, 91, "9^set_9", 57),
    Q7_KB_KEY(572, 635, 91, "0^set_0", 48),
    Q7_KB_KEY(0, 68, 154, "Q^set_q", 81), Q7_KB_KEY(68, 131, 154, "W^set_w", 87), Q7_KB_KEY(131, 194, 154, "E^set_e", 69),
    Q7_KB_KEY(194, 257, 154, "R^set_r", 82), Q7_KB_KEY(257, 320, 154, "T^set_t", 84), Q7_KB_KEY(320, 383, 154, "Y^set_y", 89),
    Q7_KB_KEY(383, 446, 154, "U^set_u", 85), Q7_KB_KEY(446, 509, 154, "I^set_i", 73), Q7_KB_KEY(509, 572, 154, "O^set_o", 79),
    Q7_KB_KEY(572, 635, 154, "P^set_p", 80),
    Q7_KB_KEY(0, 68, 217, "+^set_plus", 43), Q7_KB_KEY(68, 131, 217, "A^set_a", 65), Q7_KB_KEY(131, 194, 217, "S^set_s", 83),
    Q7_KB_KEY(194, 257, 217, "D^set_d", 68), Q7_KB_KEY(257, 320, 217, "F^set_f", 70), Q7_KB_KEY(320, 383, 217, "G^set_g", 71),
    Q7_KB_KEY(383, 446, 217, "H^set_h", 72), Q7_KB_KEY(446, 509, 217, "J^set_j", 74), Q7_KB_KEY(509, 572, 217, "K^set_k", 75),
    Q7_KB_KEY(572, 635, 217, "L^set_l", 76),
    Q7_KB_KEY(0, 68, 280, ">^set_greater", 62), Q7_KB_KEY(68, 131, 280, "Z^set_z", 90), Q7_KB_KEY(131, 194, 280, "X^set_x", 88),
    Q7_KB_KEY(194, 257, 280, "C^set_c", 67), Q7_KB_KEY(257, 320, 280, "V^set_v", 86), Q7_KB_KEY(320, 383, 280, "B^set_b", 66),
    Q7_KB_KEY(383, 446, 280, "N^set_n", 78), Q7_KB_KEY(446, 509, 280, "M^set_m", 77), Q7_KB_KEY(509, 572, 280, "/^set_slash", 47),
    Q7_KB_KEY(572, 635, 280, ".^set_period", 46),
    {1, 0, 343, 68, 406, BUTTON_LABEL("-^pde_hyph"), 0, 45, 0},
    {1, 68, 343, 131, 406, BUTTON_LABEL(",^pde_comma"), 0, 44, 0},
    {1, 131, 343, 194, 406, BUTTON_LABEL("^pde_apos"), 0, 39, 0},
    {1, 194, 343, 319, 404, BUTTON_LABEL(" ^pde_space"), 0, 32, 0},
    BUTTON_TABLE_END};

// Points at the running editor's state while run_lineedit_program is active and is null otherwise.
// The object lives on that function's stack, so the pointer must not be kept.
const NotesEditorState* notes_editor = nullptr;

namespace {

constexpr int kMaxImportPieces = 64;  // a record's pieces that a fill follows

// The cursor line in white on the text colour's teal, so that it stands out from
// the teal lines on the background; the cursor in white on it.
constexpr int kNormalText = 12;
constexpr int kHighlightFill = 12;
constexpr int kHighlightText = 8;
constexpr int kCursorColour = 8;

// The base holds what the screen shows (lines, cursor, top row, mode, insert flag); the frame adds
// the step group and its files, which loading, saving and leaving need.
struct Editor : NotesEditorState {
  StepFrame frame;
};

// Set for the length of run_lineedit_program. The helpers below use it without a check, so none of
// them may be called outside that time.
Editor* ed = nullptr;

using enum NotesMode;

int rows() { return notes_mode_rows(ed->mode); }
ButtonDef* table() {
  switch (ed->mode) {
    case kKeyboard: return notes_keyboard_buttons;
    case kLarge: return notes_large_buttons;
    default: return notes_small_buttons;
  }
}
// Needs a valid cursor line. run_editor places the cursor on an editable line before the first
// call.
NoteLine& line() { return ed->lines[static_cast<std::size_t>(ed->cursor.line)]; }
int count() { return static_cast<int>(ed->lines.size()); }

// ---- Files ------------------------------------------------------------------------

void save_line(NoteLine& l) {
  // A note is stored in an ordinary test capture: the text in the result bytes and the line's
  // state in sample_count, where read_saved_values looks for them. The capture starts zeroed and
  // at most kNoteValueBytes - 1 bytes are copied, so the stored text keeps its closing zero.
  TestCapture c {};
  std::memcpy(c.study_name, ed->frame.files.study_name, sizeof c.study_name);
  c.sample_count = static_cast<std::int16_t>(l.state);
  const std::size_t n = std::min(l.value.size(), kNoteValueBytes - 1);
  std::memcpy(c.result, l.value.data(), n);
  c.capture_time = static_cast<std::int32_t>(host::wall_time());
  write_test_capture(ed->frame.files, l.step, c);  // a failed write is not reported
  l.modified = false;
}

void save_modified() {
  for (NoteLine& l : ed->lines)
    if (l.modified) save_line(l);
}

// Runs after the import fill, so a saved text replaces an imported one. A line whose capture
// cannot be read keeps what the import or the record gave it.
void read_saved_values() {
  for (NoteLine& l : ed->lines) {
    TestCapture c {};
    if (read_plain_test_capture(ed->frame.files, l.step, c) != 0) continue;
    const char* v = reinterpret_cast<const char*>(c.result);
    // The length is bounded by the field, so a text without a closing zero does not read past it;
    // the next line then cuts it to what this line may hold.
    l.value.assign(v, strnlen(v, kNoteValueBytes));
    l.value.resize(std::min(l.value.size(), static_cast<std::size_t>(l.max_length)));
    l.state = static_cast<std::uint16_t>(c.sample_count);
    // Only the states a break can leave; anything else is taken as the last line.
    if (l.state != 0 && l.state != 2 && l.state != 3 && l.state != 4 && l.state != 5 && l.state != 8 && l.state != 9)
      l.state = kNoteLast;
    // The text now equals the file's, so a mark left by the import fill is dropped and leaving
    // does not write the line again.
    l.modified = false;
  }
}

// ---- Import ------------------------------------------------------------------------

void fill_from_import(int i) {
  NoteLine& l = ed->lines[static_cast<std::size_t>(i)];
  // The low six bits number the import record and the bits above choose how it is combined with
  // the default. For example 0x45 is record 5 in mode 1, and 0xC5 is record 5 in mode 3. Record 0
  // means no import.
  const int record = l.import & 0x3F;
  const int mode = l.import >> 6;
  if (record == 0 || (l.role != 0 && l.role != 1)) return;
  // One byte more than the 80 characters of a full piece, and zeroed, so the text ends inside the
  // buffer.
  char buffer[81] = {};
  const int n = import_control(record, buffer);
  if (n < 0) return;
  const std::string text(buffer, strnlen(buffer, sizeof buffer));
  // In mode 3 an empty import leaves the line and its default alone. The other modes go on, and so
  // clear the paragraph and mark it even for an empty text.
  if (mode == 3 && text.empty()) return;
  l.modified = true;
  // Copied before the paragraph is cleared, since the modes below still need the default
  // afterwards.
  const std::string def = l.default_value;
  const auto max = static_cast<std::size_t>(l.max_length);
  clear_paragraph(ed->lines, i);
  switch (mode) {
    case 1: {
      // The default names what follows it ("Left:"): a blank keeps the two apart.
      const std::string joined = def.empty() || def.back() == ' ' || text.empty() ? def + text : def + " " + text;
      // The joined text is cut to the line's length: default "Left:" and import "12 mm" give
      // "Left: 12 mm", of which a line of 8 characters keeps "Left: 12".
      fill_paragraph(ed->lines, i, joined.substr(0, std::min(max, joined.size())));
      break;
    }
    case 2: fill_paragraph(ed->lines, i, text.substr(0, std::min(max, text.size()))); break;
    // A piece of exactly 80 characters means that more may follow, so a record of 200 characters
    // arrives as 80, 80 and 40, and the short piece ends the loop. The limit on pieces stops a
    // source that keeps returning full ones. The text is passed on whole, not cut to one line's
    // length, as it may fill the paragraph.
    case 3: {
      std::string all = text;
      int got = n;
      for (int piece = 0; got == 80 && piece < kMaxImportPieces; ++piece) {
        char more[81] = {};
        got = import_control(-11, more);
        if (got > 0) all.append(more, strnlen(more, sizeof more));
      }
      fill_paragraph(ed->lines, i, all);
      break;
    }
    // Here the default follows the import, like a unit: "120" and " mmHg" give "120 mmHg", or "120
    // mm" on a line of 6 characters. An import that already fills the line gets no default.
    default: {
      std::string v = text;
      if (v.size() < max) v += def;
      fill_paragraph(ed->lines, i, v.substr(0, std::min(max, v.size())));
      break;
    }
  }
  // The fill can spread over several lines, so the whole paragraph is marked for saving and not
  // just line i.
  mark_paragraph_modified(ed->lines, i);
}

// ---- Screen ------------------------------------------------------------------------

// Below the small mode's 19 rows; in the large mode below its last row.
void draw_help() {
  if (ed->mode == kKeyboard) return;
  // The small mode starts at 19 * 19 + 4 = 365, and each further help line is 16 pixels lower:
  // 365, 381 and so on.
  const int y = ed->mode == kSmall ? 19 * 19 + 4 : 372;
  int k = 0;
  for (const std::string& text : notes_help_lines(ed->insert)) put_text(text, y + 16 * k++, 16, kColourBackground, kNormalText);
}

// Draws screen row `row`, which shows line `i`. The index is only compared with the cursor line
// here, so it may lie past the last line when the group is shorter than the view.
void draw_line_at(int row, int i) {
  const bool current = i == ed->cursor.line;
  const std::string text = notes_row_text(ed->lines, ed->top, ed->mode, row);
  if (ed->mode == kSmall) {
    const int y = 19 * row + 2;
    fill_rect_colour(0, y - 1, 639, y + 16, current ? kHighlightFill : kColourBackground);
    put_text(text, y, 0, current ? kHighlightFill : kColourBackground, current ? kHighlightText : kNormalText);
  } else {
    // The big text calls take no colours as arguments but use the shared ones, so these are saved
    // and put back for whatever draws next.
    const int saved_fill = fill_colour, saved_text = text_colour;
    fill_colour = current ? kHighlightFill : kColourBackground;
    text_colour = current ? kHighlightText : kNormalText;
    clear_big_text_rest(row, 0);
    put_big_text_wrapped(text, row, 0);
    fill_colour = saved_fill;
    text_colour = saved_text;
  }
}

// The cursor's column counts from the start of the line's own text, while first_column counts
// screen columns from 1. With first_column 6 and the cursor after 4 characters, the screen column
// is 6 - 1 + 4 = 9.
void draw_cursor() {
  const int row = ed->cursor.line - ed->top;
  const int column = line().first_column - 1 + ed->cursor.column;
  if (ed->mode == kSmall)
    draw_console_cursor(row, column, kCursorColour);
  else
    draw_big_cursor(row, column, kCursorColour);
}

void draw_notes_lines() {
  for (int r = 0; r < rows(); ++r) draw_line_at(r, ed->top + r);
  // After the rows, since a row drawn later would paint over the cursor.
  draw_cursor();
  mark_dirty(kDirtyWindow);
}

void draw_notes_screen() {
  // The keyboard's screen has the title bar the status line is written on; the
  // other modes are the plain background.
  if (ed->mode == kKeyboard)
    load_background("set_bkgd");
  else
    restore_default_background();
  set_colors(0x0C10);
  clear_screen();
  if (ed->mode == kLarge) {
    // The rules lie 69 pixels apart and separate the rows of large text; the last, at 343, is
    // above the help text, which starts at 372.
    line_colour = 12;
    for (int y : {67, 136, 205, 274, 343}) draw_line(0, y, 639, y);
  }
  if (ed->mode == kKeyboard) draw_status_text("Enter NOTES here:");
  draw_help();
  draw_buttons(table());
  draw_notes_lines();
}

// The view keeps the cursor line inside it; the keyboard mode's one row is the
// cursor line.
void centre_view() {
  if (ed->mode == kKeyboard) {
    ed->top = ed->cursor.line;
    return;
  }
  const int r = rows();
  if (ed->cursor.line < ed->top) ed->top = ed->cursor.line;
  if (ed->cursor.line >= ed->top + r - 1 && ed->top + r < count()) ed->top = std::min(ed->cursor.line - r + 2, count() - r);
  // With fewer lines than rows the upper limit becomes 0, so a short group starts at the top.
  ed->top = std::clamp(ed->top, 0, std::max(0, count() - r));
}

// On another line the column stays within its text; in the keyboard mode, where
// the line is typed on, it goes after the text.
void keep_column() {
  // The end column less the first column is the length of the text, which is also the cursor
  // position just after it. It is held at 0 or above.
  const int end = note_text_end(line()) - line().first_column;
  ed->cursor.column = ed->mode == kKeyboard ? std::max(0, end) : std::clamp(ed->cursor.column, 0, std::max(0, end));
}

// ---- Moving ------------------------------------------------------------------------

bool editable(int i) { return i >= 0 && i < count() && ed->lines[static_cast<std::size_t>(i)].max_length > 0; }

// The next editable line down (up): in a paragraph only while the lines hold
// text; -1 when there is none.
int line_below(int from) {
  const Paragraph p = find_paragraph(ed->lines, from);
  int i = from + 1;
  if (i <= p.last && (ed->lines[static_cast<std::size_t>(from)].state & kNoteLast)) i = p.last + 1;
  while (i < count() && !editable(i)) ++i;
  return i < count() ? i : -1;
}

int line_above(int from) {
  int i = from - 1;
  while (i >= 0 && !editable(i)) --i;
  if (i < 0) return -1;
  // Into a paragraph from below: its last line holding text.
  const Paragraph p = find_paragraph(ed->lines, i);
  if (p.first != p.last && i == p.last)
    for (int k = p.first; k <= p.last; ++k)
      if (ed->lines[static_cast<std::size_t>(k)].state & kNoteLast) return k;
  return i;
}

// 0 when the cursor moved; else the code to leave with.
int move_line_down() {
  // A changed line is written as the cursor leaves it, even if there is no line to go to.
  // kNavPastLast then makes leave() step past the group.
  if (line().modified) save_line(line());
  const int to = line_below(ed->cursor.line);
  if (to < 0) return kNavPastLast;
  ed->cursor.line = to;
  keep_column();
  return 0;
}

int move_line_up() {
  if (line().modified) save_line(line());
  const int to = line_above(ed->cursor.line);
  // No editable line above: kNavBack makes leave() go to the step before the group.
  if (to < 0) return kNavBack;
  ed->cursor.line = to;
  keep_column();
  return 0;
}

int move_left() {
  if (ed->cursor.column > 0) {
    --ed->cursor.column;
    return 0;
  }
  // At the start of a line the cursor first goes to the end of the line above in the same
  // paragraph. Nothing is written there; the modified mark stays until a later save.
  const Paragraph p = find_paragraph(ed->lines, ed->cursor.line);
  if (ed->cursor.line > p.first) {
    --ed->cursor.line;
    ed->cursor.column = note_text_end(line()) - line().first_column;
    return 0;
  }
  const int to = line_above(ed->cursor.line);
  // Unlike moving up, this does not yield kNavBack, so leave() keeps the cursor line's own step as
  // the current one.
  if (to < 0) return 15;
  if (line().modified) save_line(line());
  ed->cursor.line = to;
  ed->cursor.column = note_text_end(line()) - line().first_column;
  return 0;
}

int move_right() {
  const int end = note_text_end(line()) - line().first_column;
  if (ed->cursor.column < end) {
    ++ed->cursor.column;
    return 0;
  }
  const Paragraph p = find_paragraph(ed->lines, ed->cursor.line);
  // Past the end of the text the cursor continues on the paragraph's next line, unless this one is
  // marked as the last with text; then the move goes on to the next editable line after the
  // paragraph.
  if (ed->cursor.line < p.last && !(line().state & kNoteLast)) {
    ++ed->cursor.line;
    ed->cursor.column = 0;
    return 0;
  }
  const int to = line_below(ed->cursor.line);
  // As with 15 in move_left, leave() then stays on the cursor line's step.
  if (to < 0) return 16;
  if (line().modified) save_line(line());
  ed->cursor.line = to;
  ed->cursor.column = 0;
  return 0;
}

void type_char(char c) {
  // The reflow works on the whole paragraph and may put the cursor on another line, so the view is
  // adjusted afterwards. A refused character is answered with a beep.
  if (!reflow_paragraph(ed->lines, ed->cursor, c, ed->insert)) {
    host::beep();
    return;
  }
  centre_view();
  host::debug_printf("notes - line %d: \"%s\"", ed->cursor.line, line().value.c_str());
}

// ---- Start and leave -----------------------------------------------------------------

int build_lines(StepFrame& f) {
  // read_step_record works on the frame's current step, so this is moved through the group and put
  // back on both ways out. The order matters: line i belongs to step first + i, which run_editor
  // relies on to find the starting line.
  const std::int16_t current = f.current;
  for (int k = 0; k < f.count; ++k) {
    f.current = static_cast<std::int16_t>(f.first + k);
    if (read_step_record(f) != 0) {
      f.current = current;
      return kNavFailed;
    }
    ed->lines.push_back(note_line_from_record(record_as<LineEditStepRecord>(f.record), f.current));
  }
  f.current = current;
  return 0;
}

// Writes what is still marked, then sets the step to go on from before the frame is closed. For a
// group of 3 steps from 5, past the last gives 8, back gives 4, and other codes give the cursor
// line's step.
int leave(int code) {
  save_modified();
  StepFrame& f = ed->frame;
  if (code == kNavPastLast)
    f.current = static_cast<std::int16_t>(f.first + f.count);
  else if (code == kNavBack)
    f.current = static_cast<std::int16_t>(f.first - 1);
  else
    f.current = line().step;
  close_step_frame(f);
  return code;
}

void caps_lock_on() {
  // The BIOS keyboard flags hold the Caps Lock state. It is checked first because the toggle would
  // turn an active Caps Lock off.
  if (!(peek_bios(0, 0x417) & kCapsLockFlag)) toggle_caps_lock();
}

void switch_mode(NotesMode mode) {
  // The mode comes first, since the number of rows, the button table and the drawing all depend on
  // it.
  ed->mode = mode;
  if (mode == kKeyboard) caps_lock_on();
  centre_view();
  draw_notes_screen();
}

// Prepares the lines, finds the starting line and runs the event loop. Each way out closes the
// step frame, so the caller must not close it again.
int run_editor() {
  StepFrame& f = ed->frame;
  f.options.type = kTestLineEdit;
  f.options.record_bytes = 206;
  f.options.group_editor = true;
  if (build_lines(f) != 0) {
    close_step_frame(f);
    return kNavFailed;
  }
  // The order decides which text wins: the import works on the initial lines, saved values then
  // replace it, and the paragraphs are checked last because the saved values are read line by
  // line.
  set_initial_states(ed->lines);
  for (int i = 0; i < count(); ++i) fill_from_import(i);
  read_saved_values();
  check_paragraphs(ed->lines);

  int start = -1;
  // Starts at the current step's line: with first 10 and current 12 that is index 2. Lines that
  // cannot be edited are passed over.
  for (int i = f.current - f.first; i < count(); ++i)
    if (editable(i)) {
      start = i;
      break;
    }
  // With nothing to edit from here on, the imported texts are still saved and the run continues
  // after the group.
  if (start < 0) {
    save_modified();
    f.current = static_cast<std::int16_t>(f.first + f.count);
    close_step_frame(f);
    return kNavPastLast;
  }
  ed->cursor = {start, 0};
  ed->cursor.column = note_text_end(line()) - line().first_column;
  ed->mode = notes_mode_of_data_entry(hardware_setup.data_entry[0]);
  if (ed->mode == kKeyboard) caps_lock_on();
  centre_view();
  draw_notes_screen();

  for (;;) {
    const int e = wait_button_norepeat(table());
    // Releases arrive as negated codes, which have bit 15 set, and are skipped here so that a key
    // acts on its press.
    if (e == kNoEvent || (e & 0x8000)) continue;
    int leave_code = 0;
    const int base = e & ~kRepeatFlag;
    // The tables give commands codes below 32 and character keys their ASCII code, so this range
    // separates typing from commands. The test uses the code with its repeat flag, while the
    // commands below ignore the flag.
    if (e >= 32 && e <= 127 && e != 0x7F) {
      type_char(static_cast<char>(e));
    } else {
      switch (base) {
        case 26:
          // In a paragraph Enter is typed as character 13 and handled by the reflow; on a single
          // line it moves down like Next.
          if (in_paragraph(ed->lines, ed->cursor.line))
            type_char(13);
          else
            leave_code = move_line_down();
          break;
        case kNavPastLast: leave_code = move_line_down(); break;
        case kNavBack: leave_code = move_line_up(); break;
        case 15: leave_code = move_left(); break;
        case 16: leave_code = move_right(); break;
        case 23: ed->cursor.column = 0; break;
        case 24: ed->cursor.column = note_text_end(line()) - line().first_column; break;
        case 18:
          if (!delete_before_cursor(ed->lines, ed->cursor)) host::beep();
          break;
        case 22:
          if (!delete_at_cursor(ed->lines, ed->cursor)) host::beep();
          break;
        case 19:
          ed->insert = !ed->insert;
          // The help text depends on the insert flag, and the redraw after the switch covers just
          // the note lines.
          draw_help();
          break;
        case 20:
        case 21:
          // Moves as many editable lines as the view has rows, saving changed lines on the way. At
          // the first or last line it stops there, where the arrow keys would leave the group.
          for (int k = 0; k < rows() && leave_code == 0; ++k) {
            const int to = base == 20 ? line_above(ed->cursor.line) : line_below(ed->cursor.line);
            if (to < 0) break;
            if (line().modified) save_line(line());
            ed->cursor.line = to;
          }
          keep_column();
          break;
        case 12: switch_mode(kLarge); break;
        case 13: switch_mode(kSmall); break;
        case 14: switch_mode(kKeyboard); break;
        case 25: switch_mode(next_notes_mode(ed->mode)); break;
        case 17: toggle_caps_lock(); break;
        case 27: {
          // The position holds x in the low 16 bits and y in the high ones: 0x003C0064 is x 100, y
          // 60.
          const std::int32_t at = get_pointer_position();
          ed->cursor.column = notes_touch_column(line(), at & 0xFFFF, at >> 16);
          break;
        }
        case kNavExit:
          // Waits for the release first, so that the same press is not still active when the next
          // screen starts.
          wait_release_norepeat(table());
          return leave(kNavExit);
        // An unknown code skips the view update and redraw below.
        default: continue;
      }
    }
    if (leave_code != 0) return leave(leave_code);
    centre_view();
    draw_notes_lines();
  }
}

}  // namespace

int run_lineedit_program(int argc, char** argv) {
  // The two pointers are set before anything can use them and cleared before the editor goes out
  // of scope. If the frame cannot be opened, the editor does not run and kNavFailed is returned.
  Editor editor;
  ed = &editor;
  notes_editor = &editor;
  editor.frame.options.group_editor = true;
  int code = kNavFailed;
  if (open_step_frame(editor.frame, argc, argv) == 0) code = run_editor();
  ed = nullptr;
  notes_editor = nullptr;
  return code;
}
