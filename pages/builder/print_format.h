// The print formats of a study's texts: each text record (and THERMO record)
// names a small printf-style format through which its text or value is printed.
// Study files come from outside, so a format is never handed to printf as it
// stands: it is parsed first and may hold literal text, "%%" and at most one
// conversion with flags and a width and precision of at most two digits each. A
// text format converts with s; a value format with d i u x X f e E g G, or t (T)
// for minutes and seconds. Anything else (%n, '*', length modifiers, a second
// conversion, one of the wrong kind) refuses the format, and the text is left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/printf_directive.h"

enum class PrintKind { kText, kValue };

// Printed texts are cut to this many characters.
inline constexpr std::size_t kPrintedTextLimit = 143;

struct PrintFormat {
  std::string before;               // literal text before the conversion ("%%" as '%')
  std::string after;                // and after it
  char conversion = 0;              // 0: the format holds none
  host::PrintfDirective directive;  // its flags, width and precision
};

// Parses a format of the kind; null when it is sound, else why it is refused.
const char* parse_print_format(std::string_view format, PrintKind kind, PrintFormat& out);
inline const char* print_format_fault(std::string_view format, PrintKind kind) {
  PrintFormat f;
  return parse_print_format(format, kind, f);
}

// The text printed through a text format, cut to 143 characters; false when the
// format is refused (`out` then empty).
bool print_text(std::string_view format, std::string_view text, std::string& out);

// The value printed through a value format, cut to 143 characters; false when the
// format is refused. Integer conversions print the value truncated toward zero
// and held to the conversion's 32-bit range (NaN as 0). t and T print minutes and
// seconds: "02:05" for 125, " 2:05" at width 1, "2:05" at width 2, "12:34" for
// 754; from 100 minutes on, and for negative values, the digits are asterisks.
bool print_value(std::string_view format, double value, std::string& out);
