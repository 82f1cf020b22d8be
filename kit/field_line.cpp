/*
 * Edits one line of text, a fixed label followed by a value, on a row of equal character cells.
 * The state sits in the global field_line, shared by the screens that embed the editor, so
 * set_field_line must run before run_field_line, with the caller drawing the text in between. The
 * loop turns a code from the button table into an action through the variant's key list, or types
 * it as a character. Edits keep start <= cursor <= length <= capacity and paint the cursor's cell
 * last.
 */
#include "kit/field_line.h"

#include <algorithm>
#include <cstring>

#include "kit/dos_memory.h"
#include "kit/draw.h"
#include "kit/input.h"

FieldLine field_line;

// NEXT has two rows on the same rectangle because a row holds one key: Enter and Page Down both
// report kFieldNext. In the label of BACK with an arrow the string is split after \x1b, since B, A
// and C are hex digits and would otherwise be read into the escape.
ButtonDef field_line_buttons[] = {
    {1, 0, 430, 119, 479, BUTTON_LABEL("INSERT"), kKeyInsert, kFieldInsert, 0},
    {1, 130, 430, 249, 479, BUTTON_LABEL("CAPS"), 0xFFFF, kFieldCaps, 0},
    {1, 260, 430, 379, 479, BUTTON_LABEL("DELETE"), kKeyDelete, kFieldDelete, 0},
    {1, 390, 430, 509, 479, BUTTON_LABEL("EXIT"), kKeyEsc, kFieldExit, kHardExit},
    {1, 520, 430, 639, 479, BUTTON_LABEL("NEXT"), kKeyEnter, kFieldNext, kHardAccept},
    {1, 520, 430, 639, 479, BUTTON_LABEL("NEXT"), kKeyPageDown, kFieldNext, kHardNext},
    {1, 0, 370, 119, 419, BUTTON_LABEL("\x1b"), kKeyLeft, kFieldLeft, 19},
    {1, 130, 370, 249, 419, BUTTON_LABEL("\x1a"), kKeyRight, kFieldRight, 20},
    {1, 260, 370, 379, 419, BUTTON_LABEL("\x1b" "BACK"), kKeyBackspace, kFieldBackspace, 0},
    {1, 390, 370, 509, 419, BUTTON_LABEL("CLEAR"), 0xFFFF, kFieldClear, 0},
    {1, 520, 370, 639, 419, BUTTON_LABEL("BACK"), kKeyPageUp, kFieldBack, kHardBack},
    FIELD_LINE_KEYBOARD_ROWS("&", '&'),
    BUTTON_TABLE_END,
};
// 11 key rows, 47 keyboard rows and the end mark make 59; a row added or dropped without changing
// the header's counts stops the build.
static_assert(sizeof(field_line_buttons) / sizeof(field_line_buttons[0]) ==
              kFieldLineKeyRows + kFieldLineKeyboardRows + 1);

const FieldLineLayout kSystemDataLayout {8, 20, 10, 8, 0};

namespace {

constexpr FieldKey kSystemDataKeys[] = {
    {kFieldNext, FieldAction::kReturn},      {kFieldExit, FieldAction::kReturn},
    {kFieldBack, FieldAction::kReturn},      {kFieldRight, FieldAction::kRight},
    {kFieldLeft, FieldAction::kLeft},        {kFieldInsert, FieldAction::kToggleInsert},
    {kFieldCaps, FieldAction::kToggleCaps},  {kFieldBackspace, FieldAction::kBackspace},
    {kFieldDelete, FieldAction::kDelete},    {kFieldClear, FieldAction::kClear},
};

bool caps_lock_on() { return (peek_bios(0, 0x417) & kCapsLockFlag) != 0; }

// Columns outside the line read as a space, so repainting a cell the text no longer reaches blanks
// it.
char char_at(int column) {
  return column >= 0 && column < field_line.length ? field_line.text[column] : ' ';
}

void draw_cell(const FieldLineLayout& l, int column, int paper, int ink) {
  if (column < 0 || column >= kFieldLineMax) return;
  const int x = column * l.cell_width;
  fill_rect_colour(x, l.top, x + l.cell_width, l.top + l.height, paper);
  const char c = char_at(column);
  if (c != ' ') draw_text(std::string_view(&c, 1), l.top, x, l.text_height, ink);
}

// The cells from `from` to the end of the line as it was (`old_length`), the
// cursor's drawn as the cursor.
void redraw_from(const FieldLineLayout& l, int from, int old_length) {
  // After a delete that took the length from 12 to 11, `to` is 12, so column 11 is painted too and
  // the old last character disappears.
  const int to = std::max(old_length, field_line.length);
  for (int c = from; c < to; ++c) draw_field_cell(l, c);
  draw_field_cursor(l, field_line.cursor);
}

// Right as far as the line allows: onto the end when it is not full, onto the
// last character when it is.
bool can_move_right() {
  const FieldLine& f = field_line;
  // With capacity 20, a line of 12 lets the cursor reach column 12, where the next character is
  // appended; a full line of 20 stops it at 19.
  return f.length == f.capacity ? f.cursor < f.length - 1 : f.cursor < f.length;
}

void move_cursor(const FieldLineLayout& l, int to) {
  if (to == field_line.cursor) return;
  draw_field_cell(l, field_line.cursor);
  field_line.cursor = to;
  draw_field_cursor(l, to);
}

}  // namespace

