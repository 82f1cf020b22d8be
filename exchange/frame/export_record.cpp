/*
 * Keeps one fixed-size record per patient in a batch file and gives access to the strings inside a
 * record's slots. A caller locates the patient's record, or gets a fresh one with the index behind
 * the last, changes its slots and stores it at that index. Storing writes a complete merged copy
 * beside the file and then renames it over the old one, and a failed merge returns before the
 * rename. find_export_record and the merge functions on spans work the same way on bytes in
 * memory.
 */
#include "exchange/frame/export_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"

namespace {

std::string_view text_within(const std::uint8_t* p, std::size_t size) {
  const char* c = reinterpret_cast<const char*>(p);
  return {c, strnlen(c, size)};
}

// A merge file created and written whole from its pieces in order: 0, or the
// errno of the failing step.
int write_merge_file(const std::string& dos_path, std::initializer_list<host::FilePiece> pieces) {
  return host::write_private_file(host::host_path(dos_path), std::span(pieces.begin(), pieces.size()));
}

// Slot 202 starts at 40 + 81 * 201 = 16321, counted from the record's start.
constexpr std::size_t kIdAt = kExportSlotsAt + kExportSlotSize * (kFieldId - 1);

// A record's key and ID field against a name and ID: each compared as text
// within 30 bytes, the key keeping its terminator (a name of 30 characters is
// keyed by its first 29).
bool name_keys(const std::uint8_t* key, std::string_view name) {
  // A key of 30 bytes without a NUL never matches, since the name side is cut to 29 characters.
  return text_within(key, kExportKeySize) == name.substr(0, std::min(name.size(), kExportKeySize - 1));
}
// IDs that agree in their first 30 characters count as equal, though the slot has room for 80.
bool id_keys(const std::uint8_t* id_field, std::string_view id) {
  return text_within(id_field, kExportKeySize) == id.substr(0, std::min(id.size(), kExportKeySize));
}

}  // namespace

ExportSlot ExportRecord::slot(int field) {
  return ExportSlot(bytes.data() + kExportSlotsAt + kExportSlotSize * static_cast<std::size_t>(field - 1),
                    kExportSlotSize);
}

ConstExportSlot ExportRecord::slot(int field) const {
  return ConstExportSlot(bytes.data() + kExportSlotsAt + kExportSlotSize * static_cast<std::size_t>(field - 1),
                         kExportSlotSize);
}

std::string_view ExportRecord::name_key() const { return text_within(bytes.data(), kExportKeySize); }

void ExportRecord::select_template(int i) {
  if (i < 0 || i >= kExportTemplates) return;
  bytes[kExportSelectionAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + i);
}

std::string_view slot_string(ConstExportSlot slot, int k) {
  std::size_t at = 0;
  for (int i = 1; i < k; ++i) {
    // Each step skips one string and its NUL: with "A" and "BC" in the slot, string 2 starts at 0
    // + 1 + 1 = 2. A string without a NUL runs to the slot's end and pushes the position past 80,
    // which gives the empty result.
    at += strnlen(reinterpret_cast<const char*>(slot.data() + at), kExportSlotSize - at) + 1;
    if (at >= kExportSlotSize) return {};
  }
  return text_within(slot.data() + at, kExportSlotSize - at);
}

void set_slot_strings(ExportSlot slot, std::initializer_list<std::string_view> strings) {
  std::fill(slot.begin(), slot.end(), std::uint8_t {0});
  std::size_t at = 0;
  for (std::string_view s : strings) {
    if (at >= kExportSlotSize) break;
    // Byte 80 is kept for a NUL: a first string of 100 characters is cut to 80, moves the position
    // to 81 and leaves no room for the next. An empty string still takes its one byte, so the
    // strings behind it keep their numbers.
    const std::size_t n = std::min(s.size(), kExportSlotSize - 1 - at);
    std::memcpy(slot.data() + at, s.data(), n);
    slot[at + n] = 0;
    at += n + 1;
  }
}

bool slot_empty(ConstExportSlot slot) { return slot[0] == 0; }

// Walks the strings and remembers the end of the last non-empty one, so gaps are stepped over:
// "A", "", "B" gives 5. One string of 80 characters gives 81, just outside the slot, so a caller
// must check for room.
std::size_t slot_append_position(ConstExportSlot slot) {
  std::size_t at = 0, behind_last = 0;
  while (at < kExportSlotSize) {
    const std::size_t n = strnlen(reinterpret_cast<const char*>(slot.data() + at), kExportSlotSize - at);
    if (at + n >= kExportSlotSize) break;  // no terminator: nothing more to read
    if (n > 0) behind_last = at + n + 1;
    at += n + 1;
  }
  return behind_last == 0 ? 1 : behind_last;
}

