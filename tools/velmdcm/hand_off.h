// What VELMDCM takes from the hand-off files beside a page: the time text of its
// command line, the Tag=value lines of B.exp and the template text of B.txt, each
// checked and cleaned before it becomes a DICOM value.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace velmdcm {

// The first value of each tag in `Tag=value` lines (CR, LF or CRLF ends a line).
// Lines longer than kMaxExpLine, lines without '=' and empty tags are skipped;
// blanks around tag and value are cut.
inline constexpr std::size_t kMaxExpLine = 4096;
std::map<std::string, std::string> parse_exp_lines(std::span<const std::uint8_t> bytes);

// A UID a peer accepts: at most 64 characters, digit components separated by
// single dots, no leading zero in a component other than "0" itself.
bool is_valid_uid(std::string_view uid);
// A short string (SH): at most 16 characters, printable ASCII without '\'.
bool is_valid_sh(std::string_view text);

// Image comments (LT) from B.txt: at most kMaxComments characters; CR, LF and TAB
// kept, NUL dropped, other control bytes and bytes of 127 and above become blanks
// (no character set is declared, so only ASCII goes out).
inline constexpr std::size_t kMaxComments = 10240;
std::string comments_from_txt(std::span<const std::uint8_t> bytes);

// A fixed header field (name or ID) as a value: up to the first NUL within `bytes`,
// trailing blanks cut, '\' and non-ASCII bytes as '?' (a '\' would split the value).
std::string header_text(std::span<const std::uint8_t> bytes);

// Patient's Name (PN) from a header name as the operator typed it (header_text's
// value). With a comma the comma rule: the family name before the first comma,
// the given name the first word after it and the middle name the rest; a third
// and fourth comma part are prefix and suffix ("OBRIEN, MARY ANN" ->
// "OBRIEN^MARY^ANN", "SMITH, JOHN A, DR" -> "SMITH^JOHN^A^DR"). Without a comma
// the first word is the family name, the second the given name, the rest the
// middle name ("BROWN ROBERT" -> "BROWN^ROBERT"): names are typed family name
// first on this instrument. Blanks between words are one; '^' and '=', which
// would make components and groups of their own, count as blanks; empty trailing
// components are left out.
std::string person_name(std::string_view typed);

// The study date "YYYYMMDD" and time "HHMMSS" of a 14-digit time text; both empty
// when the text is not a real date and time (the zero text of a page without a
// capture time among them).
struct StudyMoment {
  std::string date;
  std::string time;
};
StudyMoment study_moment(std::string_view time_text);

// A new UID under the 2.25 root (a random 128-bit number): no organisation root.
std::string new_uid();

}  // namespace velmdcm
