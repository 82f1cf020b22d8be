// Short patterns against short texts: compiling either succeeds or names an
// error, and a match never reads or reports outside its text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/worklist/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the pattern ends: up to 64 bytes of pattern, up to
  // 32 of text.
  const std::size_t split = std::min<std::size_t>(data[0] % 65, size - 1);
  const std::string pattern(reinterpret_cast<const char*>(data + 1), split);
  const std::string text(reinterpret_cast<const char*>(data + 1 + split),
                         std::min<std::size_t>(size - 1 - split, 32));
  if (compile_regex(pattern.c_str()) != nullptr) {
    if (re_exec(text.c_str()) != 0) std::abort();  // a failed compile leaves nothing
    return 0;
  }
  const char* const begin = text.c_str();
  if (!re_exec(begin)) return 0;
  const char* whole = get_regex_group_start(0);
  if (!whole || whole < begin || whole + get_regex_group_length(0) > begin + std::strlen(begin)) std::abort();
  char out[16];
  substitute_regex_match("&\\1\\9x", out, sizeof out);
  if (std::strlen(out) >= sizeof out) std::abort();
  return 0;
}
