// The archive search's patterns, edited one at a time on the shared "Enter
// Search Parameter" entry (kit/search_entry.h).
#pragma once

#include <string_view>

#include "kit/search_entry.h"

// Edits a stored pattern (wrapped in '*') behind `label` on a line of size - 2
// cells, starting in overwrite mode with the cursor after the text. Returns the
// entry's exit code; on kEntryOk the field becomes "*" + the text + "*", on any
// other it keeps what it held.
int edit_search_parameter(char (&field)[30], std::string_view label, int size);
