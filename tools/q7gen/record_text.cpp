/*
 * Converts fixed-layout records to "name = value" text and back, driven by tables that give each
 * field's name, kind, offset and width. dump_fields writes the fields that differ from a base
 * record and puts other differing bytes into "raw" lines, while set_field and set_raw apply such
 * lines to a record's bytes. The conversions work on little-endian bytes in place and take offsets
 * on trust, so a table should pass check_table for the record's size before it is used. dump_rows
 * and set_row do the same job for plain byte areas.
 */
#include "tools/q7gen/record_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

// Reads n bytes, lowest first. A set top bit in a signed value is turned negative by subtracting
// 2^(8n): FE FF gives 65534 - 65536 = -2. The n < 8 test keeps the shift within the width of the
// type.
long long read_le(std::span<const std::uint8_t> r, std::size_t at, std::size_t n, bool is_signed) {
  unsigned long long v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<unsigned long long>(r[at + i]) << (8 * i);
  if (is_signed && n < 8 && (v >> (8 * n - 1)) & 1) return static_cast<long long>(v) - (1LL << (8 * n));
  return static_cast<long long>(v);
}

// Keeps the low n bytes and drops the rest, so the range must be checked beforehand, as set_field
// does. -2 in two bytes becomes FE FF.
void write_le(std::span<std::uint8_t> r, std::size_t at, std::size_t n, long long v) {
  const auto u = static_cast<unsigned long long>(v);
  for (std::size_t i = 0; i < n; ++i) r[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

struct Range {
  long long lo, hi;
};

// Inclusive limits of one number of the kind, for an array those of an element. Text has no
// numeric range, and set_field deals with it before asking.
Range range_of(FieldKind k) {
  switch (k) {
    case FieldKind::S8: return {-128, 127};
    case FieldKind::U8:
    case FieldKind::Hex8:
    case FieldKind::Char: return {0, 255};
    case FieldKind::S16: return {-32768, 32767};
    case FieldKind::U16:
    case FieldKind::Hex16:
    case FieldKind::Hex16Array: return {0, 65535};
    case FieldKind::S32: return {-2147483648LL, 2147483647LL};
    case FieldKind::Text: break;
  }
  return {0, 0};
}

// Bytes of one number, which for Hex16Array is an element and not the field's width.
std::size_t size_of(FieldKind k) {
  switch (k) {
    case FieldKind::S16:
    case FieldKind::U16:
    case FieldKind::Hex16:
    case FieldKind::Hex16Array: return 2;
    case FieldKind::S32: return 4;
    default: return 1;
  }
}

bool is_signed(FieldKind k) { return k == FieldKind::S8 || k == FieldKind::S16 || k == FieldKind::S32; }

std::string hex(long long v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, v);
  return buf;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "<offset> <rest>"
bool split_offset(std::string_view value, std::size_t& offset, std::string_view& rest) {
  const std::size_t blank = value.find(' ');
  // A value without a blank has no data part and is refused. Extra blanks before the data are
  // skipped.
  if (blank == std::string_view::npos) return false;
  auto n = parse_number(value.substr(0, blank));
  if (!n || *n < 0) return false;
  offset = static_cast<std::size_t>(*n);
  rest = value.substr(blank + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return true;
}

}  // namespace

// Places a sub-record's table inside a larger one. With base 100 and prefix "panel_A.", a field x
// at offset 4 becomes panel_A.x at 104. The sub-table's entries are copied, so it can be added
// again at another base.
void add_fields(FieldTable& table, const FieldTable& sub, std::size_t base, const std::string& prefix) {
  for (RecordField f : sub) {
    f.name = prefix + f.name;
    f.offset += base;
    table.push_back(std::move(f));
  }
}

// The pointer leads into the table and is good only while the table is neither changed nor
// destroyed. Null means no such name.
const RecordField* find_field(const FieldTable& table, std::string_view name) {
  for (const RecordField& f : table)
    if (f.name == name) return &f;
  return nullptr;
}

std::string quote_field(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    // Through unsigned char, so bytes from 0x80 up are not negative and come out as two hex
    // digits, 0xE9 as \xE9.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string field_value(const RecordField& f, std::span<const std::uint8_t> r) {
  switch (f.kind) {
    case FieldKind::Text:
      return quote_field(field_text(reinterpret_cast<const char*>(r.data() + f.offset), f.width));
    case FieldKind::Char: {
      const std::uint8_t c = r[f.offset];
      // Quotes and backslashes go out as numbers, which avoids escapes here. set_field tells the
      // two forms apart by the leading quote.
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') return std::string("\"") + static_cast<char>(c) + "\"";
      return std::to_string(c);
    }
    case FieldKind::Hex8: return hex(r[f.offset], 2);
    case FieldKind::Hex16: return hex(read_le(r, f.offset, 2, false), 4);
    case FieldKind::Hex16Array: {
      std::string out;
      for (std::size_t i = 0; i < f.width / 2; ++i) {
        if (i) out += ' ';
        out += hex(read_le(r, f.offset + 2 * i, 2, false), 4);
      }
      return out;
    }
    default: return std::to_string(read_le(r, f.offset, size_of(f.kind), is_signed(f.kind)));
  }
}

// The reverse of field_value. The field's place in r must exist, as no bounds are checked here.
bool set_field(const RecordField& f, std::span<std::uint8_t> r, std::string_view value, std::string& error) {
  if (f.kind == FieldKind::Text || (f.kind == FieldKind::Char && !value.empty() && value.front() == '"')) {
    auto s = unquote(value);
    if (!s) {
      error = f.name + " takes a quoted text";
      return false;
    }
    if (f.kind == FieldKind::Char) {
      if (s->size() != 1) {
        error = f.name + " takes one character";
        return false;
      }
      r[f.offset] = static_cast<std::uint8_t>((*s)[0]);
      return true;
    }
    // A text may fill the whole width, in which case no terminating zero is stored.
    if (s->size() > f.width) {
      error = f.name + " holds at most " + std::to_string(f.width) + " bytes";
      return false;
    }
    // Clears the field first so that nothing of a longer earlier text remains behind the new one.
    std::memset(r.data() + f.offset, 0, f.width);
    std::memcpy(r.data() + f.offset, s->data(), s->size());
    return true;
  }
  const std::size_t each = size_of(f.kind);
  // An array needs exactly as many numbers as it has elements: a width of 8 takes 4.
  const std::size_t count = f.kind == FieldKind::Hex16Array ? f.width / 2 : 1;
  auto values = parse_numbers(value);
  if (!values || values->size() != count) {
    error = f.name + (count == 1 ? " takes a number" : " takes " + std::to_string(count) + " numbers");
    return false;
  }
  const Range range = range_of(f.kind);
  for (std::size_t i = 0; i < count; ++i) {
    const long long v = (*values)[i];
    if (v < range.lo || v > range.hi) {
      error = f.name + " is out of range";
      return false;
    }
    write_le(r, f.offset + i * each, each, v);
  }
  return true;
}

// Both records must hold at least end bytes and reach to the end of the table's last field. The
// text has meaning only together with the same base, since equal fields are left out.
void dump_fields(std::string& out, const FieldTable& table, std::span<const std::uint8_t> r,
                 std::span<const std::uint8_t> base, std::size_t end) {
  // Marks bytes that belong to a field, whether or not it differed, so that no byte is reported
  // both by name and as raw.
  std::vector<bool> covered(end, false);
  for (const RecordField& f : table) {
    for (std::size_t i = f.offset; i < f.offset + f.width && i < end; ++i) covered[i] = true;
    if (std::memcmp(r.data() + f.offset, base.data() + f.offset, f.width) == 0) continue;
    out += f.name + " = " + field_value(f, r) + "\n";
  }
  for (std::size_t i = 0; i < end;) {
    if (covered[i] || r[i] == base[i]) {
      ++i;
      continue;
    }
    // A run stops at a field or at a byte equal to the base. If bytes 10 to 12 and 14 differ, two
    // lines come out, at 10 and at 14.
    std::size_t j = i;
    while (j < end && !covered[j] && r[j] != base[j]) ++j;
    out += "raw = " + std::to_string(i) + " " + hex_digits(r.subspan(i, j - i)) + "\n";
    i = j;
  }
}

bool set_raw(std::span<std::uint8_t> r, std::string_view value, std::string& error) { return set_row(r, value, error); }

std::string hex_digits(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> parse_hex_digits(std::string_view d) {
  // Empty input is an error too, so a row with an offset but no bytes is refused.
  if (d.empty() || d.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < d.size(); i += 2) {
    const int hi = hex_value(d[i]), lo = hex_value(d[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Leaves out zeros at the end of a row and rows of nothing but zeros, so the reader has to start
// from a zeroed area. With rows of 16, 20 bytes give rows at 0 and 16. row must be above 0 or the
// loop would not advance.
void dump_rows(std::string& out, std::string_view key, std::span<const std::uint8_t> bytes, std::size_t row) {
  for (std::size_t at = 0; at < bytes.size(); at += row) {
    std::size_t n = std::min(row, bytes.size() - at);
    while (n > 0 && bytes[at + n - 1] == 0) --n;
    if (n == 0) continue;
    out += std::string(key) + " = " + std::to_string(at) + " " + hex_digits(bytes.subspan(at, n)) + "\n";
  }
}

bool set_row(std::span<std::uint8_t> bytes, std::string_view value, std::string& error) {
  std::size_t offset = 0;
  std::string_view rest;
  if (!split_offset(value, offset, rest)) {
    error = "expected an offset and hex digits";
    return false;
  }
  auto data = parse_hex_digits(rest);
  if (!data) {
    error = "expected pairs of hex digits after the offset";
    return false;
  }
  // Comparing the offset first keeps the subtraction from wrapping below zero. Nothing is copied
  // until the whole row is known to fit.
  if (offset > bytes.size() || data->size() > bytes.size() - offset) {
    error = "bytes beyond the end";
    return false;
  }
  std::copy(data->begin(), data->end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

bool check_table(const FieldTable& table, std::size_t record_size, std::string& error) {
  std::vector<const RecordField*> by_offset;
  for (const RecordField& f : table) by_offset.push_back(&f);
  // Sorts pointers, so the table keeps its own order, which is the order dump_fields writes in.
  std::sort(by_offset.begin(), by_offset.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
  for (std::size_t i = 0; i < by_offset.size(); ++i) {
    const RecordField& f = *by_offset[i];
    if (f.width == 0 || f.offset + f.width > record_size) {
      error = f.name + " lies outside the record";
      return false;
    }
    // Comparing neighbours is enough: once sorted, if each field ends before the next begins, no
    // two can overlap. Two fields at the same offset are caught too, as widths of 0 were refused
    // above.
    if (i + 1 < by_offset.size() && by_offset[i + 1]->offset < f.offset + f.width) {
      error = f.name + " overlaps " + by_offset[i + 1]->name;
      return false;
    }
  }
  return true;
}

}  // namespace q7gen
