// The field line editor: one line of text whose first columns hold a label the
// cursor never enters, edited in insert or overwrite mode from the keyboard and
// an on-screen table. The system data editor's variant is built here; the
// entry screens (patient information, archive search, worklist input) embed the
// same core with their own cell layout, button table and event codes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/buttons.h"

inline constexpr int kFieldLineMax = 80;

// The editor's state, shared by the screens that embed it.
struct FieldLine {
  char text[kFieldLineMax + 1] = {};  // label, then value
  int length = 0;
  int cursor = 0;
  int start = 0;        // first editable column: the label's length
  int capacity = 0;     // label and value together, at most 80
  int insert = 0;       // 1 insert, 0 overwrite
  int caps_shown = -1;  // the CAPS indicator: -1 not drawn yet, 0 hidden, 1 shown
};
extern FieldLine field_line;

// Where a variant draws its cells: column c covers x cell_width * c and the
// rows top .. top + height - 1.
struct FieldLineLayout {
  int cell_width;
  int top;
  int height;
  int text_height;  // 8 or 16, as draw_text takes it
  int ink;          // colour of the text and of the cursor block
};

// What an event code does in a variant.
enum class FieldAction : std::uint8_t {
  kReturn,        // the editor returns the code
  kRight,
  kLeft,
  kToggleInsert,
  kToggleCaps,
  kBackspace,     // left, then delete, never from the first editable column
  kDelete,
  kClear,         // the value goes; the label stays
  kHome,
  kEnd,
};
struct FieldKey {
  std::int16_t code;
  FieldAction action;
};

struct FieldLineVariant {
  ButtonDef* table;
  FieldLineLayout layout;
  std::span<const FieldKey> keys;
  bool indicators;  // the INSERT and CAPS indicators are drawn
};

// Puts label and value on the line, cut at `capacity`; the cursor at the first
// editable column. Nothing is drawn.
void set_field_line(std::string_view label, std::string_view value, int capacity);
// The value: the line after its first editable column.
std::string_view field_line_value();

// Cells.
void draw_field_cell(const FieldLineLayout& layout, int column);    // normal
void draw_field_cursor(const FieldLineLayout& layout, int column);  // the block with its character
void erase_field_cell(const FieldLineLayout& layout, int column);
void draw_field_text(const FieldLineLayout& layout);                // every character of the line

// Editing; each redraws what it changes.
void field_cursor_right(const FieldLineLayout& layout);
void field_cursor_left(const FieldLineLayout& layout);
void field_delete_at_cursor(const FieldLineLayout& layout);
void field_backspace(const FieldLineLayout& layout);
void field_type_char(const FieldLineLayout& layout, char c);
void field_clear(const FieldLineLayout& layout);
void field_home(const FieldLineLayout& layout);
void field_end(const FieldLineLayout& layout);

// The system data editor's indicators and frame.
void draw_insert_indicator();
void draw_caps_indicator();
void draw_field_editor_frame(std::string_view title);

// Edits the line until an event of a kReturn action, which is returned; results
// with bit 15 set (nothing, releases) are skipped, characters 32..126 typed,
// other codes ignored. The caller has set and drawn the line.
std::int16_t run_field_line(const FieldLineVariant& variant);
// The same, with the characters of `refused` never typed.
std::int16_t run_field_line(const FieldLineVariant& variant, std::string_view refused);

// ---- The system data editor's variant ----

// Event codes of its table.
inline constexpr std::int16_t kFieldNext = 0;
inline constexpr std::int16_t kFieldExit = 1;
inline constexpr std::int16_t kFieldBack = 3;
inline constexpr std::int16_t kFieldRight = 1000;
inline constexpr std::int16_t kFieldLeft = 1010;
inline constexpr std::int16_t kFieldInsert = 1040;
inline constexpr std::int16_t kFieldCaps = 1050;
inline constexpr std::int16_t kFieldBackspace = 1060;
inline constexpr std::int16_t kFieldDelete = 1070;
inline constexpr std::int16_t kFieldClear = 1080;

