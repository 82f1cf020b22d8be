/*
 * Compiles a pattern into a byte automaton and matches it by backtracking. compile_regex fills the
 * one static state `re`; re_exec searches a text with it and records where the groups begin and
 * end; substitution and the group getters then read those marks. A further call of re_exec,
 * successful or not, replaces the marks, so results have to be used before it. The marks point
 * into the caller's text, which must stay alive and unchanged until then.
 */
#include "exchange/worklist/regex.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBitmapBytes = 16;

struct RegexState {
  std::uint8_t automaton[kRegexAutomatonSize] = {kRegexEnd};
  bool compiled = false;
  const char* text_start = nullptr;
  const char* group_start[kRegexGroupCount] = {};
  const char* group_end[kRegexGroupCount] = {};
};
RegexState re;

// The mask of 15 drops the top bit, so byte 0xC1 is looked up as 0x41, 'A'; the bitmap thus needs
// 16 bytes, not 32.
bool in_set(const std::uint8_t* bitmap, char c) {
  const auto u = static_cast<unsigned char>(c);
  return (bitmap[(u >> 3) & 15] & (1u << (u & 7))) != 0;
}

void add_to_set(std::uint8_t* bitmap, unsigned char u) { bitmap[(u >> 3) & 15] |= static_cast<std::uint8_t>(1u << (u & 7)); }

bool is_word_char(char c) {
  const int u = static_cast<unsigned char>(c) & 0x7F;
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// Empties the automaton so that a half-written one is not run; an empty pattern afterwards reports
// that there is no previous one.
const char* fail(const char* message) {
  re.automaton[0] = kRegexEnd;
  re.compiled = false;
  return message;
}

// Size of the CHR, ANY or CCL item at `item`, with its operand.
std::size_t item_size(const std::uint8_t* item) {
  switch (*item) {
    case kRegexChr: return 2;
    case kRegexAny: return 1;
    case kRegexCcl: return 1 + kBitmapBytes;
    default: std::exit(1);  // the compiler puts nothing else under a closure
  }
}

}  // namespace

