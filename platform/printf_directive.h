// A printf directive taken from file text (a study's print format, an export
// template's loop value). Such text never reaches printf as it stands: flags of
// "-+ #0", a width and a precision of at most two digits each are read from it,
// and the directive handed to snprintf is built again from those pieces with a
// conversion that matches the value's type. '*', length modifiers and %n cannot
// get through, and two-digit widths keep every result short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

struct PrintfDirective {
  std::string flags;   // of "-+ #0", as written
  int width = -1;      // -1: none
  int precision = -1;  // -1: none; a lone '.' is 0
};

// Reads flags, width and precision from text[at] on (just after the '%'), up to
// the first character that is none of them, where `at` is left. Null when they
// are sound, else why the directive is refused.
const char* parse_printf_directive(std::string_view text, std::size_t& at, PrintfDirective& out);

// The directive as snprintf takes it, "%" to `conversion`. The flags printf leaves
// undefined for the conversion ('#' but for x X f e E g G, '0' for s) are left out;
// a precision of 0 is written as a lone '.'.
std::string printf_directive_text(const PrintfDirective& d, char conversion);

// One value printed through the directive, cut to `limit` characters. The
// conversion must take the value's type (d i; u x X; f e E g G; s), else nothing
// is printed.
std::string printf_signed(const PrintfDirective& d, char conversion, long long value, std::size_t limit);
std::string printf_unsigned(const PrintfDirective& d, char conversion, unsigned long long value, std::size_t limit);
std::string printf_real(const PrintfDirective& d, char conversion, double value, std::size_t limit);
std::string printf_text(const PrintfDirective& d, std::string_view text, std::size_t limit);

}  // namespace host