// The label is cut first and the value takes the room left: capacity 20 with a label of 12 and a
// value of 10 keeps 8 characters of the value. Neither may view field_line.text, which is zeroed
// before they are copied. The insert mode carries over from the last edit.
void set_field_line(std::string_view label, std::string_view value, int capacity) {
  FieldLine& f = field_line;
  f.capacity = std::clamp(capacity, 0, kFieldLineMax);
  std::memset(f.text, 0, sizeof f.text);
  const std::size_t label_length = std::min<std::size_t>(label.size(), static_cast<std::size_t>(f.capacity));
  std::copy_n(label.data(), label_length, f.text);
  const std::size_t room = static_cast<std::size_t>(f.capacity) - label_length;
  const std::size_t value_length = std::min(room, value.size());
  std::copy_n(value.data(), value_length, f.text + label_length);
  f.length = static_cast<int>(label_length + value_length);
  f.start = f.cursor = static_cast<int>(label_length);
}

std::string_view field_line_value() {
  const FieldLine& f = field_line;
  return f.length > f.start ? std::string_view(f.text + f.start, static_cast<std::size_t>(f.length - f.start))
                            : std::string_view();
}

void draw_field_cell(const FieldLineLayout& l, int column) { draw_cell(l, column, kColourBackground, l.ink); }

void draw_field_cursor(const FieldLineLayout& l, int column) { draw_cell(l, column, l.ink, kColourBackground); }

void erase_field_cell(const FieldLineLayout& l, int column) {
  if (column < 0 || column >= kFieldLineMax) return;
  const int x = column * l.cell_width;
  fill_rect_colour(x, l.top, x + l.cell_width, l.top + l.height, kColourBackground);
}

void draw_field_text(const FieldLineLayout& l) {
  for (int c = 0; c < field_line.length; ++c) draw_field_cell(l, c);
}

void field_cursor_right(const FieldLineLayout& l) {
  if (can_move_right()) move_cursor(l, field_line.cursor + 1);
}

void field_cursor_left(const FieldLineLayout& l) {
  if (field_line.cursor > field_line.start) move_cursor(l, field_line.cursor - 1);
}

void field_delete_at_cursor(const FieldLineLayout& l) {
  FieldLine& f = field_line;
  if (f.cursor >= f.length) return;
  const int old_length = f.length;
  // Moves the tail with its NUL: at cursor 2 of a line of 5, three bytes, two characters and the
  // terminator.
  std::memmove(f.text + f.cursor, f.text + f.cursor + 1, static_cast<std::size_t>(f.length - f.cursor));
  f.text[--f.length] = '\0';
  redraw_from(l, f.cursor, old_length);
}

void field_backspace(const FieldLineLayout& l) {
  if (field_line.cursor <= field_line.start) return;
  move_cursor(l, field_line.cursor - 1);
  field_delete_at_cursor(l);
}

