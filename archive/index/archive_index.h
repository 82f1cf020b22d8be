// The numbered archive: file names, the counter file "0" of each archive folder
// and the index c:\programs\DB, a flat array of 86-byte records (record k belongs
// to page k of Archive Path 1; record 0 is never data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kArchiveNumberMax = 65535;  // numbers are 1..65535
inline constexpr const char* kArchiveIndexPath = "c:\\programs\\DB";
inline constexpr std::size_t kArchiveRecordSize = 86;
inline constexpr std::size_t kArchiveHeaderNeeded = 114;  // a page's bytes up to the end of its exam date

#pragma pack(push, 1)
struct ArchiveDbRecord {
  std::uint8_t flags;      // bit 0: in use
  char name[30];           // texts as the page header holds them, a full field without terminator
  char id[30];
  char exam_date[22];
  std::uint8_t study;      // the study's number, 0 when not known or above 255
  std::uint16_t checksum;  // sum of all 86 bytes, these two counted as zero
};
#pragma pack(pop)
static_assert(sizeof(ArchiveDbRecord) == kArchiveRecordSize);
static_assert(offsetof(ArchiveDbRecord, name) == 1);
static_assert(offsetof(ArchiveDbRecord, id) == 31);
static_assert(offsetof(ArchiveDbRecord, exam_date) == 61);
static_assert(offsetof(ArchiveDbRecord, study) == 83);
static_assert(offsetof(ArchiveDbRecord, checksum) == 84);

inline constexpr std::uint8_t kArchiveRecordInUse = 0x01;

// Archive folder 1 (Archive Path 1, Archive Ext. 1) or, for any other value,
// folder 2 (Archive Path 2, Archive Ext. 2), as setup.hdw holds them.
struct ArchiveFolder {
  std::string_view path;  // DOS folder ending in '\'; empty: not used
  std::string_view ext;   // empty: none
};
ArchiveFolder archive_folder(int folder);

// "<path><n>" or "<path><n>.<ext>": the DOS path of page n in the folder.
std::string archive_file_name(int folder, int number);
// "<path>0", the folder's counter.
std::string archive_counter_name(int folder);

// The number a counter text or file name stands for: its leading decimal number
// (blanks and a sign allowed before it), 0 when that is not 1..65535.
int archive_number_of(std::string_view text);

// Checks a record: computes its sum (the checksum bytes counted as zero), stores
// it through out_sum when given, and returns whether the stored checksum equals
// it. Writers stamp a record by passing &record.checksum.
bool db_record_checksum(const ArchiveDbRecord& record, std::uint16_t* out_sum = nullptr);

// The record of a page from its first kArchiveHeaderNeeded bytes (fewer: those
// texts empty): in use, the name, ID and exam date, the study (0 when it does not
// fit a byte), stamped.
ArchiveDbRecord build_db_record(std::span<const std::uint8_t> header, int study);

// The highest archive number in use in the folder, 0 when none: the counter when
// it holds a number and the file after it does not exist, else the highest
// numbered name found in the folder.
std::uint16_t last_archive_number(int folder);

// Replaces the folder's counter with the number's digits; 0 or errno.
int write_archive_counter(int folder, int number);

// Writes record `number` of the index in place, in one write. ENOENT when there
// is no index (it is never created), 0 or another errno.
int write_db_record(int number, const ArchiveDbRecord& record);
// Reads record `number`; false when the index or the record is not there.
bool read_db_record(int number, ArchiveDbRecord& record);
// Overwrites record `number` with zeros when all its 86 bytes can be read; 0 or
// errno (ENOENT: no index or no such record).
int zero_db_record(int number);
