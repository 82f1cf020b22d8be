// "Enter Search Parameter": the one-line entry of a query button's inputs, the
// field line editor with the worklist's own rows and a "?" key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/worklist/import_buttons.h"
#include "shell/kit/buttons.h"

inline constexpr std::int16_t kInputOk = 0;
inline constexpr std::int16_t kInputCancel = 1;
inline constexpr std::int16_t kInputRight = 1010;
inline constexpr std::int16_t kInputLeft = 1020;
inline constexpr std::int16_t kInputInsert = 1030;
inline constexpr std::int16_t kInputCaps = 1040;
inline constexpr std::int16_t kInputBack = 1050;
inline constexpr std::int16_t kInputDelete = 1060;
inline constexpr std::int16_t kInputClear = 1070;
inline constexpr std::int16_t kInputHome = 1080;
inline constexpr std::int16_t kInputEnd = 1090;

extern ButtonDef user_input_buttons[];

// Edits `text` behind `prompt` on a line of `maxlength` columns (the prompt
// counts); characters of `refused` are never typed. 0 accepted (`text` is the
// new value), 1 cancelled.
int edit_user_input(std::string& text, std::string_view prompt, int maxlength, std::string_view refused = "\"");

// Asks one input of a query button: from its DEFAULT, refusing its DISALLOW
// characters and the double quote, asking again while a REQUIRED value is
// shorter than 3 characters. 0 accepted (`value`, at most 80 characters), 1
// cancelled. An input without a prompt is not asked: `value` is its DEFAULT.
int ask_user_input(const ImportUserInput& input, std::string& value);
