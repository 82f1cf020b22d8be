#include "pages/builder/print_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view kFlags = "-+ #0";
constexpr std::string_view kTextConversions = "s";
constexpr std::string_view kValueConversions = "diuxXfeEgGtT";
constexpr std::string_view kLengthModifiers = "hlLqjzZt";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// At most two digits at `i`; -1 for none, -2 for three or more.
int two_digits(std::string_view s, std::size_t& i) {
  int n = 0, count = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (++count > 2) return -2;
    n = n * 10 + (s[i++] - '0');
  }
  return count == 0 ? -1 : n;
}

// The conversion at format[i] (just after its '%'), into `out`; null or a fault.
const char* parse_conversion(std::string_view s, std::size_t& i, PrintKind kind, PrintFormat& out) {
  while (i < s.size() && kFlags.find(s[i]) != std::string_view::npos) out.flags += s[i++];
  if (i < s.size() && s[i] == '*') return "a width or precision taken from the arguments";
  out.width = two_digits(s, i);
  if (out.width == -2) return "a width of more than two digits";
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] == '*') return "a width or precision taken from the arguments";
    out.precision = two_digits(s, i);
    if (out.precision == -2) return "a precision of more than two digits";
    if (out.precision == -1) out.precision = 0;
  }
  if (i >= s.size()) return "a conversion left unfinished";
  const char c = s[i++];
  if (c == 'n') return "%n writes to memory";
  const std::string_view allowed = kind == PrintKind::kText ? kTextConversions : kValueConversions;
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

// "%" flags width .precision, for snprintf, without the conversion letter. The
// flags that printf leaves undefined for a conversion ('#' but for x, X and the
// floating ones; '0' for a text) are dropped.
std::string spec_of(const PrintFormat& f) {
  const std::string_view alternate = "xXfeEgG";
  std::string spec = "%";
  for (char flag : f.flags) {
    if (flag == '#' && alternate.find(f.conversion) == std::string_view::npos) continue;
    if (flag == '0' && f.conversion == 's') continue;
    spec += flag;
  }
  if (f.width >= 0) spec += std::to_string(f.width);
  if (f.precision >= 0) spec += "." + std::to_string(f.precision);
  return spec;
}

// A double or integer through a spec checked above: widths and precisions of two
// digits keep every result short, but a huge %f still runs long; snprintf cuts it.
template <class T>
std::string formatted(const std::string& spec, T value) {
  char buf[512];
  // The spec is built from parsed pieces only, never from the study's bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buf, sizeof buf, spec.c_str(), value);
#pragma GCC diagnostic pop
  return buf;
}

// The value truncated toward zero, held to [low, high]; NaN gives 0.
long long held_integer(double value, long long low, long long high) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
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
    if (f.width == 1) out += ' ';
    else if (f.width != 2) out += out_of_range ? '*' : '0';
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
    literal = &out.after;
  }
  return nullptr;
}

bool print_text(std::string_view format, std::string_view text, std::string& out) {
  out.clear();
  PrintFormat f;
  if (parse_print_format(format, PrintKind::kText, f)) return false;
  if (f.conversion == 0) {
    out = cut(f.before);
    return true;
  }
  const std::string argument(text);
  out = cut(f.before + formatted(spec_of(f) + "s", argument.c_str()) + f.after);
  return true;
}

bool print_value(std::string_view format, double value, std::string& out) {
  out.clear();
  PrintFormat f;
  if (parse_print_format(format, PrintKind::kValue, f)) return false;
  std::string converted;
  const std::string spec = spec_of(f);
  switch (f.conversion) {
    case 0: break;
    case 't':
    case 'T': converted = minutes_seconds(f, value); break;
    case 'd':
    case 'i':
      converted = formatted(spec + "lld", held_integer(value, INT32_MIN, INT32_MAX));
      break;
    case 'u':
    case 'x':
    case 'X':
      converted = formatted(spec + "ll" + f.conversion,
                            static_cast<unsigned long long>(held_integer(value, 0, UINT32_MAX)));
      break;
    default: converted = formatted(spec + f.conversion, value); break;
  }
  out = cut(f.before + converted + f.after);
  return true;
}