int find_export_record(std::span<const std::uint8_t> db, const ExportRecordKind& kind, std::string_view name,
                       std::string_view id, bool& found) {
  const std::size_t whole = db.size() / kind.size;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint8_t* r = db.data() + i * kind.size;
    if (name_keys(r, name) && id_keys(r + kIdAt, id)) {
      found = true;
      return static_cast<int>(i);
    }
  }
  found = false;
  return static_cast<int>(whole);
}

MergedRecords merged_export_records(std::span<const std::uint8_t> db, const ExportRecordKind& kind, int index,
                                    std::span<const std::uint8_t> record) {
  const std::size_t whole = db.size() / kind.size;
  // A negative index counts as 0, and one beyond the end as an append. Of 3 whole records, index 1
  // gives 1 before and 3 - 1 - 1 = 1 after; index 3 gives 3 before and none after.
  const std::size_t at = std::min(static_cast<std::size_t>(std::max(index, 0)), whole);
  MergedRecords m;
  m.before = db.first(at * kind.size);
  m.record.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), kind.size)));
  m.record.resize(kind.size, 0);
  if (at < whole) m.after = db.subspan((at + 1) * kind.size, (whole - at - 1) * kind.size);
  return m;
}

std::vector<std::uint8_t> merge_export_records(std::span<const std::uint8_t> db, const ExportRecordKind& kind,
                                               int index, std::span<const std::uint8_t> record) {
  const MergedRecords m = merged_export_records(db, kind, index, record);
  std::vector<std::uint8_t> out;
  out.reserve(m.before.size() + m.record.size() + m.after.size());
  out.insert(out.end(), m.before.begin(), m.before.end());
  out.insert(out.end(), m.record.begin(), m.record.end());
  out.insert(out.end(), m.after.begin(), m.after.end());
  return out;
}

int locate_export_record(const ExportRecordKind& kind, std::string_view name, std::string_view id,
                         ExportRecord& out) {
  out = ExportRecord(kind);
  // Each record's key and, where it is the name's, its ID are read: the batch's
  // records are not read whole for every patient.
  const host::FileReader db(host::host_path(kExportDbPath));
  const std::uint64_t whole = db.size() / kind.size;
  std::uint8_t key[kExportKeySize], id_field[kExportKeySize];
  for (std::uint64_t i = 0; i < whole; ++i) {
    const std::uint64_t at = i * kind.size;
    if (!db.read_at(at, key)) return static_cast<int>(i);
    if (!name_keys(key, name)) continue;
    if (!db.read_at(at + kIdAt, id_field)) return static_cast<int>(i);
    if (id_keys(id_field, id) && db.read_at(at, out.bytes)) return static_cast<int>(i);
  }
  // A record read that failed may have left bytes in the output, so it is cleared again before the
  // key goes in. Only the name is set here; the ID slot stays zero until the caller fills it, and
  // later searches compare it.
  std::fill(out.bytes.begin(), out.bytes.end(), std::uint8_t {0});
  std::memcpy(out.bytes.data(), name.data(), std::min(name.size(), kExportKeySize - 1));
  return static_cast<int>(whole);
}

int merge_export_record(const ExportRecord& record, int index) {
  if (write_merge_file(kExportDbRecordPath, {{record.bytes}}) != 0) return kResultNoData;
  // The record goes in as it reads back from DELIMDBT, as the merge always took it.
  std::vector<std::uint8_t> stored;
  if (host::read_sized_file(host::host_path(kExportDbRecordPath), record.kind->size, stored) != host::kSizedReadOk)
    return kResultNoData;
  // The records before and after it are copied from DELIMDB by the kernel; a
  // partial record at its end is dropped.
  const host::FileReader db(host::host_path(kExportDbPath));
  const std::uint64_t size = record.kind->size, whole = db.size() / size;
  const std::uint64_t at = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(index, 0)), whole);
  // The test keeps the unsigned subtraction from wrapping when the record is appended.
  const std::uint64_t after = at < whole ? whole - at - 1 : 0;
  // Ranges are given as offset and length: replacing index 1 of 3 DELIMEX records copies 20695
  // bytes from 0, then the new record, then 20695 bytes from 41390.
  if (write_merge_file(kExportDbCopyPath, {{{}, db.fd(), 0, at * size},
                                           {stored},
                                           {{}, db.fd(), (at + 1) * size, after * size}}) != 0)
    return kResultNoData;
  return 0;
}

// Call this only after merge_export_record gave 0, as it renames whatever DELIMDBC holds.
int finish_export_store() {
  if (host::remove_file(host::host_path(kExportDbRecordPath)) != 0) return kResultFileError;
  const std::string to = host::host_path(kExportDbPath);
  if (host::crash_point(host::FileCall::Rename, to) != 0) return kResultFileError;
  if (std::rename(host::host_path(kExportDbCopyPath).c_str(), to.c_str()) != 0) return kResultFileError;
  return 0;
}

int store_export_record(const ExportRecord& record, int index) {
  if (const int result = merge_export_record(record, index)) return result;
  return finish_export_store();
}
