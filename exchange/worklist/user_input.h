// A query button's inputs, asked one at a time on the shared "Enter Search
// Parameter" entry (kit/search_entry.h).
#pragma once

#include <string>
#include <string_view>

#include "exchange/worklist/import_buttons.h"
#include "kit/search_entry.h"

// Edits `text` behind `prompt` on a line of `maxlength` columns (the prompt
// counts); characters of `refused` are never typed. 0 accepted (`text` is the
// new value), 1 cancelled.
int edit_user_input(std::string& text, std::string_view prompt, int maxlength, std::string_view refused = "\"");

// Asks one input of a query button: from its DEFAULT, refusing its DISALLOW
// characters and the double quote, asking again while a REQUIRED value is
// shorter than 3 characters. 0 accepted (`value`, at most 80 characters), 1
// cancelled. An input without a prompt is not asked: `value` is its DEFAULT.
int ask_user_input(const ImportUserInput& input, std::string& value);
