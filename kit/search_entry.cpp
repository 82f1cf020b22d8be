/*
 * Shows a full-screen prompt with one editable line and an on-screen keyboard, and runs it until
 * an event that ends the entry. One button table serves drawing, input and the final wait for
 * release; a second table turns the codes those buttons report into editing actions. The text,
 * cursor and insert mode live in the shared field_line, so it is filled before the screen is drawn
 * and still holds the edited text after the return.
 */
#include "kit/search_entry.h"

#include <algorithm>

#include "kit/draw.h"
#include "kit/field_line.h"
#include "kit/input.h"

// CANCEL stands twice on the same rectangle so that Escape and Page Down both report kEntryCancel.
ButtonDef search_entry_buttons[] = {
    {1, 0, 430, 120, 479, BUTTON_LABEL("INSERT"), kKeyInsert, kEntryInsert, 0},
    {1, 130, 430, 250, 479, BUTTON_LABEL("CAPS"), 0xFFFF, kEntryCaps, 0},
    {1, 260, 430, 380, 479, BUTTON_LABEL("DELETE"), kKeyDelete, kEntryDelete, 0},
    {1, 390, 430, 510, 479, BUTTON_LABEL("OK"), kKeyEnter, kEntryOk, kHardAccept},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyEsc, kEntryCancel, kHardExit},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyPageDown, kEntryCancel, 9},
    {1, 0, 370, 120, 420, BUTTON_LABEL("\x1b"), kKeyLeft, kEntryLeft, 19},
    {1, 130, 370, 250, 420, BUTTON_LABEL("\x1a"), kKeyRight, kEntryRight, 20},
    {1, 260, 370, 380, 420, BUTTON_LABEL("\x1b" "BACK"), kKeyBackspace, kEntryBackspace, 0},
    // HOME and END have no area of their own: only their keys reach them.
    {0, 260, 370, 380, 420, BUTTON_LABEL("HOME"), kKeyHome, kEntryHome, 0},
    {0, 260, 370, 380, 420, BUTTON_LABEL("END"), kKeyEnd, kEntryEnd, 0},
    {1, 390, 370, 510, 420, BUTTON_LABEL("CLEAR"), 0xFFFF, kEntryClear, 0},
    FIELD_LINE_KEYBOARD_ROWS("?", '?'),
    BUTTON_TABLE_END,
};

namespace {

// Three codes map to kReturn and end the entry. Backspace is the one code listed a second time
// with kRepeatFlag added.
constexpr FieldKey kEntryKeys[] = {
    {kEntryOk, FieldAction::kReturn},           {kEntryCancel, FieldAction::kReturn},
    {kEntryBack, FieldAction::kReturn},         {kEntryRight, FieldAction::kRight},
    {kEntryLeft, FieldAction::kLeft},           {kEntryInsert, FieldAction::kToggleInsert},
    {kEntryCaps, FieldAction::kToggleCaps},     {kEntryBackspace, FieldAction::kBackspace},
    {kRepeatFlag + kEntryBackspace, FieldAction::kBackspace},
    {kEntryDelete, FieldAction::kDelete},       {kEntryClear, FieldAction::kClear},
    {kEntryHome, FieldAction::kHome},           {kEntryEnd, FieldAction::kEnd},
};

// 8 x 10 cells on pixel row 20, yellow on the background.
constexpr FieldLineLayout kEntryLayout {8, 20, 10, 8, 14};

void draw_search_entry_screen() {
  restore_default_background();  // colour 16 is the plain tile, not the menu's picture
  fill_colour = kColourBackground;
  clear_screen();
  char_height = 16;
  line_colour = 14;  // out_text_xy draws in the line colour
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 0, "Enter Search Parameter");
  text_align = kAlignLeft | kAlignTop;
  // The two rules are drawn in colour 0 and enclose the entry row, which starts at pixel 20.
  line_colour = 0;
  draw_line(0, 18, 639, 18);
  draw_line(0, 38, 639, 38);
  draw_buttons(search_entry_buttons);
  draw_insert_indicator();
  draw_caps_indicator();
  draw_field_text(kEntryLayout);
}

}  // namespace

std::int16_t run_search_entry(const SearchEntry& entry) {
  // An unset capacity of 0 becomes 1, which leaves room for no label at all.
  const int capacity = std::clamp(entry.capacity, 1, kFieldLineMax);
  std::string_view label = entry.label;
  // A label as long as the line would leave nothing to type into.
  if (static_cast<int>(label.size()) >= capacity) label = label.substr(0, static_cast<std::size_t>(capacity - 1));
  set_field_line(label, entry.value, capacity);
  if (entry.overwrite) field_line.insert = 0;
  // The cursor never stands on the label or past the last cell. With start 8 and capacity 20, a
  // length of 12 puts it at 12 and a full length of 20 puts it at 19.
  field_line.cursor = std::max(field_line.start, std::min(field_line.length, field_line.capacity - 1));
  draw_search_entry_screen();
  const std::int16_t r = run_field_line({search_entry_buttons, kEntryLayout, kEntryKeys, true}, entry.refused);
  // The code is already kept in r; waiting here stops the press that ended the entry from also
  // acting on the next screen.
  wait_release_norepeat(search_entry_buttons);
  return r;
}
