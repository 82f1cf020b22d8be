// A pager over files of 80-byte text records (the worklist entry details, the
// query and configuration error files, the operator's help texts).
#pragma once

#include <string_view>

#include "kit/buttons.h"

inline constexpr int kPagerRows = 29;
inline constexpr int kPagerStep = 5;
inline constexpr std::int16_t kPagerUp = 100;
inline constexpr std::int16_t kPagerDown = 101;
inline constexpr std::int16_t kPagerContinue = 107;

extern ButtonDef record_pager_buttons[];

// Shows `dos_path` until Continue; the header follows the name's last three
// characters ("inf" details, "err" error files, anything else plain text).
void show_record_file(std::string_view dos_path);
