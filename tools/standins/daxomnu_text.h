// The grammar of the menu builder's option text: the page count 1..8 and a blank,
// nine thresholds each followed by a blank, then the facility name between double
// quotes with none inside.
#pragma once

#include <string_view>

bool check_daxomnu_text(std::string_view text);
