/*
 * Names the numbered pages of the two archive folders, finds the highest number in use, and reads,
 * stamps and writes the index records in place. Record k starts at byte k * 86, so the page number
 * alone locates it. The folder settings are looked up afresh on each call. write_db_record stores
 * the bytes as given, so a changed record must be stamped through db_record_checksum first.
 */
#include "archive/index/archive_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "kit/file_search.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

namespace {

// Copies a header text into a record field: stops at the text's NUL and never
// writes past the field, so a full field has no terminator.
template <std::size_t N>
void copy_field(char (&field)[N], std::span<const std::uint8_t> header, std::size_t at) {
  for (std::size_t i = 0; i < N && at + i < header.size() && header[at + i] != 0; ++i)
    field[i] = static_cast<char>(header[at + i]);
}

std::span<const std::uint8_t> bytes_of(const ArchiveDbRecord& record) {
  return {reinterpret_cast<const std::uint8_t*>(&record), sizeof record};
}

}  // namespace

ArchiveFolder archive_folder(int folder) {
  if (folder == 1) return {text_of(hardware_setup.archive_path_1), text_of(hardware_setup.archive_ext_1)};
  return {text_of(hardware_setup.archive_path_2), text_of(hardware_setup.archive_ext_2)};
}

std::string archive_file_name(int folder, int number) {
  const ArchiveFolder f = archive_folder(folder);
  std::string name = std::string(f.path) + std::to_string(number);
  if (!f.ext.empty()) name += "." + std::string(f.ext);
  return name;
}

std::string archive_counter_name(int folder) { return std::string(archive_folder(folder).path) + "0"; }

int archive_number_of(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // value is at most 65535 before this step, so it reaches at most 655359 and a long run of
    // digits cannot overflow it.
    value = value * 10 + (text[i] - '0');
    if (value > kArchiveNumberMax) return 0;  // a stray "65536" is no page
  }
  // " 17.ARC" gives 17, since reading stops at the first character that is no digit; "-5" and
  // "ABC" give 0.
  return negative || value < 1 ? 0 : static_cast<int>(value);
}

bool db_record_checksum(const ArchiveDbRecord& record, std::uint16_t* out_sum) {
  const auto bytes = bytes_of(record);
  std::uint16_t sum = 0;
  // Stopping before the checksum has the same effect as counting its bytes as zero. The 84 bytes
  // add up to at most 84 * 255 = 21420, so the sum never wraps.
  for (std::size_t i = 0; i < offsetof(ArchiveDbRecord, checksum); ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
  // The comparison must come before the store below: out_sum may point at this record's own
  // checksum, which would then be equal every time.
  const bool valid = record.checksum == sum;
  if (out_sum) *out_sum = sum;
  return valid;
}

ArchiveDbRecord build_db_record(std::span<const std::uint8_t> header, int study) {
  ArchiveDbRecord r;
  // copy_field writes no terminator and no padding. These zeros end the shorter texts, give the
  // checksum fixed bytes to cover, and leave a text empty when the header does not reach it.
  std::memset(&r, 0, sizeof r);
  r.flags = kArchiveRecordInUse;
  copy_field(r.name, header, 32);
  copy_field(r.id, header, 62);
  copy_field(r.exam_date, header, 92);
  // A number that does not fit would name another study.
  r.study = study >= 0 && study <= 255 ? static_cast<std::uint8_t>(study) : 0;
  db_record_checksum(r, &r.checksum);
  return r;
}

std::uint16_t last_archive_number(int folder) {
  const ArchiveFolder f = archive_folder(folder);
  if (f.path.empty()) return 0;  // no such folder: never a scan of the working folder
  int n = 0;
  if (const auto counter = host::read_file(host::host_path(archive_counter_name(folder)), 64);
      counter && !counter->empty()) {
    n = archive_number_of(std::string_view(reinterpret_cast<const char*>(counter->data()), counter->size()));
    // A page after the counter's number means the counter fell behind.
    if (n != 0 && n < kArchiveNumberMax && host::read_file(host::host_path(archive_file_name(folder, n + 1)), 0))
      n = 0;
  }
  // Zero means no usable counter. With a counter of 17, finding page 18 also leads here, and the
  // folder's names decide. The counter file "0" is among them but counts as 0, so it cannot raise
  // the result.
  if (n == 0) {
    FileSearchRecord search;
    for (int found = find_first_file(std::string(f.path) + "*.*", search, 0); found == 0;
         found = find_next_file(search))
      n = std::max(n, archive_number_of(search.name));
    find_close(search);
  }
  // archive_number_of never exceeds 65535, so the cast loses nothing.
  return static_cast<std::uint16_t>(n);
}

int write_archive_counter(int folder, int number) {
  const std::string digits = std::to_string(number);
  return host::write_file_atomic(host::host_path(archive_counter_name(folder)),
                                 {reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()});
}

int write_db_record(int number, const ArchiveDbRecord& record) {
  // Page 17 is written at byte 17 * 86 = 1462.
  return host::write_in_place(host::host_path(kArchiveIndexPath), static_cast<std::uint64_t>(number) * kArchiveRecordSize,
                              bytes_of(record));
}

bool read_db_record(int number, ArchiveDbRecord& record) {
  const auto bytes = host::read_file_at(host::host_path(kArchiveIndexPath),
                                        static_cast<std::uint64_t>(number) * kArchiveRecordSize, sizeof record);
  if (!bytes || bytes->size() != sizeof record) return false;
  std::memcpy(&record, bytes->data(), sizeof record);
  return true;
}

int zero_db_record(int number) {
  ArchiveDbRecord record;
  // The contents read are thrown away; the read shows that the record exists, so the write cannot
  // lengthen the index.
  if (!read_db_record(number, record)) return ENOENT;
  // Zeros need no stamping: the sum of the bytes is 0, as is the stored checksum, and the in-use
  // bit is clear.
  std::memset(&record, 0, sizeof record);
  return write_db_record(number, record);
}