const char* compile_regex(const char* pattern) {
  if (!pattern || !*pattern) return re.compiled ? nullptr : "No previous regular expression";
  re.compiled = false;

  std::uint8_t* const begin = re.automaton;
  // One byte stays free for the closing END.
  std::uint8_t* const limit = begin + kRegexAutomatonSize - 1;
  std::uint8_t* out = begin;
  std::uint8_t* previous = nullptr;  // the item before the current one
  // Stack of the groups still open, so \) closes the latest one: in \(a\(b\)\) the inner pair is
  // group 2 and closes first. next_group stops at 10, so at most nine are pushed.
  int open[kRegexGroupCount] = {};
  int open_count = 0;
  int next_group = 1;
  auto room = [&](std::size_t n) { return static_cast<std::size_t>(limit - out) >= n; };
  constexpr const char* kTooLong = "Regular expression too long";

  for (const char* p = pattern; *p; ++p) {
    std::uint8_t* item = out;
    switch (*p) {
      case '.':
        if (!room(1)) return fail(kTooLong);
        *out++ = kRegexAny;
        break;
      case '^':
      case '$':
        // Anchors count only at the ends of the pattern; in a^b the ^ is an ordinary character.
        if ((*p == '^' && p == pattern) || (*p == '$' && p[1] == '\0')) {
          if (!room(1)) return fail(kTooLong);
          *out++ = *p == '^' ? kRegexBol : kRegexEol;
        } else {
          if (!room(2)) return fail(kTooLong);
          *out++ = kRegexChr;
          *out++ = static_cast<std::uint8_t>(*p);
        }
        break;
      case '[': {
        if (!room(1 + kBitmapBytes)) return fail(kTooLong);
        *out++ = kRegexCcl;
        std::uint8_t* const bitmap = out;
        std::memset(bitmap, 0, kBitmapBytes);
        ++p;
        bool negate = false;
        if (*p == '^') {
          negate = true;
          ++p;
        }
        // A leading - or ] is a member: []a] holds ] and a.
        if (*p == '-' || *p == ']') add_to_set(bitmap, static_cast<unsigned char>(*p++));
        while (*p && *p != ']') {
          if (*p == '-' && p[1] && p[1] != ']') {
            // The lower end was added on its own turn, so the range goes on one above it: for a-d,
            // b to d are added here. A reversed range such as d-a adds nothing more.
            int from = static_cast<unsigned char>(p[-1]) + 1;
            const int to = static_cast<unsigned char>(p[1]);
            for (; from <= to; ++from) add_to_set(bitmap, static_cast<unsigned char>(from));
            p += 2;
          } else {
            add_to_set(bitmap, static_cast<unsigned char>(*p++));
          }
        }
        if (!*p) return fail("Missing ]");
        if (negate) {
          // This also sets the bit of NUL, which is why the matcher tests for the end of the text
          // before it asks in_set.
          for (std::size_t i = 0; i < kBitmapBytes; ++i) bitmap[i] = static_cast<std::uint8_t>(~bitmap[i]);
        }
        out += kBitmapBytes;
        break;
      }
      case '*':
      case '+': {
        if (p == pattern) return fail("Empty closure");
        item = previous;
        if (*item == kRegexClo) break;  // a closure of a closure adds nothing
        // Only items that consume one character can repeat; item_size and the matcher's closure
        // know no others.
        switch (*item) {
          case kRegexBol:
          case kRegexBot:
          case kRegexEot:
          case kRegexBow:
          case kRegexEow:
          case kRegexRef: return fail("Illegal closure");
          default: break;
        }
        const std::size_t size = item_size(item);
        if (*p == '+') {
          // One copy that must match, then the closure around a second copy.
          if (!room(size + 1)) return fail(kTooLong);
          // a+ becomes CHR a CLO CHR a: the copy made here turns into the closure, and the
          // original stays as the required match.
          std::memcpy(out, item, size);
          item = out;
          out += size;
        } else if (!room(1)) {
          return fail(kTooLong);
        }
        // Shifts the item up one byte to make room for CLO in front; source and target overlap,
        // hence memmove. For ab*, the bytes 1 97 1 98 become 1 97 11 1 98.
        std::memmove(item + 1, item, size);
        *item = kRegexClo;
        ++out;
        break;
      }
      case '\\': {
        const char c = p[1];
        if (c) ++p;
        if (c == '(') {
          if (next_group >= kRegexGroupCount) return fail("Too many \\(\\) pairs");
          if (!room(2)) return fail(kTooLong);
          *out++ = kRegexBot;
          *out++ = static_cast<std::uint8_t>(next_group);
          open[open_count++] = next_group++;
        } else if (c == ')') {
          if (previous && *previous == kRegexBot) return fail("Null pattern inside \\(\\)");
          if (open_count == 0) return fail("Unmatched \\)");
          if (!room(2)) return fail(kTooLong);
          *out++ = kRegexEot;
          *out++ = static_cast<std::uint8_t>(open[--open_count]);
        } else if (c == '<') {
          if (!room(1)) return fail(kTooLong);
          *out++ = kRegexBow;
        } else if (c == '>') {
          if (previous && *previous == kRegexBow) return fail("Null pattern inside \\<\\>");
          if (!room(1)) return fail(kTooLong);
          *out++ = kRegexEow;
        } else if (c >= '1' && c <= '9') {
          const int n = c - '0';
          // The innermost open group has no end yet, so it cannot be repeated inside itself, as in
          // \(a\1\).
          if (open_count > 0 && open[open_count - 1] == n) return fail("Cyclical reference");
          if (n >= next_group) return fail("Undetermined reference");
          if (!room(2)) return fail(kTooLong);
          *out++ = kRegexRef;
          *out++ = static_cast<std::uint8_t>(n);
        } else {
          // A lone backslash at the end stands for itself.
          if (!room(2)) return fail(kTooLong);
          *out++ = kRegexChr;
          *out++ = static_cast<std::uint8_t>(c ? c : '\\');
        }
        break;
      }
      default:
        if (!room(2)) return fail(kTooLong);
        *out++ = kRegexChr;
        *out++ = static_cast<std::uint8_t>(*p);
        break;
    }
    // Where the next * or + finds its operand; after a closure it is the CLO byte, which makes a**
    // the same as a*.
    previous = item;
  }
  if (open_count > 0) return fail("Unmatched \\(");
  *out = kRegexEnd;
  re.compiled = true;
  return nullptr;
}

const std::uint8_t* compiled_regex() { return re.automaton; }

