// libFuzzer target: the values put into a viewer command line (a patient number,
// a folder, an Export Code, an output name) come from settings and pages. Split
// as /bin/sh splits words, "V %1 %2 %3 %4" always gives V and the four values
// whole, whatever they hold: no value ends a word, a quote or a command.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/page_exports/outside_command.h"

namespace {

// The shell's word splitting for what a quoted line may hold: blanks between
// words, '...' quoting, and nothing else special (any other metacharacter
// outside quotes fails the check).
std::optional<std::vector<std::string>> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return std::nullopt;
      word += line.substr(i + 1, end - i - 1);
      i = end;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\'') {
      word += '\'';
      ++i;
      in_word = true;
    } else if (std::string_view("\"$`;&|<>()*?[]#~=%\\\n\t").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> values(4);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (++k == values.size()) break;
      continue;
    }
    values[k] += static_cast<char>(data[i]);
  }
  const auto words = shell_words(expand_viewer_command("V %1 %2 %3 %4", values));
  if (!words || words->size() != 5 || (*words)[0] != "V") __builtin_trap();
  for (std::size_t i = 0; i < 4; ++i)
    if ((*words)[i + 1] != values[i]) __builtin_trap();
  return 0;
}
