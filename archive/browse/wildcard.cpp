/*
 * Matches a text against a pattern from left to right without backtracking: characters before the
 * first asterisk are tied to the text's start, and a last segment after an asterisk to its end.
 */
#include "archive/browse/wildcard.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same(char text, char pattern) { return pattern == '?' || upper(text) == upper(pattern); }

bool segment_at(std::string_view text, std::size_t at, std::string_view segment) {
  // Callers keep at within the text, so this subtraction cannot wrap around.
  if (text.size() - at < segment.size()) return false;
  for (std::size_t i = 0; i < segment.size(); ++i)
    if (!same(text[at + i], segment[i])) return false;
  return true;
}

}  // namespace

bool wildcard_match(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  std::size_t p = 0;
  while (t < text.size() && p < pattern.size()) {
    const char c = pattern[p];
    if (c != '*') {
      if (!same(text[t], c)) return false;
      ++t;
      ++p;
      continue;
    }
    if (p + 1 == pattern.size()) return true;
    const std::size_t begin = p + 1;
    std::size_t end = pattern.find('*', begin);
    if (end == std::string_view::npos) end = pattern.size();
    if (end == begin) {  // "**": the second '*' does the work
      ++p;
      continue;
    }
    const std::string_view segment = pattern.substr(begin, end - begin);
    if (end == pattern.size()) {
      // The last segment must end the text; it may occur earlier as well ("ABCABC", "*ABC").
      if (text.size() - t < segment.size()) return false;
      return segment_at(text, text.size() - segment.size(), segment);
    }
    // The first occurrence is enough, as it leaves the most text for later segments. For "ABCD"
    // and "*B*D", B is found at 1, t becomes 2, and D then ends the text.
    std::size_t at = t;
    while (at + segment.size() <= text.size() && !segment_at(text, at, segment)) ++at;
    if (at + segment.size() > text.size()) return false;
    t = at + segment.size();
    p = end;
  }
  if (t < text.size()) return true;  // the pattern ran out first: a prefix match
  // "AB*" matches "AB", while "ABC" does not.
  for (; p < pattern.size(); ++p)
    if (pattern[p] != '*') return false;
  return true;
}
