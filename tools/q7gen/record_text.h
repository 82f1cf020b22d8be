// Fixed-layout binary records as "name = value" lines: a table of named fields per
// record layout, a dump that names only what differs from a fresh record, and
// "raw" lines for bytes that no field covers, so any record dumps and writes back
// byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace q7gen {

enum class FieldKind {
  S8, U8, Hex8, Char,  // Char: one byte shown as a quoted character ("A")
  S16, U16, Hex16, S32,
  Text,                // fixed text; the dump keeps bytes after the terminator
  Hex16Array,          // width / 2 words in hex
};

struct RecordField {
  std::string name;
  std::size_t offset = 0;
  std::size_t width = 0;
  FieldKind kind = FieldKind::U8;
};
using FieldTable = std::vector<RecordField>;

template <class T>
constexpr FieldKind kind_of() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_array_v<U>) {
    static_assert(std::is_same_v<std::remove_extent_t<U>, char> || std::is_same_v<std::remove_extent_t<U>, std::uint16_t>);
    return std::is_same_v<std::remove_extent_t<U>, char> ? FieldKind::Text : FieldKind::Hex16Array;
  } else if constexpr (std::is_same_v<U, std::int8_t>) {
    return FieldKind::S8;
  } else if constexpr (std::is_same_v<U, std::uint8_t>) {
    return FieldKind::U8;
  } else if constexpr (std::is_same_v<U, std::int16_t>) {
    return FieldKind::S16;
  } else if constexpr (std::is_same_v<U, std::uint16_t>) {
    return FieldKind::U16;
  } else {
    static_assert(std::is_same_v<U, std::int32_t>);
    return FieldKind::S32;
  }
}

// A field of a packed record struct under its member name; `as` overrides the
// kind that the member's type gives (Hex8 for flag bytes, Char for letters).
#define Q7GEN_FIELD(R, member) \
  ::q7gen::RecordField { #member, offsetof(R, member), sizeof(R::member), ::q7gen::kind_of<decltype(R::member)>() }
#define Q7GEN_FIELD_AS(R, member, as) \
  ::q7gen::RecordField { #member, offsetof(R, member), sizeof(R::member), ::q7gen::FieldKind::as }

// Adds `sub`'s fields at `base` with `prefix` before each name.
void add_fields(FieldTable& table, const FieldTable& sub, std::size_t base, const std::string& prefix);

const RecordField* find_field(const FieldTable& table, std::string_view name);

// The value text of a field as the dump writes it.
std::string field_value(const RecordField& f, std::span<const std::uint8_t> record);
// Sets a field from its value text; false with `error` when it does not parse or fit.
bool set_field(const RecordField& f, std::span<std::uint8_t> record, std::string_view value, std::string& error);

// Appends "name = value" lines for the fields whose bytes differ from `base`, then
// "raw = <offset> <hex>" lines for runs of bytes below `end` that no field covers
// and that differ from `base`.
void dump_fields(std::string& out, const FieldTable& table, std::span<const std::uint8_t> record,
                 std::span<const std::uint8_t> base, std::size_t end);
// "raw" value: a decimal offset and hex digits; writes the bytes within `record`.
bool set_raw(std::span<std::uint8_t> record, std::string_view value, std::string& error);

// Bytes as hex digit pairs, and back.
std::string hex_digits(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> parse_hex_digits(std::string_view digits);
// "<offset> <hex digits>" lines, one per `row` bytes that are not all zero, each
// cut after its last non-zero byte: the compact form of a large block.
void dump_rows(std::string& out, std::string_view key, std::span<const std::uint8_t> bytes, std::size_t row);
bool set_row(std::span<std::uint8_t> bytes, std::string_view value, std::string& error);

// A text field quoted with every control byte as \xNN, so that label escapes read
// as their codes.
std::string quote_field(std::string_view bytes);

// Fields must lie inside the record and not overlap; false names the first fault.
bool check_table(const FieldTable& table, std::size_t record_size, std::string& error);

}  // namespace q7gen
