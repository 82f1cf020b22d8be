// The record merge over any file contents, index and key: the result is whole
// records, holds the record at its index and every other record unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "exchange/frame/export_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const ExportRecordKind& kind = data[0] & 1 ? kDicomRecord : kDelimexRecord;
  const std::size_t key_size = std::min<std::size_t>(data[1] % 61, size - 2);
  const std::string_view name(reinterpret_cast<const char*>(data + 2), key_size / 2);
  const std::string_view id(reinterpret_cast<const char*>(data + 2 + key_size / 2), key_size - key_size / 2);
  // The file: the rest, repeated up to a few records so that whole ones occur.
  std::vector<std::uint8_t> db;
  const std::span<const std::uint8_t> rest(data + 2 + key_size, size - 2 - key_size);
  const std::size_t want = rest.empty() ? 0 : (data[0] >> 1) % 4 * kind.size + rest.size() % 97;
  for (std::size_t i = 0; i < want; ++i) db.push_back(rest[i % rest.size()]);

  bool found = false;
  const int index = find_export_record(db, kind, name, id, found);
  const std::size_t whole = db.size() / kind.size;
  if (index < 0 || static_cast<std::size_t>(index) > whole || found == (static_cast<std::size_t>(index) == whole))
    std::abort();
  std::vector<std::uint8_t> record(kind.size, data[1]);
  const std::vector<std::uint8_t> out = merge_export_records(db, kind, index, record);
  if (out.size() != (whole + (found ? 0 : 1)) * kind.size) std::abort();
  for (std::size_t i = 0; i < out.size() / kind.size; ++i) {
    const std::uint8_t* got = out.data() + i * kind.size;
    const std::uint8_t* want_bytes = i == static_cast<std::size_t>(index) ? record.data() : db.data() + i * kind.size;
    if (std::memcmp(got, want_bytes, kind.size) != 0) std::abort();
  }
  return 0;
}
