// A small regular-expression engine for the query-button configuration: one
// pattern for the whole process, compiled into a fixed buffer, with up to nine
// tagged groups that the last match leaves behind for substitution.
#pragma once

#include <cstddef>
#include <cstdint>

// Opcodes of the compiled automaton; each is followed by its operand.
enum RegexOp : std::uint8_t {
  kRegexEnd = 0,
  kRegexChr = 1,  // one character
  kRegexAny = 2,
  kRegexCcl = 3,  // 16-byte bitmap of the 128 low characters
  kRegexBol = 4,
  kRegexEol = 5,
  kRegexBot = 6,  // group number
  kRegexEot = 7,  // group number
  kRegexBow = 8,
  kRegexEow = 9,
  kRegexRef = 10,  // group number
  kRegexClo = 11,  // the CHR, ANY or CCL item that follows, zero or more times
};

// Room for the program's own patterns with plenty to spare; a longer pattern is
// refused rather than written past the end.
inline constexpr std::size_t kRegexAutomatonSize = 256;
inline constexpr int kRegexGroupCount = 10;  // group 0 is the whole match

// Compiles `pattern`, replacing the previous one: nullptr on success, else an
// error text (the automaton is then emptied). An empty pattern keeps the
// previous one.
const char* compile_regex(const char* pattern);

// 1 when the compiled pattern matches somewhere in `text`, else 0. Clears every
// group first; on success group 0 is the whole match. A match that would need
// more than about a million closure tries counts as none.
int re_exec(const char* text);

// Where a match of `automaton` that starts exactly at `at` ends, or nullptr. The
// start of the text (for ^ and word starts) is the one re_exec was given.
const char* match_regex_at(const char* at, const std::uint8_t* automaton);

// The compiled automaton, for match_regex_at.
const std::uint8_t* compiled_regex();

// Writes `tmpl` into `out` (room for `out_size` bytes with the terminating NUL),
// "&" and "\0".."\9" replaced by the last match's groups and "\c" by c. 0 when the
// template is empty, nothing has matched, a group is cut short by a NUL, or the
// result would not fit (`out` is then empty); else 1.
int substitute_regex_match(const char* tmpl, char* out, std::size_t out_size);

// Group n of the last match: its start (nullptr outside 0..9 or when unset) and
// its length (0 then).
const char* get_regex_group_start(int n);
int get_regex_group_length(int n);
