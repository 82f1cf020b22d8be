#include "exchange/worklist/user_input.h"

#include <algorithm>

#include "exchange/worklist/record_pager.h"
#include "shell/kit/draw.h"
#include "shell/kit/field_line.h"
#include "shell/kit/input.h"

#define KEY(left, top, label, code) {1, left, top, left + 50, top + 50, BUTTON_LABEL(label), 0, code, 0}

ButtonDef user_input_buttons[] = {
    {1, 0, 430, 120, 479, BUTTON_LABEL("INSERT"), kKeyInsert, kInputInsert, 0},
    {1, 130, 430, 250, 479, BUTTON_LABEL("CAPS"), 0xFFFF, kInputCaps, 0},
    {1, 260, 430, 380, 479, BUTTON_LABEL("DELETE"), kKeyDelete, kInputDelete, 0},
    {1, 390, 430, 510, 479, BUTTON_LABEL("OK"), kKeyEnter, kInputOk, 13},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyEsc, kInputCancel, 17},
    {1, 520, 430, 639, 479, BUTTON_LABEL("CANCEL"), kKeyPageDown, kInputCancel, 9},
    {1, 0, 370, 120, 420, BUTTON_LABEL("\x1b"), kKeyLeft, kInputLeft, 19},
    {1, 130, 370, 250, 420, BUTTON_LABEL("\x1a"), kKeyRight, kInputRight, 20},
    {1, 260, 370, 380, 420, BUTTON_LABEL("\x1b" "BACK"), kKeyBackspace, kInputBack, 0},
    {0, 520, 370, 639, 420, BUTTON_LABEL("HOME"), kKeyHome, kInputHome, 0},
    {0, 520, 370, 639, 420, BUTTON_LABEL("END"), kKeyEnd, kInputEnd, 0},
    {1, 390, 370, 510, 420, BUTTON_LABEL("CLEAR"), 0xFFFF, kInputClear, 0},
    // The field line editor's keyboard, with "?" for its "&".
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
REGISTER_BUTTON_TABLE(user_input_buttons);
#undef KEY

namespace {

constexpr const char* kRequiredText = "C:\\PROGRAMS\\required.txt";
constexpr std::size_t kRequiredMin = 3;
constexpr std::size_t kRefusedMax = 127;

// 8-pixel cells on pixel rows 20..29 in colour 14.
constexpr FieldLineLayout kInputLayout {8, 20, 10, 8, 14};

constexpr FieldKey kInputKeys[] = {
    {kInputOk, FieldAction::kReturn},           {kInputCancel, FieldAction::kReturn},
    {kInputRight, FieldAction::kRight},         {kInputLeft, FieldAction::kLeft},
    {kInputInsert, FieldAction::kToggleInsert}, {kInputCaps, FieldAction::kToggleCaps},
    {kInputBack, FieldAction::kBackspace},      {kRepeatFlag + kInputBack, FieldAction::kBackspace},
    {kInputDelete, FieldAction::kDelete},       {kInputClear, FieldAction::kClear},
    {kInputHome, FieldAction::kHome},           {kInputEnd, FieldAction::kEnd},
};

void draw_input_screen() {
  restore_default_background();  // colour 16 is the plain tile, not the menu's picture
  fill_colour = kColourBackground;
  clear_screen();
  char_height = 16;
  line_colour = 14;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 0, "Enter Search Parameter");
  text_align = kAlignLeft | kAlignTop;
  draw_line(0, 18, 639, 18);
  draw_line(0, 38, 639, 38);
  draw_buttons(user_input_buttons);
  draw_insert_indicator();
  draw_caps_indicator();
}

}  // namespace

int edit_user_input(std::string& text, std::string_view prompt, int maxlength, std::string_view refused) {
  maxlength = std::clamp(maxlength, 1, kFieldLineMax);
  // A prompt as long as the line would leave nothing to type into.
  if (static_cast<int>(prompt.size()) >= maxlength) prompt = prompt.substr(0, static_cast<std::size_t>(maxlength - 1));
  draw_input_screen();
  set_field_line(prompt, text, maxlength);
  field_line.cursor = std::max(field_line.start, std::min(field_line.length, field_line.capacity - 1));
  draw_field_text(kInputLayout);
  const std::int16_t r = run_field_line({user_input_buttons, kInputLayout, kInputKeys, true}, refused);
  wait_release_norepeat(user_input_buttons);
  if (r != kInputOk) return 1;
  text = std::string(field_line_value());
  return 0;
}

int ask_user_input(const ImportUserInput& input, std::string& value) {
  value = input.default_value.substr(0, kImportPromptMax);
  if (input.prompt.empty()) return 0;
  std::string refused = input.disallow.substr(0, kRefusedMax - 1) + "\"";
  for (;;) {
    std::string text = value;
    if (edit_user_input(text, input.prompt, input.maxlength, refused) != 0) return 1;
    value = text.substr(0, kImportPromptMax);
    if (!input.required || value.size() >= kRequiredMin) return 0;
    show_record_file(kRequiredText);
  }
}
