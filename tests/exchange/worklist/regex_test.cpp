// The matcher as tables: patterns against texts with the groups they leave,
// every error text, and substitution into a bounded output.
#include "exchange/worklist/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An unset group has a null start and comes back as "<unset>", which keeps it apart from a group
// that matched nothing. The pattern "$" on an empty text must give "" for group 0, not "<unset>".
std::string group(int n) {
  const char* start = get_regex_group_start(n);
  return start ? std::string(start, static_cast<std::size_t>(get_regex_group_length(n))) : std::string("<unset>");
}

// A null group1 or group2 means that the row does not check that group, not that the group must be
// unset. In rows that must fail, start and whole are placeholders that are not compared.
struct MatchCase {
  const char* pattern;
  std::string text;  // std::string so that a case may hold any byte
  bool matches;
  int start;  // where group 0 begins
  const char* whole;
  const char* group1;
  const char* group2;
};

// Some rows need tracing. In "cab abc ab" the ab at 1 follows a letter and the ab at 4 is followed
// by one, so only the ab at 8 is a whole word. In "xab_ab" the underscore counts as part of a
// word, so neither ab begins one. For the high character, 0xE1 & 0x7F is 0x61, which is 'a'. In
// "\(a*\)\(a\)" the closure first takes all three letters, then gives one back to the second
// group.
const MatchCase kMatchCases[] = {
    {"^[0-9]$", "7", true, 0, "7", nullptr, nullptr},
    {"^[0-9]$", "77", false, 0, nullptr, nullptr, nullptr},
    {"^[0-9]$", "", false, 0, nullptr, nullptr, nullptr},
    {"^[0-9]+$", "12a", false, 0, nullptr, nullptr, nullptr},
    {"^[0-9]+$", "12", true, 0, "12", nullptr, nullptr},
    {"[0-9]+", "x12", true, 1, "12", nullptr, nullptr},
    {"\\([^ \t=]+\\)[ \t]*=[ \t]*\\([^ \t]\\)", "ID = 3>", true, 0, "ID = 3", "ID", "3"},
    {"[^a]", "a", false, 0, nullptr, nullptr, nullptr},
    {"[^a]", "ab", true, 1, "b", nullptr, nullptr},
    {"a**", "aaab", true, 0, "aaa", nullptr, nullptr},
    {"$", "", true, 0, "", nullptr, nullptr},
    {"$", "abc", false, 0, nullptr, nullptr, nullptr},
    // Only the start of the text is tried after ^; elsewhere ^ and $ are plain.
    {"^a", "ba", false, 0, nullptr, nullptr, nullptr},
    {"a^b", "xa^b", true, 1, "a^b", nullptr, nullptr},
    {"a$b", "a$b", true, 0, "a$b", nullptr, nullptr},
    // The first character is looked for, then every later position is tried.
    {"ab", "aab", true, 1, "ab", nullptr, nullptr},
    {"b*$", "ab", true, 1, "b", nullptr, nullptr},
    {"a.c", "abc", true, 0, "abc", nullptr, nullptr},
    {"a.c", "ac", false, 0, nullptr, nullptr, nullptr},
    {"[a-c]+", "xxbcay", true, 2, "bca", nullptr, nullptr},
    {"[]a]+", "x]a]", true, 1, "]a]", nullptr, nullptr},
    {"[^-a]+", "-ab", true, 2, "b", nullptr, nullptr},
    {"[a-]+", "x-a-", true, 1, "-a-", nullptr, nullptr},
    // Closures take the longest run that lets the rest match.
    {"\\(a*\\)\\(a\\)", "aaa", true, 0, "aaa", "aa", "a"},
    {"\\(x\\)=\\1", "x=x", true, 0, "x=x", "x", nullptr},
    {"\\(x\\)=\\1", "x=y", false, 0, nullptr, nullptr, nullptr},
    {"\\<ab\\>", "cab abc ab", true, 8, "ab", nullptr, nullptr},
    {"\\<ab", "xab_ab", false, 0, nullptr, nullptr, nullptr},
    {"\\.", "a.b", true, 1, ".", nullptr, nullptr},
    {"a\\", "xa\\", true, 1, "a\\", nullptr, nullptr},
    // A class records the low seven bits: a high character falls on a low one's.
    {"[a]", "\xE1", true, 0, "\xE1", nullptr, nullptr},
    // The program's patterns on the texts they meet.
    {"^[ \t]*\\([^ \t]+\\)[ \t]*", " \tBUTTON ID=1", true, 0, " \tBUTTON ", "BUTTON", nullptr},
    {"\\([^ \t=]+\\)[ \t]*=[ \t]*\\([^ \t]\\)", "TEXT=Today ENABLED", true, 0, "TEXT=T", "TEXT", "T"},
    {"\"\\([^\"]*\\)\"", "\"Sched Date\" AUTO=5", true, 0, "\"Sched Date\"", "Sched Date", nullptr},
    {"\\([^ \t>]+\\)", "Today>", true, 0, "Today", "Today", nullptr},
    {"[0-9]+", "40x", true, 0, "40", nullptr, nullptr},
};

