// The archive search's pattern match, case by case.
#include "archive/browse/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  const char* pattern;
  bool matches;
};

constexpr Case kCases[] = {
    // Stored patterns are wrapped in '*': a part anywhere in the field, any case.
    {"SMITH^JOHN", "*SMI*", true},
    {"goldsmith", "*SMI*", true},
    {"SMYTHE", "*SMI*", false},
    {"05/19/2008 10:14", "*05/19/2008*", true},
    {"05/20/2008 10:14", "*05/19/2008*", false},
    // A segment at the end of the pattern must end the text, wherever it also occurs.
    {"XYZABC", "*ABC", true},
    {"ABCABC", "*ABC", true},
    {"ABCD", "*ABC", false},
    {"AB", "*ABC", false},
    // Without '*' the pattern is a prefix.
    {"ABLE", "AB", true},
    {"AB", "AB", true},
    {"XAB", "AB", false},
    {"A", "AB", false},
    // "**" is one '*', also over an empty field.
    {"", "**", true},
    {"ANYTHING", "**", true},
    {"", "*", true},
    {"", "*A*", false},
    {"", "?", false},
    // '?' is one character, on its own and inside a searched segment.
    {"CAT", "C?T", true},
    {"CT", "C?T", false},
    {"XXAZCYY", "*A?C*", true},
    {"XXACYY", "*A?C*", false},
    {"SMITH", "*S??TH", true},
    // Segments are found in order, each after the previous one.
    {"A1B2C3", "*A*B*C*", true},
    {"C3B2A1", "*A*B*C*", false},
    {"JOHN SMITH", "*JOHN**SMITH*", true},
    // The text runs out: what is left of the pattern must be '*' only.
    {"SMI", "SMI**", true},
    {"SMI", "SMIT*", false},
};

TEST(WildcardMatch, FollowsTheSearchRules) {
  for (const Case& c : kCases)
    EXPECT_EQ(wildcard_match(c.text, c.pattern), c.matches) << '"' << c.text << "\" against \"" << c.pattern << '"';
}

}  // namespace