namespace {

// Each closure tries every run length, so nested closures can take exponential
// time; a match that needs more tries than this is given up as no match. The
// program's own patterns on its 256-byte tags stay far below it.
constexpr long kClosureTries = 1L << 20;

// Runs the automaton from `at` and returns the end of the match. Straight items are handled in the
// loop; a closure calls this function again for the rest of the automaton. `tries` is shared by
// all those calls, so once it is below zero the closures still pending give up as well.
const char* match_from(const char* at, const std::uint8_t* automaton, long& tries) {
  const char* text = at;
  const std::uint8_t* op = automaton;
  for (;;) {
    switch (*op++) {
      case kRegexEnd: return text;
      case kRegexChr:
        // The operand is never NUL, so the end of the text fails here without a test of its own.
        if (*text != static_cast<char>(*op++)) return nullptr;
        ++text;
        break;
      case kRegexAny:
        if (!*text) return nullptr;
        ++text;
        break;
      case kRegexCcl:
        if (!*text || !in_set(op, *text)) return nullptr;
        ++text;
        op += kBitmapBytes;
        break;
      case kRegexBol:
        if (text != re.text_start) return nullptr;
        break;
      case kRegexEol:
        if (*text) return nullptr;
        break;
      case kRegexBot: re.group_start[*op++] = text; break;
      case kRegexEot: re.group_end[*op++] = text; break;
      case kRegexBow:
        if ((text != re.text_start && is_word_char(text[-1])) || !is_word_char(*text)) return nullptr;
        break;
      case kRegexEow:
        if (text == re.text_start || !is_word_char(text[-1]) || is_word_char(*text)) return nullptr;
        break;
      case kRegexRef: {
        const int n = *op++;
        const char* from = re.group_start[n];
        const char* const to = re.group_end[n];
        if (from && to) {
          for (; from < to; ++from, ++text) {
            if (*text != *from) return nullptr;
          }
        }
        break;
      }
      // For a*ab on aab, the run first takes both a's; the rest then needs an a and finds b, so
      // one a is given back and the match succeeds.
      case kRegexClo: {
        const char* const first = text;
        const std::uint8_t* const item = op;
        switch (*item) {
          case kRegexAny: text += std::strlen(text); break;
          case kRegexChr:
            while (*text && *text == static_cast<char>(item[1])) ++text;
            break;
          case kRegexCcl:
            while (*text && in_set(item + 1, *text)) ++text;
            break;
          default: std::exit(1);
        }
        op += item_size(item);
        // Longest run first, down to none.
        for (std::size_t run = static_cast<std::size_t>(text - first) + 1; run-- > 0;) {
          if (--tries < 0) return nullptr;
          if (const char* end = match_from(first + run, op, tries)) return end;
        }
        return nullptr;
      }
      default: std::exit(1);  // the compiler writes no other opcode
    }
  }
}

}  // namespace

// Starts with a full count of tries. Groups in `automaton` overwrite the marks of the last
// re_exec, though group 0 stays as it was.
const char* match_regex_at(const char* at, const std::uint8_t* automaton) {
  long tries = kClosureTries;
  return match_from(at, automaton, tries);
}

int re_exec(const char* text) {
  // Cleared before any return, so a failed call leaves group 0 unset, and that is what
  // substitute_regex_match tests.
  for (int i = 0; i < kRegexGroupCount; ++i) re.group_start[i] = re.group_end[i] = nullptr;
  if (!text || !re.compiled) return 0;
  re.text_start = text;
  const std::uint8_t* const automaton = re.automaton;
  const char* at = text;
  const char* end = nullptr;
  long tries = kClosureTries;
  // The first opcode narrows the search: with ^ only the start is tried, and a leading character
  // lets strchr skip ahead, so cat on "a cat" begins at offset 2.
  switch (automaton[0]) {
    case kRegexBol: end = match_from(at, automaton, tries); break;
    case kRegexEnd: return 0;
    case kRegexChr:
      at = std::strchr(at, static_cast<char>(automaton[1]));
      if (!at) return 0;
      [[fallthrough]];
    default:
      // Every position up to the last character; the end only for an empty text.
      for (;;) {
        end = match_from(at, automaton, tries);
        if (end || !*at || !*++at) break;
      }
      break;
  }
  if (!end) return 0;
  re.group_start[0] = at;
  re.group_end[0] = end;
  return 1;
}

int substitute_regex_match(const char* tmpl, char* out, std::size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  if (!tmpl || !*tmpl || !re.group_start[0]) return 0;
  std::size_t used = 0;
  auto put = [&](char c) {
    if (used + 1 >= out_size) return false;
    out[used++] = c;
    return true;
  };
  for (const char* p = tmpl; *p; ++p) {
    int group = -1;
    char c = *p;
    if (c == '&') {
      group = 0;
    } else if (c == '\\' && p[1] >= '0' && p[1] <= '9') {
      // With groups ab and cd, the template \2-\1 gives cd-ab.
      group = *++p - '0';
    } else if (c == '\\' && p[1]) {
      c = *++p;
    }
    if (group < 0) {
      if (!put(c)) {
        out[0] = '\0';
        return 0;
      }
      continue;
    }
    const char* from = re.group_start[group];
    const char* const to = re.group_end[group];
    if (!from || !to) continue;
    for (; from < to; ++from) {
      if (!*from || !put(*from)) {
        out[0] = '\0';
        return 0;
      }
    }
  }
  out[used] = '\0';
  return 1;
}

const char* get_regex_group_start(int n) {
  if (n < 0 || n >= kRegexGroupCount) return nullptr;
  return re.group_start[n];
}

int get_regex_group_length(int n) {
  if (n < 0 || n >= kRegexGroupCount) return 0;
  const char* const from = re.group_start[n];
  const char* const to = re.group_end[n];
  return from && to && to > from ? static_cast<int>(to - from) : 0;
}
