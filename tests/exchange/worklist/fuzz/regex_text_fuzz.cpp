// Any text against the configuration parser's own patterns: a match must lie
// within the text and its groups within the match, and substitution into a small
// buffer must stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/worklist/regex.h"

namespace {

const char* const kPatterns[] = {
    "^[ \t]*\\([^ \t]+\\)[ \t]*",
    "\\([^ \t=]+\\)[ \t]*=[ \t]*\\([^ \t]\\)",
    "\"\\([^\"]*\\)\"",
    "\\([^ \t>]+\\)",
    "^[0-9]$",
    "^[0-9]+$",
    "[0-9]+",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL by c_str
  const char* const begin = text.c_str();
  const char* const end = begin + std::strlen(begin);
  for (const char* pattern : kPatterns) {
    if (compile_regex(pattern) != nullptr) std::abort();
    if (!re_exec(begin)) continue;
    const char* whole = get_regex_group_start(0);
    if (!whole || whole < begin || whole + get_regex_group_length(0) > end) std::abort();
    for (int n = 1; n < kRegexGroupCount; ++n) {
      const char* g = get_regex_group_start(n);
      if (g && (g < whole || g + get_regex_group_length(n) > whole + get_regex_group_length(0))) std::abort();
    }
    char out[8];
    std::memset(out, 0x55, sizeof out);
    const int done = substitute_regex_match("\\1&\\2", out, 6);
    if (std::strlen(out) > 5 || out[6] != 0x55 || (done == 0 && out[0] != '\0')) std::abort();
  }
  return 0;
}
