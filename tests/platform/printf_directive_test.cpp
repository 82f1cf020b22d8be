/*
 * Checks the path of one printf directive from its text to its output. The parser reads flags,
 * width and precision and stops at the conversion letter, which callers hand over separately. The
 * formatting tests feed parsed directives to the functions for signed, unsigned, real and text
 * values, which take a limit on the result's length. Conversions that do not suit the kind of
 * value give an empty string in these tables.
 */
#include "platform/printf_directive.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

struct ParseCase {
  std::string_view text;  // what follows the '%'
  const char* fault;      // nullptr: sound
  std::size_t stop;       // where reading stopped
  std::string_view flags;
  // -1 means that none was given. For the precision this differs from 0, which a lone dot gives.
  int width;
  int precision;
};

TEST(PrintfDirective, ParsesFlagsWidthAndPrecisionOnly) {
  // In 005.2f the two zeros are flags, 5 is the width and 2 the precision, and reading stops at
  // index 5, on the f. Flags keep their order and repeats. Two digits are the most a width or
  // precision may have, so 99.99f is read and 123d is refused.
  const ParseCase cases[] = {
      {"d", nullptr, 0, "", -1, -1},
      {"-+ #0s", nullptr, 5, "-+ #0", -1, -1},
      {"005.2f", nullptr, 5, "00", 5, 2},  // leading zeros are flags
      {"99.99f", nullptr, 5, "", 99, 99},
      {".f", nullptr, 1, "", -1, 0},
      {".", nullptr, 1, "", -1, 0},
      {"7", nullptr, 1, "", 7, -1},
      {"", nullptr, 0, "", -1, -1},
      {"5ld", nullptr, 1, "", 5, -1},  // the length modifier is the caller's to refuse
      {"n", nullptr, 0, "", -1, -1},
      {"*d", "a width or precision taken from the arguments", 0, "", -1, -1},
      {"5.*f", "a width or precision taken from the arguments", 0, "", -1, -1},
      {"123d", "a width of more than two digits", 0, "", -1, -1},
      {"1.123f", "a precision of more than two digits", 0, "", -1, -1},
  };
  for (const ParseCase& c : cases) {
    host::PrintfDirective d;
    std::size_t at = 0;
    const char* fault = host::parse_printf_directive(c.text, at, d);
    if (c.fault) {
      EXPECT_STREQ(fault, c.fault) << c.text;
      // After a fault neither the position nor the fields are compared, so the remaining columns
      // of such a row have no effect.
      continue;
    }
    EXPECT_EQ(fault, nullptr) << c.text;
    EXPECT_EQ(at, c.stop) << c.text;
    EXPECT_EQ(d.flags, c.flags) << c.text;
    EXPECT_EQ(d.width, c.width) << c.text;
    EXPECT_EQ(d.precision, c.precision) << c.text;
  }
}

struct FormatCase {
  std::string_view text;  // flags, width, precision
  char conversion;
  std::string expected;   // from each kind of value below
};

// Takes a directive without its conversion letter and expects the parser to use up all of it. It
// checks with EXPECT because a fatal ASSERT can only be used in a function returning void.
host::PrintfDirective parsed(std::string_view text) {
  host::PrintfDirective d;
  std::size_t at = 0;
  EXPECT_EQ(host::parse_printf_directive(text, at, d), nullptr) << text;
  EXPECT_EQ(at, text.size()) << text;
  return d;
}

