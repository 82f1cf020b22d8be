/*
 * Takes the stored pattern out of its asterisks, has the shared search entry edit it, and wraps
 * the text again if it was accepted.
 */
#include "archive/browse/search_parameter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/browse/archive_search.h"
#include "platform/debug.h"
#include "kit/field_line.h"

int edit_search_parameter(char (&field)[30], std::string_view label, int size) {
  // The stored wrap comes off for editing.
  const std::string_view stored = field_text(field, sizeof field);
  // "*ABC*" gives "ABC"; fewer than two characters cannot hold both asterisks and are edited as
  // empty.
  const std::string_view inner = stored.size() < 2 ? std::string_view {} : stored.substr(1, stored.size() - 2);

  host::debug_printf("search parameter - %.*s", static_cast<int>(label.size()), label.data());
  const int result = run_search_entry({label, inner, std::max(0, size - 2), {}, true});
  if (result == kEntryOk) {
    const std::string_view text = field_line_value();
    std::memset(field, 0, sizeof field);
    // 27 characters, two asterisks and the NUL fill the 30 bytes exactly. An accepted empty text
    // becomes "**", which matches everything.
    std::snprintf(field, sizeof field, "*%.*s*", static_cast<int>(std::min<std::size_t>(text.size(), 27)),
                  text.data());
  }
  return result;
}