// Rows 0..10 (INSERT, CAPS, DELETE, EXIT, NEXT twice, the arrows, BACK with its
// arrow, CLEAR, BACK) and the on-screen keyboard in rows 11..57.
extern ButtonDef field_line_buttons[];
inline constexpr int kFieldLineKeyRows = 11;
inline constexpr int kFieldLineKeyboardRows = 47;
// Those keyboard rows as initialisers, for the entry screens that type on the same
// keys: 50 x 50 keys 53 pixels apart, each reporting its character. The third
// row's last key is the screen's own (`label`, `code`).
#define Q7_FIELD_KEY(left, top, label, code) {1, left, top, left + 50, top + 50, BUTTON_LABEL(label), 0, code, 0}
#define FIELD_LINE_KEYBOARD_ROWS(label, code) \
    Q7_FIELD_KEY(3, 56, "1", '1'), Q7_FIELD_KEY(56, 56, "2", '2'), Q7_FIELD_KEY(109, 56, "3", '3'), \
    Q7_FIELD_KEY(162, 56, "4", '4'), Q7_FIELD_KEY(215, 56, "5", '5'), Q7_FIELD_KEY(268, 56, "6", '6'), \
    Q7_FIELD_KEY(321, 56, "7", '7'), Q7_FIELD_KEY(374, 56, "8", '8'), Q7_FIELD_KEY(427, 56, "9", '9'), \
    Q7_FIELD_KEY(480, 56, "0", '0'), Q7_FIELD_KEY(533, 56, "-", '-'), Q7_FIELD_KEY(586, 56, "/", '/'), \
    Q7_FIELD_KEY(28, 109, "Q", 'Q'), Q7_FIELD_KEY(81, 109, "W", 'W'), Q7_FIELD_KEY(134, 109, "E", 'E'), \
    Q7_FIELD_KEY(187, 109, "R", 'R'), Q7_FIELD_KEY(240, 109, "T", 'T'), Q7_FIELD_KEY(293, 109, "Y", 'Y'), \
    Q7_FIELD_KEY(346, 109, "U", 'U'), Q7_FIELD_KEY(399, 109, "I", 'I'), Q7_FIELD_KEY(452, 109, "O", 'O'), \
    Q7_FIELD_KEY(505, 109, "P", 'P'), Q7_FIELD_KEY(558, 109, "@", '@'), \
    Q7_FIELD_KEY(3, 162, "#", '#'), Q7_FIELD_KEY(56, 162, "A", 'A'), Q7_FIELD_KEY(109, 162, "S", 'S'), \
    Q7_FIELD_KEY(162, 162, "D", 'D'), Q7_FIELD_KEY(215, 162, "F", 'F'), Q7_FIELD_KEY(268, 162, "G", 'G'), \
    Q7_FIELD_KEY(321, 162, "H", 'H'), Q7_FIELD_KEY(374, 162, "J", 'J'), Q7_FIELD_KEY(427, 162, "K", 'K'), \
    Q7_FIELD_KEY(480, 162, "L", 'L'), Q7_FIELD_KEY(533, 162, "*", '*'), Q7_FIELD_KEY(586, 162, label, code), \
    Q7_FIELD_KEY(28, 215, ">", '>'), Q7_FIELD_KEY(81, 215, "Z", 'Z'), Q7_FIELD_KEY(134, 215, "X", 'X'), \
    Q7_FIELD_KEY(187, 215, "C", 'C'), Q7_FIELD_KEY(240, 215, "V", 'V'), Q7_FIELD_KEY(293, 215, "B", 'B'), \
    Q7_FIELD_KEY(346, 215, "N", 'N'), Q7_FIELD_KEY(399, 215, "M", 'M'), Q7_FIELD_KEY(452, 215, ".", '.'), \
    Q7_FIELD_KEY(505, 215, ",", ','), Q7_FIELD_KEY(558, 215, "'", '\''), \
    {1, 260, 268, 380, 318, BUTTON_LABEL("SPACE"), 0, ' ', 0}
// 8-pixel cells on pixel rows 20..29, black on the background.
extern const FieldLineLayout kSystemDataLayout;

// 0 NEXT, 1 EXIT or 3 BACK.
std::int16_t edit_field_line();
