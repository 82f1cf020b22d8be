// libFuzzer target: any bytes as a counter text or file name give a number in
// 1..65535 or 0, as a plain reading of the digits says; any 86 bytes as an index
// record pass the checksum exactly when their sum matches; any bytes as a page's
// first bytes build a valid record whose texts stay within their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "archive/index/archive_index.h"

namespace {

// The digits after blanks and a sign, read without a limit.
long long plain_number(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  long long v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && v < 1000000; ++i) v = v * 10 + (t[i] - '0');
  return negative ? -v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int n = archive_number_of(text);
  const long long plain = plain_number(text);
  if (n != (plain >= 1 && plain <= kArchiveNumberMax ? plain : 0)) std::abort();

  if (size >= kArchiveRecordSize) {
    ArchiveDbRecord r;
    std::memcpy(&r, data, sizeof r);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 84; ++i) sum += data[i];
    std::uint16_t out = 0;
    if (db_record_checksum(r, &out) != ((sum & 0xFFFF) == r.checksum) || out != (sum & 0xFFFF)) std::abort();
    if (std::memcmp(&r, data, sizeof r) != 0) std::abort();
  }

  const int study = size > 0 ? data[0] * 3 - 100 : 0;
  const ArchiveDbRecord built = build_db_record(std::span(data, size), study);
  if (!db_record_checksum(built) || built.flags != kArchiveRecordInUse) std::abort();
  if (built.study != (study >= 0 && study <= 255 ? study : 0)) std::abort();
  // Each text is the page's text up to its NUL or its field's end, then zeros.
  const struct {
    const char* field;
    std::size_t size, at;
  } texts[] = {{built.name, 30, 32}, {built.id, 30, 62}, {built.exam_date, 22, 92}};
  for (const auto& t : texts) {
    bool ended = false;
    for (std::size_t i = 0; i < t.size; ++i) {
      const std::uint8_t from = t.at + i < size ? data[t.at + i] : 0;
      ended = ended || from == 0;
      if (static_cast<std::uint8_t>(t.field[i]) != (ended ? 0 : from)) std::abort();
    }
  }
  return 0;
}
