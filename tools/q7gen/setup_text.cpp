/*
 * Converts the instrument's setup record to text and back by walking setup_fields(), a table whose
 * entries give a name, byte offset, width and type. Both directions work on the record's raw
 * bytes, low byte first, so the table has to match the struct's layout. Writing prints one line
 * per entry; reading starts from the defaults, finds the entry for each line's key and stores the
 * checked value over them. When reading fails on a field, the record already holds the defaults
 * and the earlier lines, so the caller has to discard it.
 */
#include "tools/q7gen/setup_text.h"

#include <cstring>
#include <limits>

#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

const SetupField* find_field(std::string_view name) {
  for (const SetupField& f : setup_fields())
    if (name == f.name) return &f;
  return nullptr;
}

// Words are signed 16-bit values like S16. Text has no numeric range; texts are stored before this
// check is reached.
bool in_range(long long v, SetupFieldType t) {
  switch (t) {
    case SetupFieldType::S8: return v >= -128 && v <= 127;
    case SetupFieldType::U8: return v >= 0 && v <= 255;
    case SetupFieldType::S16:
    case SetupFieldType::Words: return v >= -32768 && v <= 32767;
    case SetupFieldType::U16: return v >= 0 && v <= 65535;
    case SetupFieldType::Text: return false;
  }
  return false;
}

bool is_port(std::string_view name) { return name.ends_with("_port"); }

}  // namespace

std::string setup_to_text(const HardwareSetup& rec) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
  std::string out = "# setup.hdw, the instrument's configuration record\n";
  for (const SetupField& f : setup_fields()) {
    const std::uint8_t* p = bytes + f.offset;
    out += f.name;
    out += " = ";
    char buf[32];
    switch (f.type) {
      case SetupFieldType::S8: out += std::to_string(static_cast<std::int8_t>(p[0])); break;
      case SetupFieldType::U8: out += std::to_string(p[0]); break;
      // The low byte comes first and the cast restores the sign: FE FF gives 65534, then -2.
      case SetupFieldType::S16: out += std::to_string(static_cast<std::int16_t>(p[0] | p[1] << 8)); break;
      case SetupFieldType::U16:
        if (is_port(f.name)) {
          // Bytes F8 03 print as 0x3F8. The longest result, 0xFFFF, takes 7 of the 32 bytes.
          std::snprintf(buf, sizeof buf, "0x%X", p[0] | p[1] << 8);
          out += buf;
        } else {
          out += std::to_string(p[0] | p[1] << 8);
        }
        break;
      case SetupFieldType::Words:
        for (std::size_t i = 0; i < f.width / 2; ++i) {
          if (i) out += ' ';
          out += std::to_string(static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8));
        }
        break;
      case SetupFieldType::Text:
        out += quote(field_text(reinterpret_cast<const char*>(p), f.width));
        break;
    }
    out += '\n';
  }
  return out;
}

bool setup_from_text(std::string_view text, HardwareSetup& rec, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  rec = default_setup();
  auto* bytes = reinterpret_cast<std::uint8_t*>(&rec);
  for (const Line& l : lines) {
    const std::string where = "line " + std::to_string(l.number) + ": ";
    const SetupField* f = find_field(l.key);
    if (!f) {
      error = where + "unknown field '" + l.key + "'";
      return false;
    }
    std::uint8_t* p = bytes + f->offset;
    if (f->type == SetupFieldType::Text) {
      auto s = unquote(l.value);
      if (!s) {
        error = where + "expected a quoted text";
        return false;
      }
      if (s->size() > f->width) {
        error = where + l.key + " holds at most " + std::to_string(f->width) + " bytes";
        return false;
      }
      // Clearing first keeps the tail of a longer default from surviving behind a shorter text. A
      // text of exactly the field's width leaves no terminator.
      std::memset(p, 0, f->width);
      std::memcpy(p, s->data(), s->size());
      continue;
    }
    std::vector<long long> values;
    if (f->type == SetupFieldType::Words) {
      auto v = parse_numbers(l.value);
      if (!v || v->size() != f->width / 2) {
        error = where + l.key + " takes " + std::to_string(f->width / 2) + " numbers";
        return false;
      }
      values = *v;
    } else {
      auto v = parse_number(l.value);
      if (!v) {
        error = where + "expected a number";
        return false;
      }
      values.push_back(*v);
    }
    const std::size_t each = f->type == SetupFieldType::S8 || f->type == SetupFieldType::U8 ? 1 : 2;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!in_range(values[i], f->type)) {
        error = where + l.key + " is out of range";
        return false;
      }
      // The cast wraps negatives: -2 becomes 0xFFFE, stored as FE FF, or as FE alone in an S8
      // field.
      const auto u = static_cast<std::uint16_t>(values[i]);
      p[i * each] = static_cast<std::uint8_t>(u & 0xFF);
      if (each == 2) p[i * each + 1] = static_cast<std::uint8_t>(u >> 8);
    }
  }
  return true;
}

}  // namespace q7gen
