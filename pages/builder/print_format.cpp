/*
 * Turns a study's printf-style format and one text or number into a short finished string. A
 * format is first split into literal text before, one optional conversion and literal text after;
 * print_text and print_value both start with that split and return false when it reports a fault.
 * The conversion is then printed on its own from its parsed directive, so the format string itself
 * never drives the printing. The three pieces are joined and cut last, and no state is kept
 * between calls.
 */
#include "pages/builder/print_format.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr std::string_view kTextConversions = "s";
constexpr std::string_view kValueConversions = "diuxXfeEgGtT";
constexpr std::string_view kLengthModifiers = "hlLqjzZt";
// Widths and precisions of two digits keep every result short, but a huge %f
// still runs long: it is cut here first, then to the printed limit.
constexpr std::size_t kConvertedLimit = 511;

// The conversion at format[i] (just after its '%'), into `out`; null or a fault.
const char* parse_conversion(std::string_view s, std::size_t& i, PrintKind kind, PrintFormat& out) {
  if (const char* fault = host::parse_printf_directive(s, i, out.directive)) return fault;
  if (i >= s.size()) return "a conversion left unfinished";
  const char c = s[i++];
  if (c == 'n') return "%n writes to memory";
  const std::string_view allowed = kind == PrintKind::kText ? kTextConversions : kValueConversions;
  // Looked up before the length modifiers because t is in both lists: a value format takes it as
  // minutes and seconds, a text format refuses it as a modifier.
  if (allowed.find(c) != std::string_view::npos) {
    out.conversion = c;
    return nullptr;
  }
  if (kLengthModifiers.find(c) != std::string_view::npos) return "a length modifier";
  return kind == PrintKind::kText ? "a conversion that does not print a text" : "a conversion that does not print a value";
}

std::string cut(std::string s) {
  if (s.size() > kPrintedTextLimit) s.resize(kPrintedTextLimit);
  return s;
}

// The value truncated toward zero, held to [low, high]; NaN gives 0.
long long held_integer(double value, long long low, long long high) {
  // NaN compares false with both limits below and would reach the integer cast, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  // The limits are compared as doubles before the cast, so a huge or infinite value never reaches
  // it; -3.7 becomes -3.
  if (t <= static_cast<double>(low)) return low;
  if (t >= static_cast<double>(high)) return high;
  return static_cast<long long>(t);
}

// Minutes and seconds: the minutes' tens digit depends on the width, as the
// instrument's readouts print them.
std::string minutes_seconds(const PrintFormat& f, double value) {
  // Negative times and 100 minutes or more have no readable form.
  const bool out_of_range = !(value >= 0.0) || value >= 6000.0;
  const long long whole = out_of_range ? 0 : static_cast<long long>(std::trunc(value));
  const long long m = whole / 60;
  std::string out;
  if (!out_of_range && m >= 10) {
    out += static_cast<char>('0' + m / 10);
    out += static_cast<char>('0' + m % 10);
  } else {
    const char digit = out_of_range ? '*' : static_cast<char>('0' + m);
    // Below ten minutes, 125 gives " 2:05" at width 1, "2:05" at width 2 and "02:05" otherwise.
    // Out-of-range times follow the same widths with asterisks.
    if (f.directive.width == 1) out += ' ';
    else if (f.directive.width != 2) out += out_of_range ? '*' : '0';
    out += digit;
  }
  out += ':';
  if (out_of_range) {
    out += "**";
  } else {
    const long long s = whole % 60;
    out += static_cast<char>('0' + s / 10);
    out += static_cast<char>('0' + s % 10);
  }
  return out;
}

}  // namespace

const char* parse_print_format(std::string_view s, PrintKind kind, PrintFormat& out) {
  out = PrintFormat {};
  std::string* literal = &out.before;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '%') {
      *literal += s[i++];
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '%') {
      *literal += '%';
      ++i;
      continue;
    }
    if (out.conversion != 0) return "a second conversion";
    if (const char* fault = parse_conversion(s, i, kind, out)) {
      out = PrintFormat {};
      return fault;
    }
    // Literal text from here on goes after the conversion: "%d%%" leaves before empty and puts "%"
    // in after.
    literal = &out.after;
  }
  return nullptr;
}

bool print_text(std::string_view format, std::string_view text, std::string& out) {
  out.clear();
  PrintFormat f;
  if (parse_print_format(format, PrintKind::kText, f)) return false;
  // Without a conversion the whole format is in before, and the text argument is not printed.
  if (f.conversion == 0) {
    out = cut(f.before);
    return true;
  }
  out = cut(f.before + host::printf_text(f.directive, text, kConvertedLimit) + f.after);
  return true;
}

bool print_value(std::string_view format, double value, std::string& out) {
  out.clear();
  PrintFormat f;
  if (parse_print_format(format, PrintKind::kValue, f)) return false;
  std::string converted;
  const host::PrintfDirective& d = f.directive;
  switch (f.conversion) {
    case 0: break;
    case 't':
    case 'T': converted = minutes_seconds(f, value); break;
    case 'd':
    case 'i':
      converted = host::printf_signed(d, f.conversion, held_integer(value, INT32_MIN, INT32_MAX), kConvertedLimit);
      break;
    case 'u':
    case 'x':
    case 'X':
      // The low limit of 0 makes a negative value print as 0 instead of wrapping to a large
      // unsigned number.
      converted = host::printf_unsigned(d, f.conversion, static_cast<unsigned long long>(held_integer(value, 0, UINT32_MAX)),
                                        kConvertedLimit);
      break;
    // The parser lets only f, e, E, g and G get this far.
    default: converted = host::printf_real(d, f.conversion, value, kConvertedLimit); break;
  }
  out = cut(f.before + converted + f.after);
  return true;
}
