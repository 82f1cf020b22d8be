// libFuzzer target: any bytes are the mail sender's output in c:\smtp\out. The
// layout fits the console: at most lines 5 to 24, 80 printable characters each.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/page_exports/page_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = mail_results_layout(std::string_view(reinterpret_cast<const char*>(data), size));
  if (lines.size() > static_cast<std::size_t>(kMailResultsLastLine - kMailResultsFirstLine + 1)) __builtin_trap();
  for (const std::string& line : lines) {
    if (line.size() > 80) __builtin_trap();
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
  return 0;
}
