// "Enter Search Parameter": the one-line entry the archive search and the
// worklist query share. The field line editor with its own event codes, its
// keyboard with "?" in the last key of the third row, and the title screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/buttons.h"

// Event codes of its table; 0, 1 and 3 end the entry.
inline constexpr std::int16_t kEntryOk = 0;
inline constexpr std::int16_t kEntryCancel = 1;
inline constexpr std::int16_t kEntryBack = 3;
inline constexpr std::int16_t kEntryRight = 1010;
inline constexpr std::int16_t kEntryLeft = 1020;
inline constexpr std::int16_t kEntryInsert = 1030;
inline constexpr std::int16_t kEntryCaps = 1040;
inline constexpr std::int16_t kEntryBackspace = 1050;
inline constexpr std::int16_t kEntryDelete = 1060;
inline constexpr std::int16_t kEntryClear = 1070;
inline constexpr std::int16_t kEntryHome = 1080;
inline constexpr std::int16_t kEntryEnd = 1090;

extern ButtonDef search_entry_buttons[];

struct SearchEntry {
  std::string_view label;    // cut to capacity - 1 so that one column stays editable
  std::string_view value;
  int capacity = 0;          // label and value together, 1..80 cells
  std::string_view refused;  // characters never typed
  bool overwrite = false;    // start in overwrite mode; else the mode stays as it was
};

// Shows the screen and edits the line until an exit code, which is returned
// once the button is released; the cursor starts after the value (on the last
// cell when the line is full). The edited value is field_line_value().
std::int16_t run_search_entry(const SearchEntry& entry);
