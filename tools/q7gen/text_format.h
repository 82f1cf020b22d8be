// The readable text q7gen writes binary files from and dumps them back to:
// "name = value" lines, '#' comments, quoted texts with C escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q7gen {

struct Line {
  int number = 0;  // 1-based line in the source
  std::string key;
  std::string value;  // raw text after '=', blanks trimmed
};

// Parses "key = value" lines; blank lines and '#' comments are skipped.
// Returns false and sets `error` ("line 3: ...") on a malformed line.
bool parse_lines(std::string_view text, std::vector<Line>& out, std::string& error);

// A quoted text: "..." with \\, \", \n, \r, \t and \xNN escapes.
std::string quote(std::string_view bytes);
std::optional<std::string> unquote(std::string_view value);

// A whole number in decimal or 0x hex, with an optional sign.
std::optional<long long> parse_number(std::string_view value);
// Several numbers separated by blanks.
std::optional<std::vector<long long>> parse_numbers(std::string_view value);

// The bytes of a fixed text field up to its last non-NUL byte, so that a dump
// keeps whatever followed the terminator and writes back the same bytes.
std::string_view field_text(const char* field, std::size_t width);

}  // namespace q7gen
