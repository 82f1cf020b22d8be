#include "archive/browse/search_parameter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/browse/archive_search.h"
#include "platform/debug.h"
#include "shell/kit/draw.h"
#include "shell/kit/field_line.h"
#include "shell/kit/input.h"

#define KEY(left, top, label, code) {1, left, top, left + 50, top + 50, BUTTON_LABEL(label), 0, code, 0}

ButtonDef search_parameter_buttons[] = {
    {1, 0, 430, 120, 479, BUTTON_LABEL("INSERT"), kKeyInsert, kSearchInsert, 0},
    {1, 130, 430, 250, 479, BUTTON_LABEL("CAPS"), 0xFFFF, kSearchCaps, 0},
    {1, 260, 430, 380, 479, BUTTON_LABEL("DELETE"), kKeyDelete, kSearchDelete, 0},
    {1, 390, 430, 510, 479, BUTTON_LABEL("OK"), kKeyEnter, kSearchOk, kHardAccept},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyEsc, kSearchCancel, kHardExit},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyPageDown, kSearchCancel, 9},
    {1, 0, 370, 120, 420, BUTTON_LABEL("\x1b"), kKeyLeft, kSearchLeft, 19},
    {1, 130, 370, 250, 420, BUTTON_LABEL("\x1a"), kKeyRight, kSearchRight, 20},
    {1, 260, 370, 380, 420, BUTTON_LABEL("\x1b" "BACK"), kKeyBackspace, kSearchBackspace, 0},
    // HOME and END have no area of their own: only their keys reach them.
    {0, 260, 370, 380, 420, BUTTON_LABEL("HOME"), kKeyHome, kSearchHome, 0},
    {0, 260, 370, 380, 420, BUTTON_LABEL("END"), kKeyEnd, kSearchEnd, 0},
    {1, 390, 370, 510, 420, BUTTON_LABEL("CLEAR"), 0xFFFF, kSearchClear, 0},
    // The keyboard: 50 x 50 keys, 53 pixels apart; each reports its character.
    KEY(3, 56, "1", '1'), KEY(56, 56, "2", '2'), KEY(109, 56, "3", '3'), KEY(162, 56, "4", '4'),
    KEY(215, 56, "5", '5'), KEY(268, 56, "6", '6'), KEY(321, 56, "7", '7'), KEY(374, 56, "8", '8'),
    KEY(427, 56, "9", '9'), KEY(480, 56, "0", '0'), KEY(533, 56, "-", '-'), KEY(586, 56, "/", '/'),
    KEY(28, 109, "Q", 'Q'), KEY(81, 109, "W", 'W'), KEY(134, 109, "E", 'E'), KEY(187, 109, "R", 'R'),
    KEY(240, 109, "T", 'T'), KEY(293, 109, "Y", 'Y'), KEY(346, 109, "U", 'U'), KEY(399, 109, "I", 'I'),
    KEY(452, 109, "O", 'O'), KEY(505, 109, "P", 'P'), KEY(558, 109, "@", '@'),
    KEY(3, 162, "#", '#'), KEY(56, 162, "A", 'A'), KEY(109, 162, "S", 'S'), KEY(162, 162, "D", 'D'),
    KEY(215, 162, "F", 'F'), KEY(268, 162, "G", 'G'), KEY(321, 162, "H", 'H'), KEY(374, 162, "J", 'J'),
    KEY(427, 162, "K", 'K'), KEY(480, 162, "L", 'L'), KEY(533, 162, "*", '*'), KEY(586, 162, "?", '?'),
    KEY(28, 215, ">", '>'), KEY(81, 215, "Z", 'Z'), KEY(134, 215, "X", 'X'), KEY(187, 215, "C", 'C'),
    KEY(240, 215, "V", 'V'), KEY(293, 215, "B", 'B'), KEY(346, 215, "N", 'N'), KEY(399, 215, "M", 'M'),
    KEY(452, 215, ".", '.'), KEY(505, 215, ",", ','), KEY(558, 215, "'", '\''),
    {1, 260, 268, 380, 318, BUTTON_LABEL("SPACE"), 0, ' ', 0},
    BUTTON_TABLE_END,
};
REGISTER_BUTTON_TABLE(search_parameter_buttons);
#undef KEY

namespace {

constexpr FieldKey kSearchKeys[] = {
    {kSearchOk, FieldAction::kReturn},        {kSearchCancel, FieldAction::kReturn},
    {kSearchBack, FieldAction::kReturn},      {kSearchRight, FieldAction::kRight},
    {kSearchLeft, FieldAction::kLeft},        {kSearchInsert, FieldAction::kToggleInsert},
    {kSearchCaps, FieldAction::kToggleCaps},  {kSearchBackspace, FieldAction::kBackspace},
    {kSearchDelete, FieldAction::kDelete},    {kSearchClear, FieldAction::kClear},
    {kSearchHome, FieldAction::kHome},        {kSearchEnd, FieldAction::kEnd},
};

// 8 x 10 cells on pixel row 20, yellow on the background.
constexpr FieldLineLayout kSearchLayout {8, 20, 10, 8, 14};

void draw_search_parameter_screen() {
  fill_colour = kColourBackground;
  clear_screen();
  char_height = 16;
  line_colour = 0;
  text_colour = 14;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 0, "Enter Search Parameter");
  text_align = kAlignLeft | kAlignTop;
  text_colour = 0;
  draw_line(0, 18, 639, 18);
  draw_line(0, 38, 639, 38);
  draw_buttons(search_parameter_buttons);
  draw_insert_indicator();
  draw_caps_indicator();
  draw_field_text(kSearchLayout);
}

}  // namespace

int edit_search_parameter(char (&field)[30], std::string_view label, int size) {
  // The stored wrap comes off for editing.
  const std::string_view stored = field_text(field, sizeof field);
  const std::string_view inner = stored.size() < 2 ? std::string_view {} : stored.substr(1, stored.size() - 2);

  const int capacity = std::max(0, size - 2);
  set_field_line(label, inner, capacity);
  field_line.insert = 0;
  field_line.cursor = std::max(field_line.start, std::min(field_line.length, field_line.capacity - 1));
  draw_search_parameter_screen();
  host::debug_printf("search parameter - %.*s", static_cast<int>(label.size()), label.data());

  const int result = run_field_line({search_parameter_buttons, kSearchLayout, kSearchKeys, true});
  wait_release_norepeat(search_parameter_buttons);
  if (result == kSearchOk) {
    const std::string_view text = field_line_value();
    std::memset(field, 0, sizeof field);
    std::snprintf(field, sizeof field, "*%.*s*", static_cast<int>(std::min<std::size_t>(text.size(), 27)),
                  text.data());
  }
  return result;
}
