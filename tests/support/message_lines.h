// Whether the message box shows a text without cutting a word in two. The box
// ends a line after 40 characters wherever that falls, so the program's own texts
// carry carriage returns where their lines should end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/message_box.h"

namespace q7test {

inline testing::AssertionResult breaks_at_words(std::string_view text) {
  const auto dropped = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u > 127;
  };
  const auto ends = [&](std::size_t at) { return at >= text.size() || text[at] == '\0'; };
  char shown[5][41];
  const int shown_count = split_message_lines(text, shown);
  std::size_t at = 0;
  int count = 0;
  // The box's own walk, noting where a line ended only because it was full.
  while (count < 5 && !ends(at)) {
    std::string line;
    while (!ends(at) && text[at] != '\r' && line.size() < 40) {
      const char c = text[at++];
      if (!dropped(c)) line += c;
    }
    if (line != shown[count])
      return testing::AssertionFailure() << "line " << count << " is \"" << shown[count] << "\", not \"" << line << "\"";
    const bool full = line.size() == 40 && !ends(at) && !dropped(text[at]);
    while (!ends(at) && dropped(text[at])) ++at;
    if (full && !ends(at) && line.back() != ' ' && text[at] != ' ')
      return testing::AssertionFailure() << "a word is cut between \"" << line << "\" and \"" << text.substr(at, 12)
                                         << "\"";
    ++count;
  }
  if (count != shown_count) return testing::AssertionFailure() << count << " lines, the box shows " << shown_count;
  if (!ends(at)) return testing::AssertionFailure() << "\"" << text.substr(at) << "\" is beyond the fifth line";
  return testing::AssertionSuccess();
}

}  // namespace q7test
