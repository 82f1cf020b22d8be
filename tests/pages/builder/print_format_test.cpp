// Print formats from study files: what prints, and what is refused before it can
// reach printf.
#include "pages/builder/print_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each case is one call: `value` printed through `format` must give exactly `printed`, padding
// included.
struct ValueCase {
  const char* format;
  double value;
  const char* printed;
};

TEST(PrintFormat, ValuesPrintAsTheirConversionSays) {
  // %t reads the value as seconds: 125 is 2 minutes 5 seconds. Minutes are padded with a zero
  // under %t, with a space under %1t and not at all under %2t. 5999 is the last value that fits,
  // since 6000 needs 100 minutes; beyond it, below zero or for NaN, stars fill the same width.
  // Integer conversions drop the fraction and clamp to the type's range, so 1e12 gives 2147483647
  // and -1 under %u gives 0.
  const ValueCase cases[] = {
      {"%5.1f", 3.14159, "  3.1"},
      {"%4.2f", 110.0 / 120.0, "0.92"},
      {"%t", 125, "02:05"},
      {"%1t", 125, " 2:05"},
      {"%2t", 125, "2:05"},
      {"%t", 754, "12:34"},
      {"%t", 6000, "**:**"},
      {"%1t", 6000, " *:**"},
      {"%2t", 6000, "*:**"},
      {"%T", 59.9, "00:59"},
      {"%02t", 125, "2:05"},
      {"%t", 5999, "99:59"},
      {"%t", -30, "**:**"},
      {"%t", std::nan(""), "**:**"},
      {"walk %t min", 600, "walk 10:00 min"},
      {"%d", 3.7, "3"},
      {"%d", -3.7, "-3"},
      {"%4i", 12, "  12"},
      {"%-4d|", 12, "12  |"},
      {"%+d", 5, "+5"},
      {"%x", 255.9, "ff"},
      {"%#X", 255, "0XFF"},
      {"%u", -1, "0"},
      {"%d", 1e12, "2147483647"},
      {"%d", -1e12, "-2147483648"},
      {"%d", std::nan(""), "0"},
      {"%.0f%%", 25.4, "25%"},
      {"(%.0f)", 30, "(30)"},
      {"%e", 12345, "1.234500e+04"},
      {"%g", 0.5, "0.5"},
      {"%.f", 2.5, "2"},
      {"no conversion", 1, "no conversion"},
      {"100%%", 1, "100%"},
      {"", 1, ""},
  };
  for (const ValueCase& c : cases) {
    std::string out;
    ASSERT_TRUE(print_value(c.format, c.value, out)) << c.format;
    EXPECT_EQ(out, c.printed) << c.format << " of " << c.value;
  }
}

TEST(PrintFormat, ValueFormatsThatWouldMisleadPrintfAreRefused) {
  for (const char* format : {"%n", "%5n", "%s", "%*d", "%.*f", "%d%d", "%5.1f %t", "%ld", "%hd", "%Lf", "%lf", "%c",
                             "%p", "%a", "%", "abc%", "%5", "%123d", "%.123f", "%q", "%zd", "%jd"}) {
    // The old text proves that a refusal empties the output instead of leaving it untouched.
    std::string out = "left over";
    EXPECT_FALSE(print_value(format, 3.0, out)) << format;
    EXPECT_EQ(out, "") << format;
    // The fault check must agree with the print function, which refused the same format.
    EXPECT_NE(print_format_fault(format, PrintKind::kValue), nullptr) << format;
  }
}

TEST(PrintFormat, TextsPrintThroughTheirFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"%s", "RIGHT"}, {"[%s]", "[RIGHT]"}, {"%-8s|", "RIGHT   |"}, {"%8s", "   RIGHT"}, {"%.3s", "RIG"},
      {"%%%s", "%RIGHT"}, {"no conversion", "no conversion"}, {"%05s", "RIGHT"}};
  for (auto [format, printed] : cases) {
    std::string out;
    ASSERT_TRUE(print_text(format, "RIGHT", out)) << format;
    EXPECT_EQ(out, printed) << format;
  }
}

TEST(PrintFormat, TextFormatsThatWouldMisleadPrintfAreRefused) {
  for (const char* format : {"%d", "%f", "%t", "%n", "%s%s", "%*s", "%ls", "%.100s", "%c", "%"}) {
    std::string out;
    EXPECT_FALSE(print_text(format, "RIGHT", out)) << format;
    EXPECT_EQ(out, "") << format;
    EXPECT_NE(print_format_fault(format, PrintKind::kText), nullptr) << format;
  }
  // Null means no fault; without these two lines, a check that refused every format would pass.
  EXPECT_EQ(print_format_fault("%s", PrintKind::kText), nullptr);
  EXPECT_EQ(print_format_fault("%4.2f", PrintKind::kValue), nullptr);
}

TEST(PrintFormat, PrintedTextsAreCutTo143Characters) {
  std::string out;
  // The full text would be 51 + 1 + 99 = 151 characters, so the cut falls within the decimals.
  ASSERT_TRUE(print_value("%99.99f", 1e50, out));
  EXPECT_EQ(out.size(), kPrintedTextLimit) << "51 digits, the point and 99 decimals";
  EXPECT_EQ(out.substr(0, 1), "1");
  ASSERT_TRUE(print_text("%s!", std::string(200, 'a'), out));
  // The exclamation mark stood at position 201, so it is lost with the surplus letters.
  EXPECT_EQ(out, std::string(143, 'a'));
  // The largest double has 309 digits before the point, so the uncut text would take 409
  // characters.
  ASSERT_TRUE(print_value("%99.99f", std::numeric_limits<double>::max(), out));
  EXPECT_EQ(out.size(), kPrintedTextLimit);
}

}  // namespace
