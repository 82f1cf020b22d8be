/*
 * Splits "name = value" text into numbered lines and converts single values between their written
 * form and bytes or numbers. parse_lines leaves each value as raw text; unquote, parse_number and
 * parse_numbers then decode it, and quote is the inverse of unquote. No state is kept between
 * calls. Bad input comes back as false with an error text, or as an empty optional.
 */
#include "tools/q7gen/text_format.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace q7gen {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_lines(std::string_view text, std::vector<Line>& out, std::string& error) {
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits, so a value may hold more of them, and '#' starts a comment only at the
    // front of a line: title = "A=B #1" keeps its whole value.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = "line " + std::to_string(number) + ": expected name = value";
      return false;
    }
    Line l;
    l.number = number;
    l.key = std::string(trim(line.substr(0, eq)));
    l.value = std::string(trim(line.substr(eq + 1)));
    if (l.key.empty()) {
      error = "line " + std::to_string(number) + ": missing name";
      return false;
    }
    // Lines are appended, so those before a malformed one stay in out when the call fails.
    out.push_back(std::move(l));
  }
  return true;
}

std::string quote(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u >= 0x7F) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::optional<std::string> unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A body ending in a lone backslash is refused: in "abc\" the last quote was escaped, so the
    // text never closed.
    if (++i >= value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Both digits must lie inside the body, so "\x4" is refused rather than read past its end.
        if (i + 2 >= value.size()) return std::nullopt;
        const int hi = hex_digit(value[i + 1]);
        const int lo = hex_digit(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<long long> parse_number(std::string_view value) {
  std::string s(trim(value));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(s.c_str(), &end, 0);
  // errno catches a value beyond long long; the end check refuses trailing characters, so "12a" is
  // no number.
  if (errno != 0 || !end || *end != '\0') return std::nullopt;
  return n;
}

std::optional<std::vector<long long>> parse_numbers(std::string_view value) {
  std::vector<long long> out;
  std::string s(value);
  const char* p = s.c_str();
  while (*p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    auto n = parse_number(std::string_view(start, static_cast<size_t>(p - start)));
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::string_view field_text(const char* field, std::size_t width) {
  // Scanning from the end keeps inner NULs: "AB\0C\0\0" at width 6 gives 4 bytes. The view points
  // into field and lasts only as long.
  std::size_t n = width;
  while (n > 0 && field[n - 1] == '\0') --n;
  return {field, n};
}

}  // namespace q7gen