// Insert mode refuses a character on a full line; overwrite mode replaces the one under the cursor
// and grows the line only at its end. As the cursor stops on the last column of a full line,
// further typing in overwrite mode keeps replacing that character.
void field_type_char(const FieldLineLayout& l, char c) {
  FieldLine& f = field_line;
  if (f.cursor >= f.capacity) return;  // a label that fills the line leaves no column to type in
  if (f.insert) {
    if (f.length >= f.capacity) return;
    std::memmove(f.text + f.cursor + 1, f.text + f.cursor, static_cast<std::size_t>(f.length - f.cursor));
    f.text[f.cursor] = c;
    f.text[++f.length] = '\0';
    redraw_from(l, f.cursor, f.length);
  } else {
    f.text[f.cursor] = c;
    if (f.cursor == f.length && f.length < f.capacity) f.text[++f.length] = '\0';
    draw_field_cursor(l, f.cursor);
  }
  field_cursor_right(l);
}

void field_clear(const FieldLineLayout& l) {
  FieldLine& f = field_line;
  for (int c = f.start; c < f.capacity; ++c) {
    f.text[c] = '\0';
    erase_field_cell(l, c);
  }
  f.length = f.cursor = f.start;
  draw_field_cursor(l, f.cursor);
}

void field_home(const FieldLineLayout& l) { move_cursor(l, field_line.start); }

void field_end(const FieldLineLayout& l) {
  // The outer max matters when the label fills the line: with start and capacity both 20, the
  // inner result is 19, inside the label.
  move_cursor(l, std::max(field_line.start, std::min(field_line.length, field_line.capacity - 1)));
}

void draw_insert_indicator() {
  fill_rect_colour(8, 40, 56, 48, kColourBackground);
  if (field_line.insert) draw_text("INSERT", 40, 8, 8, 0);
}

void draw_caps_indicator() {
  // Kept as exactly 0 or 1 for the comparison in run_field_line; the initial -1 equals neither and
  // so forces a first drawing.
  field_line.caps_shown = caps_lock_on() ? 1 : 0;
  fill_rect_colour(80, 40, 112, 48, kColourBackground);
  if (field_line.caps_shown) draw_text("CAPS", 40, 80, 8, 0);
}

// The drawing settings are globals and outlive this call: alignment goes back to left and top
// after the centred title, while fill colour, line colour and text height stay as set here.
void draw_field_editor_frame(std::string_view title) {
  fill_colour = kColourBackground;
  clear_screen();
  char_height = 16;
  line_colour = 0;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 0, title);
  text_align = kAlignLeft | kAlignTop;
  draw_line(0, 18, 639, 18);
  draw_line(0, 38, 639, 38);
  draw_buttons(field_line_buttons);
  draw_insert_indicator();
  draw_caps_indicator();
}

std::int16_t run_field_line(const FieldLineVariant& v) { return run_field_line(v, {}); }

std::int16_t run_field_line(const FieldLineVariant& v, std::string_view refused) {
  const FieldLineLayout& l = v.layout;
  draw_field_cursor(l, field_line.cursor);
  for (;;) {
    if (v.indicators && field_line.caps_shown != (caps_lock_on() ? 1 : 0)) draw_caps_indicator();
    const std::int16_t r = wait_button_norepeat(v.table);
    // Results with bit 15 set lead back to the top of the loop, where a Caps Lock change made on
    // the keyboard is picked up.
    if (r & 0x8000) continue;
    const auto key = std::find_if(v.keys.begin(), v.keys.end(), [r](const FieldKey& k) { return k.code == r; });
    if (key == v.keys.end()) {
      // The range is tested before the cast: kFieldBackspace, 1060, cut to eight bits would be 36,
      // a '$'.
      if (r >= 32 && r <= 126 && refused.find(static_cast<char>(r)) == std::string_view::npos)
        field_type_char(l, static_cast<char>(r));
      continue;
    }
    switch (key->action) {
      case FieldAction::kReturn: return r;
      case FieldAction::kRight: field_cursor_right(l); break;
      case FieldAction::kLeft: field_cursor_left(l); break;
      case FieldAction::kToggleInsert:
        field_line.insert = !field_line.insert;
        if (v.indicators) draw_insert_indicator();
        break;
      case FieldAction::kToggleCaps:
        toggle_caps_lock();
        if (v.indicators) draw_caps_indicator();
        break;
      case FieldAction::kBackspace: field_backspace(l); break;
      case FieldAction::kDelete: field_delete_at_cursor(l); break;
      case FieldAction::kClear: field_clear(l); break;
      case FieldAction::kHome: field_home(l); break;
      case FieldAction::kEnd: field_end(l); break;
    }
  }
}

std::int16_t edit_field_line() {
  return run_field_line({field_line_buttons, kSystemDataLayout, kSystemDataKeys, true});
}
