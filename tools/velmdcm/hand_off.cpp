/*
 * Turns raw file bytes and typed text into strings fit for DICOM fields, with functions that share
 * no state. The cleaning functions give back a string for whatever comes in, replacing or cutting
 * what does not fit. The checking ones answer false or an empty result and leave it to velmdcm.cpp
 * to choose a substitute or omit the value. A header name needs two calls in order: header_text
 * ends it at the NUL and replaces control bytes, then person_name splits the result into
 * components.
 */
#include "tools/velmdcm/hand_off.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <vector>

namespace velmdcm {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Expects nothing but digits, few enough for an int: study_moment passes at most four, after its
// own digit check.
int number(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::map<std::string, std::string> parse_exp_lines(std::span<const std::uint8_t> bytes) {
  std::map<std::string, std::string> values;
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = 0;
  while (at < all.size()) {
    // CR and LF each end a line, so a CRLF leaves an empty line in between, which is dropped below
    // for lack of an '='.
    std::size_t end = all.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (line.size() > kMaxExpLine) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view tag = trim(line.substr(0, eq));
    if (tag.empty()) continue;
    // emplace leaves an existing tag alone, which is what makes the first value win. Only the
    // first '=' splits, so "A=B=C" gives the value "B=C", and an empty value is kept.
    values.emplace(std::string(tag), std::string(trim(line.substr(eq + 1))));
  }
  return values;
}

bool is_valid_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 64) return false;
  std::size_t start = 0;
  for (;;) {
    // The end of the text closes the last component. For "1.2." the last start equals the size, so
    // the part is empty and the UID is refused, just like "1..2".
    std::size_t dot = uid.find('.', start);
    if (dot == std::string_view::npos) dot = uid.size();
    const std::string_view part = uid.substr(start, dot - start);
    if (part.empty()) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (part.size() > 1 && part.front() == '0') return false;
    if (dot == uid.size()) return true;
    start = dot + 1;
  }
}

bool is_valid_sh(std::string_view text) {
  if (text.size() > 16) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 && c != '\\'; });
}

std::string comments_from_txt(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    // The limit counts what was written, so dropped NULs do not use it up.
    if (out.size() == kMaxComments) break;
    if (b == 0) continue;
    if (b == '\r' || b == '\n' || b == '\t') out.push_back(static_cast<char>(b));
    else if (b < 32 || b >= 127) out.push_back(' ');
    else out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string header_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    out.push_back(b < 32 || b >= 127 || b == '\\' ? '?' : static_cast<char>(b));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// The words of a text, split at blanks (and at '^' and '=').
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '^' || c == '=') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string joined(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

}  // namespace

std::string person_name(std::string_view typed) {
  std::string components[5];  // family, given, middle, prefix, suffix
  if (const std::size_t comma = typed.find(','); comma != std::string_view::npos) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (std::size_t next; (next = typed.find(',', at)) != std::string_view::npos; at = next + 1)
      parts.push_back(typed.substr(at, next - at));
    parts.push_back(typed.substr(at));
    components[0] = joined(words_of(parts[0]), 0);
    const std::vector<std::string> names = words_of(parts[1]);
    if (!names.empty()) components[1] = names[0];
    components[2] = joined(names, 1);
    if (parts.size() > 2) components[3] = joined(words_of(parts[2]), 0);
    // Everything from the fourth comma part on goes into the suffix: "A, B, C, D, E" gives
    // "A^B^^C^D E".
    for (std::size_t i = 3; i < parts.size(); ++i) {
      const std::string more = joined(words_of(parts[i]), 0);
      if (!more.empty()) components[4] += (components[4].empty() ? "" : " ") + more;
    }
  } else {
    const std::vector<std::string> words = words_of(typed);
    if (!words.empty()) components[0] = words[0];
    if (words.size() > 1) components[1] = words[1];
    components[2] = joined(words, 2);
  }
  // Only trailing components go; an empty one in the middle keeps its '^' so that later ones stay
  // in position: "DOE,, DR" gives "DOE^^^DR".
  std::size_t used = 5;
  while (used > 0 && components[used - 1].empty()) --used;
  std::string out;
  for (std::size_t i = 0; i < used; ++i) out += (i ? "^" : "") + components[i];
  return out;
}

StudyMoment study_moment(std::string_view t) {
  if (t.size() != 14 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  const int year = number(t.substr(0, 4)), month = number(t.substr(4, 2)), day = number(t.substr(6, 2));
  const int hour = number(t.substr(8, 2)), minute = number(t.substr(10, 2)), second = number(t.substr(12, 2));
  // The table allows February 29 days and the leap year test below takes the 29th back where
  // needed: it passes in 2000 but not in 1900, which divides by 100 and not by 400.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return {};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return {};
  if (hour > 23 || minute > 59 || second > 59) return {};
  return {std::string(t.substr(0, 8)), std::string(t.substr(8, 6))};
}

std::string new_uid() {
  unsigned __int128 value = 0;
  std::uint8_t random[16] {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;  // the bytes not filled stay as they are
  }
  for (std::uint8_t b : random) value = (value << 8) | b;
  std::string digits;
  // Digits come out lowest first and are reversed below, without a leading zero. 128 bits need at
  // most 39 digits, so with "2.25." the UID has at most 44 characters, within the 64 that
  // is_valid_uid allows.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return "2.25." + digits;
}

}  // namespace velmdcm
