// Study files: c:\studies\NNNNNNNN.sty, a header record, the step records and an
// optional end record, 300 bytes each. Prepared outside the program and only read
// here.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "records/step_records.h"

// Record types besides the step programs' test types (TestType).
inline constexpr std::uint8_t kRecordText = 3;      // also the step list's "switched off"
inline constexpr std::uint8_t kRecordGraphic = 4;
inline constexpr std::uint8_t kRecordFormulas = 7;
inline constexpr std::uint8_t kRecordLines = 20;
inline constexpr std::uint8_t kRecordEnd = 255;

inline constexpr int kMaxStudySteps = 200;
inline constexpr std::size_t kStudyNameSize = 13;  // "NNNNNNNN.sty" and NUL
inline constexpr const char* kStudyFolder = "c:\\studies\\";

struct StudyRecord {
  std::uint8_t bytes[kStudyRecordSize];
};

// A typed copy of a record, and back.
template <class R>
R record_as(const StudyRecord& rec) {
  static_assert(sizeof(R) == kStudyRecordSize);
  R out;
  std::memcpy(&out, rec.bytes, sizeof out);
  return out;
}
template <class R>
StudyRecord to_study_record(const R& typed) {
  static_assert(sizeof(R) == kStudyRecordSize);
  StudyRecord out;
  std::memcpy(out.bytes, &typed, sizeof out);
  return out;
}

// The 16-bit sum of the unsigned bytes 0..297, wrapping.
std::uint16_t study_record_sum(std::span<const std::uint8_t, kStudyRecordSize> record);
// 0 when the word at 298 equals the sum, else 1.
int check_study_record(const StudyRecord& record);
// Stores the sum at 298.
void seal_study_record(StudyRecord& record);

// The header's step count as the readers take it: 0..200.
int study_step_count(const StudyRecord& header);

// "0" x (8 - length) + digits + ".sty". The text must be 1 to 8 decimal digits: a
// longer number would not fit the 13-byte name. False leaves `out` empty.
bool study_file_name(char (&out)[kStudyNameSize], std::string_view study_number_text);

// Setting groups: a flags byte before the value(s) it governs.
inline constexpr std::uint8_t kSettingLocked = 0x01;      // the live screen ignores its buttons
inline constexpr std::uint8_t kSettingFromRecord = 0x02;  // every step starts from the record

inline bool setting_locked(std::uint8_t group_flags) { return (group_flags & kSettingLocked) != 0; }

// The value a new capture starts with: the record's when nothing is kept yet (a
// negative kept value, as at the first step of a program run) or when the group
// says so; otherwise the value the previous step of the run ended with.
template <class T, class U>
T start_setting(std::uint8_t group_flags, T record_value, U kept) {
  if (kept < 0 || (group_flags & kSettingFromRecord)) return record_value;
  return static_cast<T>(kept);
}

// Where the legacy fix-up finds its fields in a program's record.
struct LegacyFields {
  std::size_t probe;
  std::size_t gain_scale;
  std::size_t gain;
  std::size_t flag;  // bit 0: legacy record
};
inline constexpr LegacyFields kDopplerLegacyFields {38, 39, 41, 200};
inline constexpr LegacyFields kOnePresLegacyFields {39, 46, 48, 62};

// Only when the flag byte's bit 0 is set: probe 18 -> 15 and 19 -> 16, gain-scale
// kind 3 -> 1, gain 0, 2, 4, 6 -> 3, 5, 7, 9 and any other gain -> 10; the flag
// byte becomes 0. The record in memory only; the file is never written.
void fix_legacy_step_record(std::span<std::uint8_t> record, const LegacyFields& at = kDopplerLegacyFields);

// The values a step program turns into table indices or module command bytes, for
// a record of `type` after the legacy fix-up: gain and volume 0..10, sweep rate
// 0..4, baseline 0..255, trace width 8..296. False refuses the record.
bool step_settings_in_range(std::uint8_t type, std::span<const std::uint8_t> record);
// The name of the first setting out of range ("gain", "trace width", ...), "length"
// for a record too short to hold them, or null when the record is taken. DUALPVR's
// cuff targets and pressure limit go out as one value byte each: 0..255.
const char* step_setting_out_of_range(std::uint8_t type, std::span<const std::uint8_t> record);
// The same as the operator is told it: the name, with the value where it says more
// ("cuff target 300"); empty when the record is taken.
std::string step_setting_problem(std::uint8_t type, std::span<const std::uint8_t> record);

// The side-and-site text of a step record (bytes 2..30), as the step list shows it.
std::string_view step_side_and_site(const StudyRecord& record);
