// The free-data stream a batch of VESTRA calls builds in c:\temp\freedata, read
// back into entries: one per pressure block and one per waveform whose sample
// run is long enough. The stream is the file of a previous call (or of another
// producer), so nothing in it is trusted: every field is filled within its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Stream marks: the escape byte and the codes that follow it.
inline constexpr std::uint8_t kFreeDataEscape = 15;
inline constexpr std::uint8_t kFreeDataLiteral = 0;   // a data byte 15
inline constexpr std::uint8_t kFreeDataPressures = 1;
inline constexpr std::uint8_t kFreeDataHeader = 2;
inline constexpr std::uint8_t kFreeDataRun = 3;
inline constexpr std::uint8_t kFreeDataPosition = 4;

inline constexpr int kFreeDataRunCap = 6001;       // samples counted per run
inline constexpr int kFreeDataShortRun = 11;       // runs of this many samples or fewer make no entry
inline constexpr std::size_t kFreeDataLineMax = 79;
inline constexpr int kFreeDataPressureTexts = 12;

#pragma pack(push, 1)
struct FreeDataEntry {
  char id[12];                 // I.D. text, at most 11 characters
  std::int16_t group;          // 0: none
  std::uint8_t test;           // name index, 123 when not found
  std::uint8_t loc;            // 0 for pressure blocks
  std::uint8_t prbe;           // probe text index, 6 when not found
  std::uint8_t gain;           // 18 when not found
  std::uint8_t spd;            // 6 when not found
  std::int16_t measure1;
  std::int16_t measure2;
  char date_time[21];          // "<date> <time>"
  std::uint8_t reserved;       // unused, 0
  char facility[16];
  char pressures[kFreeDataPressureTexts][4];
  std::int16_t run_length;     // at most 6001
  std::int16_t kept;           // 0: not fitted
  std::int16_t skipped;
  std::uint8_t baseline;       // the run's leading byte - 128
  std::int32_t run_offset;     // of the run's first sample
  std::int32_t kept_offset;    // of the first kept sample; 0: not fitted
};
#pragma pack(pop)
static_assert(sizeof(FreeDataEntry) == 124);
static_assert(offsetof(FreeDataEntry, group) == 12);
static_assert(offsetof(FreeDataEntry, test) == 14);
static_assert(offsetof(FreeDataEntry, spd) == 18);
static_assert(offsetof(FreeDataEntry, measure1) == 19);
static_assert(offsetof(FreeDataEntry, measure2) == 21);
static_assert(offsetof(FreeDataEntry, date_time) == 23);
static_assert(offsetof(FreeDataEntry, facility) == 45);
static_assert(offsetof(FreeDataEntry, pressures) == 61);
static_assert(offsetof(FreeDataEntry, run_length) == 109);
static_assert(offsetof(FreeDataEntry, kept) == 111);
static_assert(offsetof(FreeDataEntry, skipped) == 113);
static_assert(offsetof(FreeDataEntry, baseline) == 115);
static_assert(offsetof(FreeDataEntry, run_offset) == 116);
static_assert(offsetof(FreeDataEntry, kept_offset) == 120);

// An entry with what the END call keeps beside it.
struct VestraEntry {
  FreeDataEntry entry {};
  std::uint8_t code = 0xFF;  // test code, 0xFF when none
  bool waveform = false;     // false: a pressure block
  int mark = 0;              // the run's 15 4 position, 0 when none
};

// A sample run after 15 3, measured.
struct FreeDataRun {
  std::size_t first_sample = 0;  // stream offset of the first sample
  std::uint8_t baseline = 0;     // leading byte - 128
  int length = 0;                // samples, at most 6001
  int mark = 0;                  // sample count at the last 15 4, 0 when none
  std::size_t end = 0;           // offset of the mark that ended it (the stream's size at its end)
  std::uint8_t ended_by = 0;     // 1, 2 or 3; 0 when the stream ended
};

// Measures the run whose leading byte is at `at` (just after 15 3).
FreeDataRun measure_run(std::span<const std::uint8_t> stream, std::size_t at);

// Every entry of the stream in stream order (no codes, no groups yet).
std::vector<VestraEntry> read_freedata_entries(std::span<const std::uint8_t> stream);

// Reads the entries, looks up their codes, forms the tests and sorts the entries.
// 0 when at least one test was formed, 1 otherwise; `group_codes[g]` is test g's
// code (index 0 unused).
int parse_freedata(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                   std::vector<int>& group_codes);

// The samples of a run as the record takes them: 15 0 is a sample 15, 15 4 is
// skipped, 15 and any other byte gives that byte; at most `count`, fewer when
// the stream ends.
std::vector<std::uint8_t> read_record_samples(std::span<const std::uint8_t> stream, std::size_t at, int count);
