// Any bytes as impbtns.dat: the parser must reach the end, return buttons within
// their limits and write only whole 80-byte warning records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/worklist/import_buttons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  if (!file || !errors) std::abort();
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  for (int n = 0; n <= static_cast<int>(size); ++n) {  // every button takes at least one byte
    auto button = parse_import_button(file, errors);
    if (!button) break;
    if (button->id < 1 || button->id > kImportButtonCount) std::abort();
    if (button->text.size() > kImportValueMax && button->text != "Query " + std::to_string(button->id)) std::abort();
    for (const auto& in : button->inputs) {
      if (!in) continue;
      if (in->prompt.size() > kImportPromptMax || in->disallow.size() > kImportValueMax ||
          in->default_value.size() > kImportValueMax || in->maxlength < 1 ||
          in->maxlength > static_cast<int>(kImportPromptMax))
        std::abort();
    }
    free_import_button(button);
  }
  if (std::fgetc(file) != EOF) std::abort();
  if (std::ftell(errors) % 80 != 0) std::abort();
  std::fclose(file);
  std::fclose(errors);
  return 0;
}
