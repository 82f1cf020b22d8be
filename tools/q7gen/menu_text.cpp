/*
 * Converts the studies menu between its bytes and text, and checks a menu's records and tree.
 * Reading collects the records; computed checksums and copy_raw changes wait until the last line
 * has been read. Writing prints the first N records, then the bytes in which the second N differ
 * from them. check_menu first tests the records one by one, then walks the tree from record 0 and
 * counts how often each record is reached.
 */
#include "tools/q7gen/menu_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tools/q7gen/record_text.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

// The sum covers bytes 0..41 and is stored low byte first in bytes 42 and 43.
constexpr std::size_t kSumBytes = 42;
constexpr std::size_t kMaxRecords = 255;

const FieldTable& menu_fields() {
  using R = StudyMenuRecord;
  static const FieldTable t = {Q7GEN_FIELD(R, label), Q7GEN_FIELD(R, children), Q7GEN_FIELD(R, first_child),
                               Q7GEN_FIELD(R, study)};
  return t;
}

// Other kinds come out as their number, which menu_from_text reads back.
std::string kind_name(std::uint8_t kind) {
  return kind == 0 ? "menu" : kind == 1 ? "study" : std::to_string(kind);
}

void put_sum(std::span<std::uint8_t> r, std::int16_t sum) {
  const auto u = static_cast<std::uint16_t>(sum);
  r[kSumBytes] = static_cast<std::uint8_t>(u & 0xFF);
  r[kSumBytes + 1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t stored_sum(std::span<const std::uint8_t> r) {
  return static_cast<std::int16_t>(r[kSumBytes] | r[kSumBytes + 1] << 8);
}

std::int16_t s16(std::span<const std::uint8_t> r, std::size_t at) {
  return static_cast<std::int16_t>(r[at] | r[at + 1] << 8);
}

}  // namespace

std::int16_t menu_record_sum(std::span<const std::uint8_t> r) {
  int sum = 0;
  // Bytes count as signed: 01 and FF add up to 0, not 256. The sum of 42 bytes stays within
  // -5376..5334, so the cast to 16 bits loses nothing.
  for (std::size_t i = 0; i < kSumBytes; ++i) sum += static_cast<std::int8_t>(r[i]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

bool menu_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  struct Pending {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kMenuRecordSize, 0);
    // Set by a checksum line; the given sum is then kept even if it does not match the bytes.
    bool checksum_given = false;
  };
  std::vector<Pending> records;
  // Held back because the place of a change depends on the number of records, which is known only
  // after the last line.
  std::vector<std::pair<long long, std::string>> copy_changes;
  std::vector<std::uint8_t> trailing;
  for (const Line& l : lines) {
    const std::string where = "line " + std::to_string(l.number) + ": ";
    std::string e;
    if (l.key == "record") {
      Pending p;
      if (l.value == "menu") p.bytes[0] = 0;
      else if (l.value == "study") p.bytes[0] = 1;
      else if (auto n = parse_number(l.value); n && *n >= 0 && *n <= 255) p.bytes[0] = static_cast<std::uint8_t>(*n);
      else {
        error = where + "unknown record kind '" + l.value + "'";
        return false;
      }
      records.push_back(std::move(p));
    } else if (l.key == "copy_raw") {
      const std::size_t blank = l.value.find(' ');
      auto index = parse_number(l.value.substr(0, blank));
      // With no blank, substr(0, npos) is the whole value and could parse as a number, so the
      // blank is tested as well.
      if (blank == std::string::npos || !index || *index < 0) {
        error = where + "copy_raw takes a record number, an offset and hex digits";
        return false;
      }
      copy_changes.emplace_back(*index, l.value.substr(blank + 1));
    } else if (l.key == "trailing") {
      auto bytes = parse_hex_digits(l.value);
      // 88 more bytes would count as another pair of records when the file is read, since N is the
      // size divided by 88.
      if (!bytes || bytes->size() >= 2 * kMenuRecordSize) {
        error = where + "trailing takes fewer than 88 bytes in hex digits";
        return false;
      }
      trailing = *bytes;
    } else if (records.empty()) {
      error = where + "'" + l.key + "' before the first record";
      return false;
    } else if (l.key == "checksum") {
      auto n = parse_number(l.value);
      if (!n || *n < -32768 || *n > 32767) {
        error = where + "checksum takes a 16-bit number";
        return false;
      }
      put_sum(records.back().bytes, static_cast<std::int16_t>(*n));
      records.back().checksum_given = true;
    } else if (l.key == "raw") {
      // The span stops at byte 42, so a raw line cannot overwrite the checksum.
      if (!set_raw(std::span(records.back().bytes).first(kSumBytes), l.value, e)) {
        error = where + e;
        return false;
      }
    } else if (const RecordField* f = find_field(menu_fields(), l.key)) {
      if (!set_field(*f, records.back().bytes, l.value, e)) {
        error = where + e;
        return false;
      }
    } else {
      error = where + "unknown field '" + l.key + "'";
      return false;
    }
  }
  out.clear();
  for (Pending& p : records) {
    // Summed here and not at the record line, as later lines still change the record.
    if (!p.checksum_given) put_sum(p.bytes, menu_record_sum(p.bytes));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  const std::size_t n = records.size();
  out.insert(out.end(), out.begin(), out.end());
  for (const auto& [index, change] : copy_changes) {
    if (static_cast<std::size_t>(index) >= n) {
      error = "copy_raw names record " + std::to_string(index) + " of " + std::to_string(n);
      return false;
    }
    std::string e;
    // With 3 records, a change to record 1 lands in record 4 of the file, at byte 176.
    auto second = std::span(out).subspan((n + static_cast<std::size_t>(index)) * kMenuRecordSize, kMenuRecordSize);
    if (!set_row(second, change, e)) {
      error = "copy_raw: " + e;
      return false;
    }
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return true;
}

std::string menu_to_text(std::span<const std::uint8_t> bytes) {
  std::string out = "# studies menu\n";
  // Rounded down: bytes beyond the last full pair go to the trailing line, and a file under 88
  // bytes is all trailing.
  const std::size_t n = bytes.size() / (2 * kMenuRecordSize);
  const std::vector<std::uint8_t> zero(kMenuRecordSize, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = bytes.subspan(i * kMenuRecordSize, kMenuRecordSize);
    out += "\nrecord = " + kind_name(r[0]) + "\n";
    // The base has the record's own kind, already printed above, so that byte does not count as a
    // difference.
    std::vector<std::uint8_t> base = zero;
    base[0] = r[0];
    dump_fields(out, menu_fields(), r, base, kSumBytes);
    if (stored_sum(r) != menu_record_sum(r)) out += "checksum = " + std::to_string(stored_sum(r)) + "\n";
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = bytes.subspan(i * kMenuRecordSize, kMenuRecordSize);
    const auto second = bytes.subspan((n + i) * kMenuRecordSize, kMenuRecordSize);
    // Each run of differing bytes gets its own line: differences at 5, 6 and 9 give a line for 5
    // with two bytes and a line for 9 with one.
    for (std::size_t b = 0; b < kMenuRecordSize;) {
      if (first[b] == second[b]) {
        ++b;
        continue;
      }
      std::size_t e = b;
      while (e < kMenuRecordSize && first[e] != second[e]) ++e;
      out += "copy_raw = " + std::to_string(i) + " " + std::to_string(b) + " " + hex_digits(second.subspan(b, e - b)) + "\n";
      b = e;
    }
  }
  if (bytes.size() > 2 * n * kMenuRecordSize) out += "trailing = " + hex_digits(bytes.subspan(2 * n * kMenuRecordSize)) + "\n";
  return out;
}

std::vector<std::string> check_menu(std::span<const std::uint8_t> bytes, std::vector<MenuStudy>* studies) {
  std::vector<std::string> faults;
  const std::size_t n = bytes.size() / (2 * kMenuRecordSize);
  if (n == 0) return {"no records"};
  if (n >= kMaxRecords) return {"255 records or more"};
  auto rec = [&](std::size_t i) { return bytes.subspan(i * kMenuRecordSize, kMenuRecordSize); };
  for (std::size_t i = 0; i < n; ++i) {
    if (stored_sum(rec(i)) != menu_record_sum(rec(i))) faults.push_back("record " + std::to_string(i) + ": checksum");
    if (std::memcmp(rec(i).data(), rec(n + i).data(), kMenuRecordSize) != 0)
      faults.push_back("record " + std::to_string(i) + ": the second copy differs");
  }
  if (rec(0)[0] != 0) faults.push_back("record 0 is not a sub-menu");
  std::vector<int> reached(n, 0);
  // The root counts as reached from the start, so a sub-menu that lists record 0 is a repeat and
  // does not walk it again.
  reached[0] = 1;
  std::function<void(std::size_t, const std::string&, int)> walk = [&](std::size_t i, const std::string& path,
                                                                      int depth) {
    const auto r = rec(i);
    const int count = s16(r, 30), first = s16(r, 32);
    if (count > 5) faults.push_back("record " + std::to_string(i) + ": more than five entries");
    // Tested before a child is read. With 4 records, first 1 and count 3 just fit, as 1 + 3 = 4.
    // More than five entries is a fault too, but there the walk goes on.
    if (count < 0 || first < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > n) {
      faults.push_back("record " + std::to_string(i) + ": children outside the file");
      return;
    }
    for (int c = first; c < first + count; ++c) {
      const auto child = rec(static_cast<std::size_t>(c));
      const std::string label(child.data() + 1, std::find(child.data() + 1, child.data() + 30, 0));
      const std::string here = path.empty() ? label : path + " / " + label;
      // A record is handled on its first visit only, which also ends the walk when sub-menus refer
      // back to each other.
      if (++reached[static_cast<std::size_t>(c)] != 1) continue;
      // The depth limit bounds the recursion; records reachable only through a sub-menu beyond it
      // are reported as not reached.
      if (child[0] == 0 && depth < 32) {
        walk(static_cast<std::size_t>(c), here, depth + 1);
      } else if (child[0] == 1) {
        const std::string text(child.data() + 34, std::find(child.data() + 34, child.data() + 42, 0));
        // Text without a number gives 0, which is a fault, but the study is still handed to the
        // caller.
        const int number = std::atoi(text.c_str());
        if (number < 1 || number > 255) faults.push_back("record " + std::to_string(c) + ": study number outside 1..255");
        if (studies) studies->push_back({number, here});
      } else if (child[0] != 0) {
        faults.push_back("record " + std::to_string(c) + ": kind is neither sub-menu nor study");
      }
    }
  };
  walk(0, "", 0);
  for (std::size_t i = 0; i < n; ++i)
    if (reached[i] != 1)
      faults.push_back("record " + std::to_string(i) + (reached[i] ? ": listed more than once" : ": not reached"));
  return faults;
}

}  // namespace q7gen