TEST(Regex, MatchesTheTable) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.text + "\"");
    ASSERT_EQ(compile_regex(c.pattern), nullptr);
    ASSERT_EQ(re_exec(c.text.c_str()), c.matches ? 1 : 0);
    // Rows that match and rows that fail follow each other, so the null group 0 also shows that a
    // failed search clears the groups of the match before it.
    if (!c.matches) {
      EXPECT_EQ(get_regex_group_start(0), nullptr);
      continue;
    }
    // Group starts point into the text handed to re_exec, so subtracting its beginning gives an
    // offset. The text must outlive the check, which holds here because c refers to the table's
    // own row.
    EXPECT_EQ(get_regex_group_start(0) - c.text.c_str(), c.start);
    EXPECT_EQ(group(0), c.whole);
    if (c.group1) {
      EXPECT_EQ(group(1), c.group1);
    }
    if (c.group2) {
      EXPECT_EQ(group(2), c.group2);
    }
  }
}

TEST(Regex, ClosureOfAClosureCompilesAsOne) {
  ASSERT_EQ(compile_regex("xa*"), nullptr);
  // The bytes are copied out before the second compile, so the comparison does not depend on
  // whether both patterns are compiled into the same storage.
  const std::vector<std::uint8_t> once(compiled_regex(), compiled_regex() + 6);
  ASSERT_EQ(compile_regex("xa**"), nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(compiled_regex(), compiled_regex() + 6), once);
  const std::vector<std::uint8_t> expected = {kRegexChr, 'x', kRegexClo, kRegexChr, 'a', kRegexEnd};
  EXPECT_EQ(once, expected);
}

TEST(Regex, PlusIsOneCopyThenAClosure) {
  // A class takes 17 bytes: its opcode and a map of 16 bytes, one bit for each of 128 characters.
  // The single copy fills bytes 0 to 16, the closure opcode stands at 17, the repeated class runs
  // from 18 to 34, and the end mark is at 35.
  ASSERT_EQ(compile_regex("[0-9]+"), nullptr);
  const std::uint8_t* a = compiled_regex();
  ASSERT_EQ(a[0], kRegexCcl);
  ASSERT_EQ(a[17], kRegexClo);
  ASSERT_EQ(a[18], kRegexCcl);
  EXPECT_EQ(std::memcmp(a + 1, a + 19, 16), 0);
  EXPECT_EQ(a[35], kRegexEnd);
  // '0'..'9' are bits 0..7 of byte 6 and bits 0..1 of byte 7.
  EXPECT_EQ(a[1 + 6], 0xFF);
  // The byte is the character divided by eight and the bit is the remainder. '8' is 56 and '9' is
  // 57, so they set bits 0 and 1 of byte 7, which makes 0x03.
  EXPECT_EQ(a[1 + 7], 0x03);
}

