// libFuzzer target: any bytes are a formula. The evaluator never reads outside the
// text, never recurses with the text's length, and its integer conversion takes
// whatever value it gives. The first byte picks how many formulas the input is
// split into (at NULs), so that assignments made by one are read by the next.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages/formula.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_formula_variables();
  if (size == 0) return 0;
  const bool split = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  while (true) {
    double value = 0.0;
    int assignment = 0;
    evaluate_formula(text, value, assignment);
    if (assignment != 0 && assignment != 1) __builtin_trap();
    static_cast<void>(formula_integer(value));
    const std::size_t nul = text.find('\0');
    if (!split || nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  set_named_variable(std::string_view(reinterpret_cast<const char*>(data), size > 12 ? 12 : size), 1.0,
                     std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
