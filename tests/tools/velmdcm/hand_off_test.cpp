/*
 * Checks the steps that turn loosely written text into values fit for a DICOM object. Raw bytes go
 * through the line parser and the cleaners for comments and header texts, typed names become
 * Patient's Name, and a run of digits becomes a study date and time. The validators for UIDs and
 * short strings are tried on their own, and the UID check is used again on freshly made UIDs. The
 * tests share no state and can run in any order.
 */
#include "tools/velmdcm/hand_off.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Copies every character, NULs included, since the length comes from the string and not from a
// terminator.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ExpLines, FirstValueOfEachTagOverAnyLineEnd) {
  // Five characters over the limit, counting the tag and its equals sign. Such a line is dropped
  // whole, not cut.
  const std::string long_line = "Long=" + std::string(velmdcm::kMaxExpLine, 'x');
  // The lines end in CR LF, LF, a lone CR, or nothing at all for the last one. Blanks around tag
  // and value are trimmed.
  const auto v = velmdcm::parse_exp_lines(bytes(
      "StudyInstanceUID=1.2.3\r\nAccessionNumber = A17 \nStudyInstanceUID=9.9\rno equals\n=orphan\r\n" +
      long_line + "\nLast=tail"));
  EXPECT_EQ(v.at("StudyInstanceUID"), "1.2.3");
  EXPECT_EQ(v.at("AccessionNumber"), "A17");
  EXPECT_EQ(v.at("Last"), "tail");
  EXPECT_FALSE(v.contains("Long"));
  EXPECT_FALSE(v.contains(""));
  // Three entries and no more: the repeated tag, the line without an equals sign and the one
  // without a tag added nothing.
  EXPECT_EQ(v.size(), 3u);
}

// A UID part may be a lone 0 but may not start with one, and 64 characters is the limit. A short
// string may be empty, holds at most 16 characters, and takes no backslash, tab or byte beyond
// ASCII.
TEST(HandOffValues, UidAndShortStringRules) {
  const struct {
    std::string uid;
    bool ok;
  } uids[] = {{"1.2.3", true},      {"2.25.0", true},  {"1.02", false}, {"", false},
              {"1..2", false},      {"1.2.", false},   {".1", false},   {"1.2a", false},
              {std::string(64, '1'), true}, {std::string(65, '1'), false}, {"1.2 ", false}};
  for (const auto& c : uids) EXPECT_EQ(velmdcm::is_valid_uid(c.uid), c.ok) << '"' << c.uid << '"';

  const struct {
    std::string text;
    bool ok;
  } shorts[] = {{"", true}, {"A17", true}, {std::string(16, 'a'), true}, {std::string(17, 'a'), false},
                {"a\\b", false}, {"a\tb", false}, {"caf\xe9", false}};
  for (const auto& c : shorts) EXPECT_EQ(velmdcm::is_valid_sh(c.text), c.ok) << '"' << c.text << '"';
}

TEST(HandOffValues, CommentsAndHeaderTextsAreCleaned) {
  // The length of 11 keeps the NUL inside the string. The NUL vanishes, the three other
  // unprintable bytes become blanks, and tab and line ends stay.
  EXPECT_EQ(velmdcm::comments_from_txt(bytes(std::string("a\r\nb\tc\0d\x01\x7f\xb3", 11))), "a\r\nb\tcd   ");
  EXPECT_EQ(velmdcm::comments_from_txt(bytes(std::string(velmdcm::kMaxComments + 5, 'z'))).size(),
            velmdcm::kMaxComments);
  const std::string name("SMITH\\JOHN\x81  \0junk", 18);
  // The text ends at the NUL, so "junk" is lost, and the blanks before it are trimmed. The
  // backslash, which separates values in DICOM, and the byte 0x81 each turn into a question mark.
  EXPECT_EQ(velmdcm::header_text(bytes(name)), "SMITH?JOHN?");
  EXPECT_EQ(velmdcm::header_text(bytes(std::string(30, 'N'))), std::string(30, 'N'));
}

// Without a comma the first word is the family name. With one, the later comma parts are prefix
// and suffix: an empty part keeps its place, and parts beyond the suffix join it with a blank.
TEST(HandOffValues, PatientsNameIsFamilyCaretGivenFromTheNameAsTyped) {
  const std::pair<const char*, const char*> cases[] = {
      {"BROWN ROBERT", "BROWN^ROBERT"},             // family name first
      {"OBRIEN MARY ANN", "OBRIEN^MARY^ANN"},       // the rest is the middle name
      {"SMITH", "SMITH"},
      {"  DOE   JANE  ", "DOE^JANE"},
      {"", ""},
      {"OBRIEN, MARY ANN", "OBRIEN^MARY^ANN"},      // the comma rule
      {"VAN DER BERG, ANNA", "VAN DER BERG^ANNA"},  // a family name of several words
      {"Smith, John ", "Smith^John"},
      {"SMITH,", "SMITH"},
      {", JOHN", "^JOHN"},
      {"SMITH, JOHN A, DR", "SMITH^JOHN^A^DR"},
      {"SMITH, JOHN, , JR", "SMITH^JOHN^^^JR"},
      {"SMITH, JOHN, DR, JR, III", "SMITH^JOHN^^DR^JR III"},
      {"A^B=C D", "A^B^C D"},  // no components or groups of the operator's making
  };
  for (const auto& [typed, pn] : cases) EXPECT_EQ(velmdcm::person_name(typed), pn) << '"' << typed << '"';
}

// Date and time stand or fall together: month 0 or 13, 29 February 2023, hour 24, a missing digit
// or a letter leaves both empty.
TEST(HandOffValues, StudyMomentOnlyFromARealDateAndTime) {
  const struct {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {{"20250307140502", "20250307", "140502"}, {"19800000000000", "", ""},
               {"20240229235958", "20240229", "235958"}, {"20230229120000", "", ""},
               {"20251301000000", "", ""},               {"20250307240000", "", ""},
               {"2025030714050", "", ""},                {"2025030714050x", "", ""}};
  for (const auto& c : cases) {
    const velmdcm::StudyMoment m = velmdcm::study_moment(c.text);
    EXPECT_EQ(m.date, c.date) << c.text;
    EXPECT_EQ(m.time, c.time) << c.text;
  }
}

TEST(HandOffValues, NewUidsAreValidAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string uid = velmdcm::new_uid();
    EXPECT_TRUE(uid.starts_with("2.25.")) << uid;
    EXPECT_TRUE(velmdcm::is_valid_uid(uid)) << uid;
    seen.insert(uid);
  }
  // The set drops repeats, so a size of 50 means that no two were alike.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
