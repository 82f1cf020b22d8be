/*
 * Breaks a full line at a blank and carries the unfinished word to the next row.
 */
#include "kit/word_wrap.h"

std::size_t word_break_at(std::string_view line, char next) {
  if (next == ' ') return line.size();
  return line.rfind(' ');
}

// With row "ab cd" and next 'e', at is 2: row becomes "ab" and the result is "cde".
std::string break_row_at_word(std::string& row, char next) {
  const std::size_t at = word_break_at(row, next);
  std::string rest;
  if (at != std::string_view::npos) {
    if (at < row.size()) rest = row.substr(at + 1);
    row.resize(at);
  }
  if (next != ' ') rest.push_back(next);
  return rest;
}