TEST(Regex, MatchAtStartsExactlyThere) {
  ASSERT_EQ(compile_regex("b+"), nullptr);
  const char* text = "abbbc";
  ASSERT_EQ(re_exec(text), 1);
  // The result points just past the last character matched: from offset 1 the three b's end at
  // offset 4. Offsets 0 and 4 hold 'a' and 'c', and no later position is tried for them, unlike in
  // re_exec.
  EXPECT_EQ(match_regex_at(text + 1, compiled_regex()), text + 4);
  EXPECT_EQ(match_regex_at(text, compiled_regex()), nullptr);
  EXPECT_EQ(match_regex_at(text + 4, compiled_regex()), nullptr);
}

TEST(Regex, EveryErrorTextEmptiesThePattern) {
  // The limit is on the compiled size, not on the length of the pattern: 300 literals need 600
  // bytes, while the 20 classes are only 100 characters of pattern but need 20 * 17 = 340 bytes.
  const std::string too_long(300, 'a');
  std::string classes;
  for (int i = 0; i < 20; ++i) classes += "[a-z]";
  // Ten pairs are one too many, as a pattern may have nine groups besides the whole match. A
  // reference to the group it stands in is cyclical; one to a group not yet seen is undetermined.
  const struct {
    std::string pattern;
    const char* error;
  } cases[] = {
      {"[abc", "Missing ]"},
      {"*a", "Empty closure"},
      {"+a", "Empty closure"},
      {"^*", "Illegal closure"},
      {"\\(*a\\)", "Illegal closure"},
      {"\\(a\\)*", "Illegal closure"},
      {"\\<*", "Illegal closure"},
      {"a\\>+", "Illegal closure"},
      {"\\(a\\)\\1*", "Illegal closure"},
      {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\(j\\)", "Too many \\(\\) pairs"},
      {"a\\(\\)", "Null pattern inside \\(\\)"},
      {"a\\)", "Unmatched \\)"},
      {"\\(a\\1\\)", "Cyclical reference"},
      {"\\1", "Undetermined reference"},
      {"\\(a\\2\\)", "Undetermined reference"},
      {"\\<\\>", "Null pattern inside \\<\\>"},
      {"\\(a", "Unmatched \\("},
      {too_long, "Regular expression too long"},
      {classes, "Regular expression too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // A pattern that would match "aaaa" is compiled first. Without it, the failed match below
    // could come from the case before and would say nothing about this one.
    ASSERT_EQ(compile_regex("a"), nullptr);
    const char* error = compile_regex(c.pattern.c_str());
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, c.error);
    // Nothing is left compiled: no match, and an empty pattern has nothing to keep.
    EXPECT_EQ(re_exec("aaaa"), 0);
    // An empty or null pattern means "keep the last one", which is an error once a failed compile
    // has thrown that one away.
    EXPECT_STREQ(compile_regex(""), "No previous regular expression");
    EXPECT_STREQ(compile_regex(nullptr), "No previous regular expression");
  }
}

TEST(Regex, EmptyPatternKeepsThePreviousOne) {
  ASSERT_EQ(compile_regex("^[0-9]$"), nullptr);
  // A null result is success here, and the two searches below show that the digit pattern is still
  // the one in force.
  EXPECT_EQ(compile_regex(""), nullptr);
  EXPECT_EQ(re_exec("7"), 1);
  EXPECT_EQ(re_exec("x"), 0);
}

TEST(Regex, ThePatternThatJustFitsCompiles) {
  // Literal characters take two bytes each and one byte is left for the end.
  const std::string fits((kRegexAutomatonSize - 1) / 2, 'a');
  // With n literals the need is 2n + 1 bytes. The division rounds down, so at most one byte stays
  // free, and one more literal, which needs two, cannot fit.
  ASSERT_EQ(compile_regex(fits.c_str()), nullptr);
  EXPECT_EQ(re_exec(fits.c_str()), 1);
  EXPECT_STREQ(compile_regex((fits + "a").c_str()), "Regular expression too long");
}

TEST(Regex, APathologicalBacktrackIsGivenUp) {
  std::string pattern;
  for (int i = 0; i < 24; ++i) pattern += "a*";
  // With no b in the text, the 24 closures can share out the 40 letters in a vast number of ways.
  // The matcher stops after a bounded effort and reports this as no match, so a 0 from re_exec
  // does not prove that none exists.
  ASSERT_EQ(compile_regex((pattern + "b").c_str()), nullptr);
  EXPECT_EQ(re_exec(std::string(40, 'a').c_str()), 0);
  // The same closures still match where a short walk finds the end.
  EXPECT_EQ(re_exec((std::string(40, 'a') + "b").c_str()), 1);
  // The first closure takes all 40 letters, the others take none and the b follows at once: 40 + 1
  // = 41.
  EXPECT_EQ(get_regex_group_length(0), 41);
}

TEST(Regex, GroupsOutsideTheRangeAreEmpty) {
  ASSERT_EQ(compile_regex("\\(a\\)"), nullptr);
  ASSERT_EQ(re_exec("a"), 1);
  // Valid group numbers are 0 to 9, so these lie just below, just above and far above the range.
  for (const int n : {-1, 10, 99}) {
    EXPECT_EQ(get_regex_group_start(n), nullptr);
    EXPECT_EQ(get_regex_group_length(n), 0);
  }
  EXPECT_EQ(get_regex_group_start(2), nullptr);  // never opened
  EXPECT_EQ(get_regex_group_length(2), 0);
}

TEST(Regex, SubstitutesGroupsIntoABoundedOutput) {
  ASSERT_EQ(compile_regex("\\([a-z]*\\)=\\([a-z]*\\)"), nullptr);
  ASSERT_EQ(re_exec("x=y"), 1);
  // The size counts the closing NUL: "x-y" needs 4 bytes, so 4 succeeds and 3 fails. A failure
  // leaves an empty string and not the part that did fit. An empty template also gives result 0.
  const struct {
    const char* tmpl;
    std::size_t size;
    int result;
    const char* out;
  } cases[] = {
      {"\\1-\\2", 64, 1, "x-y"},
      {"&", 64, 1, "x=y"},
      {"\\0", 64, 1, "x=y"},
      {"[\\&]", 64, 1, "[&]"},
      {"a\\3b", 64, 1, "ab"},  // a group that never matched inserts nothing
      {"\\1-\\2", 4, 1, "x-y"},  // exactly fits with its NUL
      {"\\1-\\2", 3, 0, ""},
      {"abcdef", 6, 0, ""},
      {"", 64, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    char out[64];
    // The filler makes sure that an expected empty string was written by the call and was not
    // there before.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(substitute_regex_match(c.tmpl, out, c.size), c.result);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(Regex, NothingToSubstituteAfterAFailedMatch) {
  ASSERT_EQ(compile_regex("\\(x\\)"), nullptr);
  ASSERT_EQ(re_exec("y"), 0);
  char out[8] = "junk";
  // After a failed search the output is emptied as well as refused, so the caller cannot go on
  // with the old "junk".
  EXPECT_EQ(substitute_regex_match("\\1", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(Regex, AGroupCutShortByTheEndOfItsTextIsRefused) {
  ASSERT_EQ(compile_regex("\\(ab\\)"), nullptr);
  char text[] = "ab";
  ASSERT_EQ(re_exec(text), 1);
  // The group still has its recorded length of 2 and points into this buffer, so copying it now
  // meets a NUL after one character. The substitution must refuse and not carry on past the end of
  // the string.
  text[1] = '\0';  // the caller shortened the text after the match
  char out[8];
  EXPECT_EQ(substitute_regex_match("\\1", out, sizeof out), 0);
}

}  // namespace
