// The record files of the external data system: one 3354-byte record per test,
// numbered after the names already in the output folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/vestra/freedata.h"

// The batch's free-data stream: each patient appended, END reads it.
inline constexpr const char* kVestraFreeDataPath = "c:\\temp\\freedata";
inline constexpr std::size_t kVestraRecordSize = 3354;
inline constexpr std::size_t kVestraBlocksAt = 264;
inline constexpr std::size_t kVestraBlockSize = 309;
inline constexpr std::size_t kVestraThoracicBlockSize = 132;
inline constexpr std::size_t kVestraBlockHeader = 13;

// Export Code bit: the first record of a batch goes to "1".
inline constexpr std::uint8_t kVestraCodeFirstIsOne = 0x08;

using VestraRecord = std::array<std::uint8_t, kVestraRecordSize>;

// "<digits>.pdf": the only identification text that may name a file.
bool is_vestra_page_name(std::string_view name);
// The header bytes of the batch page `page` (a checked page name) in the data
// folder; nothing when they cannot be read whole.
std::optional<std::vector<std::uint8_t>> read_vestra_page_header(std::string_view page);

// The "name|id|" fields of the line of c:\kesp\default.inf numbered `code`
// (from 1); both empty when there is no such line or no first bar.
struct DefaultInfFields {
  std::string name;  // at most 30 characters
  std::string id;    // at most 20
};
DefaultInfFields default_inf_fields(std::span<const std::uint8_t> file, int code);

// The record of one test: `group` holds its entries in sorted order, `header`
// the patient's first page header (4869 bytes, shorter reads as zeros).
VestraRecord build_vestra_record(std::span<const VestraEntry> group, int code, std::span<const std::uint8_t> stream,
                                 std::span<const std::uint8_t> header, const DefaultInfFields& inf);

// One above the largest leading number among the folder's names; 1 when none.
int next_record_number(std::string_view dos_folder);

// What became of one test's record. An unreadable header is told apart from a
// written file whatever its number.
enum class RecordResult { kWritten, kHeaderUnreadable, kNotWritten, kWriteFailed };
struct RecordOutcome {
  RecordResult result = RecordResult::kNotWritten;
  int number = 0;  // the file written
  int error = 0;   // errno of a failed write
};

// Writes the record of one test into `dos_folder`: "1" (replacing) when
// `as_one`, else the next free number (never replacing).
RecordOutcome write_vestra_record(std::span<const VestraEntry> group, int code, std::span<const std::uint8_t> stream,
                                  std::string_view dos_folder, bool as_one);

// Everything after parsing: the trace in c:\temp\temp.001, keeping the latest
// entries, fitting, and one file per test. 0, or 11 when the trace or a record
// file could not be written (files written before stay).
int write_vestra_output(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                        const std::vector<int>& group_codes, std::string_view dos_folder, std::uint8_t export_code);

// The END call: reads c:\temp\freedata, writes the records and deletes the
// stream and c:\temp\vestradb whatever happened. 0, or 11 when there was no
// stream or the output failed.
int vestra_end_phase(std::string_view dos_folder, std::uint8_t export_code);
