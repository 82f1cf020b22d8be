/*
 * Checks the option text by cutting accepted pieces off the front of a view: page digit, one whole
 * threshold chart, then the quoted name. Text that differs by even one extra blank fails.
 */
#include "tools/standins/daxomnu_text.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 9> kChart1 = {"1.25", "0.97", "0.96", "0.75", "0.74", "0.50", "0", "0", "0"};
constexpr std::array<std::string_view, 9> kChart2 = {"1.30", "0.90", "0.89", "0.70", "0.69", "0.40", "0", "0", "0"};

// Takes `word` and one blank from the front of `text`.
bool take(std::string_view& text, std::string_view word) {
  // The blank must follow at once, so "0" does not match the start of "0.97".
  if (text.substr(0, word.size()) != word || text.size() <= word.size() || text[word.size()] != ' ') return false;
  text.remove_prefix(word.size() + 1);
  return true;
}

bool take_thresholds(std::string_view& text, const std::array<std::string_view, 9>& chart) {
  // Works on a copy, so a chart that fails midway leaves text whole for the next chart.
  std::string_view rest = text;
  for (std::string_view t : chart)
    if (!take(rest, t)) return false;
  text = rest;
  return true;
}

}  // namespace

bool check_daxomnu_text(std::string_view text) {
  if (text.size() < 2 || text[0] < '1' || text[0] > '8' || text[1] != ' ') return false;
  text.remove_prefix(2);
  constexpr std::array<std::string_view, 9> kOff = {"0", "0", "0", "0", "0", "0", "0", "0", "0"};
  if (!take_thresholds(text, kChart1) && !take_thresholds(text, kChart2) && !take_thresholds(text, kOff))
    return false;
  // The size test stops a lone quote from counting as both opening and closing.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view name = text.substr(1, text.size() - 2);
  return name.size() <= 30 && name.find('"') == std::string_view::npos;
}
