// The export record file C:\TEMP\DELIMDB: one record per patient of a batch,
// collected by the per-patient calls of DELIMEX or DICOM and read by their END
// phase. A record is the patient's key (name, then the ID in slot 202), ten
// template selection bytes and numbered 81-byte field slots, each a run of
// NUL-terminated strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

struct ExportRecordKind {
  std::size_t size;
  int slots;
};
inline constexpr std::size_t kExportKeySize = 30;
inline constexpr std::size_t kExportSelectionAt = 30;
inline constexpr int kExportTemplates = 10;
inline constexpr std::size_t kExportSlotsAt = 40;
inline constexpr std::size_t kExportSlotSize = 81;
inline constexpr ExportRecordKind kDelimexRecord {20695, 255};
inline constexpr ExportRecordKind kDicomRecord {17050, 210};
static_assert(kExportSlotsAt + kExportSlotSize * 255 == 20695 && kExportSlotsAt + kExportSlotSize * 210 == 17050);

// Patient fields and the first template field.
inline constexpr int kFieldName = 201, kFieldId = 202, kFieldDate = 203, kFieldTime = 204, kFieldLeftLine4 = 205,
                     kFieldRightLine1 = 206, kFieldRightLine2 = 207, kFieldRightLine3 = 208,
                     kFieldRightLine4 = 209, kFieldFirstTemplate = 240;

inline constexpr const char* kExportDbPath = "C:\\TEMP\\DELIMDB";
inline constexpr const char* kExportDbRecordPath = "C:\\TEMP\\DELIMDBT";
inline constexpr const char* kExportDbCopyPath = "C:\\TEMP\\DELIMDBC";

using ExportSlot = std::span<std::uint8_t, kExportSlotSize>;
using ConstExportSlot = std::span<const std::uint8_t, kExportSlotSize>;

struct ExportRecord {
  explicit ExportRecord(const ExportRecordKind& k) : kind(&k), bytes(k.size, 0) {}
  const ExportRecordKind* kind;
  std::vector<std::uint8_t> bytes;

  bool has_field(int field) const { return field >= 1 && field <= kind->slots; }
  // Slot `field`; callers check has_field first.
  ExportSlot slot(int field);
  ConstExportSlot slot(int field) const;
  std::string_view name_key() const;
  // Selection byte i (0..9) becomes '0' + i.
  void select_template(int i);
  std::uint8_t selection(int i) const { return bytes[kExportSelectionAt + static_cast<std::size_t>(i)]; }
};

// String k (1..7) of a slot, read within the slot only; "" past its end.
std::string_view slot_string(ConstExportSlot slot, int k);
// Clears the slot and writes the strings in turn; each is cut so that its
// terminator lies within the slot, and what no longer fits is left out.
void set_slot_strings(ExportSlot slot, std::initializer_list<std::string_view> strings);
bool slot_empty(ConstExportSlot slot);
// Where a string appended to the slot begins: behind the last non-empty string,
// or behind the empty first string of a slot without any.
std::size_t slot_append_position(ConstExportSlot slot);

// The index of the first whole record of `db` keyed by name and ID (each
// compared as text within 30 bytes, the name as its key holds it: at most 29
// characters), else the number of whole records, where a
// fresh record goes; `found` tells which.
int find_export_record(std::span<const std::uint8_t> db, const ExportRecordKind& kind, std::string_view name,
                       std::string_view id, bool& found);
// The whole records of `db` with the one at `index` replaced by `record`, or
// `record` appended when `index` is the number of whole records (or more). A
// partial record at the end of `db` is dropped.
std::vector<std::uint8_t> merge_export_records(std::span<const std::uint8_t> db, const ExportRecordKind& kind,
                                               int index, std::span<const std::uint8_t> record);
// The same merge as its three pieces, in order: the whole records of `db`
// before `index`, the record (cut or zero-filled to the record size), and the
// whole records after it. The first and last are views into `db`.
struct MergedRecords {
  std::span<const std::uint8_t> before;
  std::vector<std::uint8_t> record;
  std::span<const std::uint8_t> after;
};
MergedRecords merged_export_records(std::span<const std::uint8_t> db, const ExportRecordKind& kind, int index,
                                    std::span<const std::uint8_t> record);

// The patient's record from C:\TEMP\DELIMDB (missing: empty), or a fresh one
// keyed by the name; returns its index.
int locate_export_record(const ExportRecordKind& kind, std::string_view name, std::string_view id,
                         ExportRecord& out);
// The record written to DELIMDBT, and DELIMDB with it merged in at `index`
// written to DELIMDBC: 0, or 10 when either cannot be written or the record
// cannot be read back (the merge files stay; DELIMDB is untouched).
int merge_export_record(const ExportRecord& record, int index);
// DELIMDBT deleted and DELIMDBC renamed over DELIMDB in one step, so that a
// failure never loses the batch's records: 0, or 11 with every file left.
int finish_export_store();
// Both: 0, 10 or 11.
int store_export_record(const ExportRecord& record, int index);