TEST(PrintfDirective, DirectiveTextDropsFlagsPrintfLeavesUndefined) {
  // The # is dropped for i, d and u, and 0 for s, since C leaves those pairs undefined. The text
  // is rebuilt from the parsed values: .07 comes out as .7, and .0 as a bare dot, which means the
  // same.
  const FormatCase cases[] = {
      {"#5", 'i', "%5i"},      {"#5", 'd', "%5d"},      {"#5", 'u', "%5u"},  {"#5", 'x', "%#5x"},
      {"#5", 'X', "%#5X"},     {"#5", 'f', "%#5f"},     {"#5", 'G', "%#5G"}, {"#05", 's', "%5s"},
      {"-+ 0", 'f', "%-+ 0f"}, {".", 'i', "%.i"},       {".0", 'f', "%.f"},  {"05.07", 'f', "%05.7f"},
      {"", 's', "%s"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(host::printf_directive_text(parsed(c.text), c.conversion), c.expected) << c.text << c.conversion;
}

TEST(PrintfDirective, SignedValues) {
  // Width counts the sign and precision only digits, yet both +05 and .4 give -0042: five
  // characters in one, four digits in the other. The x and f rows are empty because the value is
  // signed.
  const FormatCase cases[] = {
      {"", 'd', "-42"},   {"5", 'i', "  -42"}, {"-5", 'd', "-42  "}, {"+05", 'd', "-0042"},
      {"#3", 'i', "-42"}, {".4", 'd', "-0042"}, {"", 'x', ""},       {"", 'f', ""},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(host::printf_signed(parsed(c.text), c.conversion, -42, 100), c.expected) << c.text << c.conversion;
  // Beyond 32 bits: the value is printed whole, not through an int.
  EXPECT_EQ(host::printf_signed(parsed(""), 'd', 4294967296LL, 100), "4294967296");
}

TEST(PrintfDirective, UnsignedValues) {
  // The value is the largest in 32 bits, eight hex digits, so a width of 12 adds four blanks.
  const FormatCase cases[] = {
      {"", 'u', "4294967295"}, {"#", 'x', "0xffffffff"}, {"12", 'X', "    FFFFFFFF"}, {"", 'd', ""}, {"", 's', ""},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(host::printf_unsigned(parsed(c.text), c.conversion, 4294967295ULL, 100), c.expected)
        << c.text << c.conversion;
}

TEST(PrintfDirective, RealValues) {
  // With no decimals 2.5 lies halfway and goes to the even 2; # keeps the point that would
  // otherwise vanish.
  const FormatCase cases[] = {
      {"", 'f', "2.500000"}, {".1", 'f', "2.5"}, {"08.2", 'f', "00002.50"}, {".", 'f', "2"},
      {"#.", 'f', "2."},     {".2", 'e', "2.50e+00"}, {"", 'G', "2.5"},     {"", 'i', ""},
      {"", 'x', ""},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(host::printf_real(parsed(c.text), c.conversion, 2.5, 100), c.expected) << c.text << c.conversion;
}

TEST(PrintfDirective, Texts) {
  // A precision cuts the text, so .1 leaves only a. The 0 flag is dropped for s, so 05 pads with
  // blanks.
  const FormatCase cases[] = {
      {"", 's', "ab"}, {"5", 's', "   ab"}, {"-5", 's', "ab   "}, {"05", 's', "   ab"}, {".1", 's', "a"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(host::printf_text(parsed(c.text), "ab", 100), c.expected) << c.text;
  // A text is a C string to printf: it ends at its first NUL.
  EXPECT_EQ(host::printf_text(parsed(""), std::string_view("a\0b", 3), 100), "a");
}

TEST(PrintfDirective, ResultsAreCutToTheLimit) {
  // The widest real: 309 digits before the point and 99 after.
  const std::string widest = host::printf_real(parsed("99.99"), 'f', 1e308, 1000);
  // 309 digits, the point and 99 decimals make 409. It must hold before the cut result is compared
  // with a prefix of this text.
  ASSERT_EQ(widest.size(), 409u);
  EXPECT_EQ(host::printf_real(parsed("99.99"), 'f', 1e308, 127), widest.substr(0, 127));
  // The whole result would be 98 blanks and then the 7, so the first ten characters are all blank.
  EXPECT_EQ(host::printf_signed(parsed("99"), 'd', 7, 10), std::string(10, ' '));
  EXPECT_EQ(host::printf_text(parsed(""), "abcdef", 3), "abc");
  EXPECT_EQ(host::printf_text(parsed(""), "abc", 0), "");
}

}  // namespace
