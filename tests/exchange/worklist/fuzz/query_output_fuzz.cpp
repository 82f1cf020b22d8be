// Any bytes as the query program's output, in pieces of any size: the rows the
// screen shows keep their width and count and hold no control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/worklist/worklist_import.h"

namespace {

void check_row(const std::string& row) {
  if (row.size() > 80) __builtin_trap();
  for (char c : row)
    if (static_cast<unsigned char>(c) < 32 || c == 127) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte cuts the rest into pieces, as a pipe may.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  QueryOutputRows rows(30);
  std::size_t ended = 0;
  std::string shown;  // the characters of the rows that are no blank
  const auto keep = [&shown](const std::string& row) {
    for (char c : row)
      if (c != ' ') shown.push_back(c);
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    for (const std::string& row : rows.take(text.substr(at, piece))) {
      check_row(row);
      keep(row);
      ++ended;
    }
    if (rows.ended().size() > 30) __builtin_trap();
    check_row(rows.current());
  }
  if (ended > text.size()) __builtin_trap();
  // Breaking rows between words drops blanks only: every other character the
  // program printed is shown, in order.
  keep(rows.current());
  std::string printed;
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32 && c != 127) printed.push_back(c);
  if (shown != printed) __builtin_trap();
  return 0;
}
