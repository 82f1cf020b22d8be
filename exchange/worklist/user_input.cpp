/*
 * Asks the operator for one input of a query button, repeating the question while a required
 * answer is too short.
 */
#include "exchange/worklist/user_input.h"

#include "exchange/worklist/record_pager.h"
#include "kit/field_line.h"

namespace {

constexpr const char* kRequiredText = "C:\\PROGRAMS\\required.txt";
constexpr std::size_t kRequiredMin = 3;
constexpr std::size_t kRefusedMax = 127;

}  // namespace

int edit_user_input(std::string& text, std::string_view prompt, int maxlength, std::string_view refused) {
  if (run_search_entry({prompt, text, maxlength, refused}) != kEntryOk) return 1;
  text = std::string(field_line_value());
  return 0;
}

int ask_user_input(const ImportUserInput& input, std::string& value) {
  value = input.default_value.substr(0, kImportPromptMax);
  if (input.prompt.empty()) return 0;
  // Cut to 126 characters so that the added double quote still fits within kRefusedMax.
  std::string refused = input.disallow.substr(0, kRefusedMax - 1) + "\"";
  for (;;) {
    std::string text = value;
    if (edit_user_input(text, input.prompt, input.maxlength, refused) != 0) return 1;
    value = text.substr(0, kImportPromptMax);
    if (!input.required || value.size() >= kRequiredMin) return 0;
    // The next round starts from the short answer, not from the default.
    show_record_file(kRequiredText);
  }
}
