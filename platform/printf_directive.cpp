/*
 * Reads the flags, width and precision of a directive into a PrintfDirective, then builds a fresh
 * directive from those pieces for snprintf. A caller parses first, takes the conversion character
 * at the index left behind, and calls the print function for its value's type. The numeric print
 * functions refuse a conversion of another type with an empty string, and the text one supplies
 * 's' itself. No state is kept between calls.
 */
#include "platform/printf_directive.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

constexpr std::string_view kFlags = "-+ #0";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// At most two digits at `i`; -1 for none, -2 for three or more.
int two_digits(std::string_view s, std::size_t& i) {
  // "12" gives 12 with `i` past both digits. In "123" the third digit returns -2 before it is
  // added, so `n` stays below 100 and cannot overflow.
  int n = 0, count = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (++count > 2) return -2;
    n = n * 10 + (s[i++] - '0');
  }
  return count == 0 ? -1 : n;
}

// Flags "-#0", width 8 and precision 3 become "%-#08.3llx" for 'x' with length "ll", but "%-8.3s"
// for 's'. `length` has to agree with the argument type that formatted() passes on.
std::string directive_text(const PrintfDirective& d, std::string_view length, char conversion) {
  const std::string_view alternate = "xXfeEgG";
  std::string text = "%";
  for (char flag : d.flags) {
    if (flag == '#' && alternate.find(conversion) == std::string_view::npos) continue;
    if (flag == '0' && conversion == 's') continue;
    text += flag;
  }
  if (d.width >= 0) text += std::to_string(d.width);
  if (d.precision == 0) text += '.';
  else if (d.precision > 0) text += "." + std::to_string(d.precision);
  text += length;
  text += conversion;
  return text;
}

// `T` must be the type the directive names, because snprintf's variadic arguments are not
// converted to fit it. The extra byte in the buffer is for the closing NUL.
template <class T>
std::string formatted(const std::string& directive, T value, std::size_t limit) {
  std::string out(limit + 1, '\0');
  // The directive is built from parsed flags and digits only, never from file text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(out.data(), out.size(), directive.c_str(), value);
#pragma GCC diagnostic pop
  if (n < 0) return {};
  // snprintf returns the uncut length: 123456789 with a limit of 5 gives n = 9, and the result is
  // "12345". A shorter result loses the unused NULs here.
  out.resize(std::min(static_cast<std::size_t>(n), limit));
  return out;
}

bool one_of(char c, std::string_view set) { return c != 0 && set.find(c) != std::string_view::npos; }

}  // namespace

// After a refusal `out` is only partly filled and may hold -2, so it must not be printed with.
const char* parse_printf_directive(std::string_view s, std::size_t& i, PrintfDirective& out) {
  out = PrintfDirective {};
  while (i < s.size() && kFlags.find(s[i]) != std::string_view::npos) out.flags += s[i++];
  if (i < s.size() && s[i] == '*') return "a width or precision taken from the arguments";
  // The flag loop has already taken a leading zero: "08.3f" gives flag '0', width 8 and precision
  // 3, with `i` left at 'f'.
  out.width = two_digits(s, i);
  if (out.width == -2) return "a width of more than two digits";
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] == '*') return "a width or precision taken from the arguments";
    out.precision = two_digits(s, i);
    if (out.precision == -2) return "a precision of more than two digits";
    if (out.precision == -1) out.precision = 0;
  }
  return nullptr;
}

std::string printf_directive_text(const PrintfDirective& d, char conversion) { return directive_text(d, "", conversion); }

std::string printf_signed(const PrintfDirective& d, char conversion, long long value, std::size_t limit) {
  if (!one_of(conversion, "di")) return {};
  return formatted(directive_text(d, "ll", conversion), value, limit);
}

std::string printf_unsigned(const PrintfDirective& d, char conversion, unsigned long long value, std::size_t limit) {
  if (!one_of(conversion, "uxX")) return {};
  return formatted(directive_text(d, "ll", conversion), value, limit);
}

std::string printf_real(const PrintfDirective& d, char conversion, double value, std::size_t limit) {
  if (!one_of(conversion, "feEgG")) return {};
  return formatted(directive_text(d, "", conversion), value, limit);
}

std::string printf_text(const PrintfDirective& d, std::string_view text, std::size_t limit) {
  // The copy also supplies the closing NUL that a string_view need not have.
  const std::string argument(text);  // up to its first NUL, as a C string
  return formatted(directive_text(d, "", 's'), argument.c_str(), limit);
}

}  // namespace host
