// "Enter Search Parameter": the archive search's variant of the field line
// editor, one pattern at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/kit/buttons.h"

// Event codes of its table.
inline constexpr std::int16_t kSearchOk = 0;
inline constexpr std::int16_t kSearchCancel = 1;
inline constexpr std::int16_t kSearchBack = 3;
inline constexpr std::int16_t kSearchRight = 1010;
inline constexpr std::int16_t kSearchLeft = 1020;
inline constexpr std::int16_t kSearchInsert = 1030;
inline constexpr std::int16_t kSearchCaps = 1040;
inline constexpr std::int16_t kSearchBackspace = 1050;
inline constexpr std::int16_t kSearchDelete = 1060;
inline constexpr std::int16_t kSearchClear = 1070;
inline constexpr std::int16_t kSearchHome = 1080;
inline constexpr std::int16_t kSearchEnd = 1090;

extern ButtonDef search_parameter_buttons[];

// Edits a stored pattern (wrapped in '*') behind `label` on a line of size - 2
// cells, starting in overwrite mode with the cursor after the text. Returns the
// editor's exit code; on 0 the field becomes "*" + the text + "*", on any other
// it keeps what it held.
int edit_search_parameter(char (&field)[30], std::string_view label, int size);
