/*
 * Checks and prepares 300-byte study records before their values are used. The record sum guards
 * the stored bytes, the legacy fix-up rewrites old codes in memory, and the range check then
 * judges the settings, so the fix-up has to run before the range check. One table of offsets per
 * program type drives that check, and the three public setting functions are different views of
 * its single result.
 */
#include "records/study_file.h"

#include <algorithm>
#include <string>

#include "platform/little_endian.h"

namespace {

constexpr std::size_t kChecksumAt = 298;

// Reads two bytes without a bounds check, so the caller must have established the record's length
// first.
std::int16_t s16_at(std::span<const std::uint8_t> r, std::size_t at) {
  return static_cast<std::int16_t>(host::get_le16(&r[at]));
}

std::int8_t s8_at(std::span<const std::uint8_t> r, std::size_t at) { return static_cast<std::int8_t>(r[at]); }

// Offsets of the checked values in one program's record; 0 = the program has none.
struct SettingOffsets {
  std::uint8_t type;
  // Gain, sweep rate and baseline are tested without looking for a 0 offset, so every row must
  // supply them.
  std::size_t gain, sweep_rate, baseline, volume, trace_width, filter_code;
  std::size_t target, alt_target, pressure_limit;  // s16 each, sent as one value byte
};

constexpr SettingOffsets kSettingOffsets[] = {
    {6, 41, 42, 44, 48, 49, 0, 0, 0, 0},      // DOPPLER
    {5, 39, 40, 42, 0, 45, 44, 0, 0, 0},      // DUALPPG
    {11, 46, 47, 49, 0, 0, 0, 39, 42, 52},    // DUALPRES
    {1, 53, 54, 56, 0, 59, 58, 38, 207, 48},  // DUALPVR
    {2, 48, 49, 51, 55, 0, 0, 41, 44, 56},    // ONEPRES
};

// The first setting out of range, with the value when it says more than the name
// (a target of 300 would be sent as 44).
struct SettingProblem {
  // Null means that no setting was out of range.
  const char* name = nullptr;
  int value = 0;
  bool with_value = false;
};

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// The sum can exceed 16 bits and wraps: 298 bytes of 255 make 75990, which is kept as 10454.
std::uint16_t study_record_sum(std::span<const std::uint8_t, kStudyRecordSize> record) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kChecksumAt; ++i) sum = static_cast<std::uint16_t>(sum + record[i]);
  return sum;
}

int check_study_record(const StudyRecord& record) {
  const std::uint16_t stored = host::get_le16(record.bytes + kChecksumAt);
  return stored == study_record_sum(record.bytes) ? 0 : 1;
}

// The sum leaves out its own word, so sealing an unchanged record again stores the same value.
void seal_study_record(StudyRecord& record) {
  const std::uint16_t sum = study_record_sum(record.bytes);
  host::put_le16(record.bytes + kChecksumAt, sum);
}

int study_step_count(const StudyRecord& header) {
  // The count is signed in the record: -1 becomes 0 and 500 becomes 200.
  return std::clamp<int>(s16_at(header.bytes, 32), 0, kMaxStudySteps);
}

bool study_file_name(char (&out)[kStudyNameSize], std::string_view text) {
  // Clearing the whole buffer also supplies the terminator, because only the four characters of
  // the extension are copied later. "42" gives "00000042.sty".
  std::memset(out, 0, sizeof out);
  if (text.empty() || text.size() > 8) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::size_t n = 0;
  for (std::size_t i = text.size(); i < 8; ++i) out[n++] = '0';
  for (char c : text) out[n++] = c;
  std::memcpy(out + n, ".sty", 4);
  return true;
}

void fix_legacy_step_record(std::span<std::uint8_t> record, const LegacyFields& at) {
  // A record too short for the highest offset is left untouched; the default offsets need at least
  // 201 bytes.
  if (record.size() <= std::max({at.probe, at.gain_scale, at.gain, at.flag})) return;
  if (!(record[at.flag] & 1)) return;
  if (record[at.probe] == 18) record[at.probe] = 15;
  else if (record[at.probe] == 19) record[at.probe] = 16;
  if (record[at.gain_scale] == 3) record[at.gain_scale] = 1;
  switch (record[at.gain]) {
    case 0: record[at.gain] = 3; break;
    case 2: record[at.gain] = 5; break;
    case 4: record[at.gain] = 7; break;
    case 6: record[at.gain] = 9; break;
    default: record[at.gain] = 10; break;
  }
  // Clearing the flag makes a second call harmless. Without it, gain 0 would become 3 on the first
  // pass and 10 on the next.
  record[at.flag] = 0;
}

namespace {

SettingProblem find_setting_problem(std::uint8_t type, std::span<const std::uint8_t> record) {
  for (const SettingOffsets& o : kSettingOffsets) {
    if (o.type != type) continue;
    // The highest byte index that will be read, with 1 added for two-byte fields. For DUALPVR that
    // is 208, from the alternate target at 207, so 209 bytes are needed. Absent fields add at most
    // 1 and never decide the result.
    const std::size_t need = std::max({o.gain, o.sweep_rate, o.baseline + 1, o.volume, o.trace_width + 1,
                                       o.filter_code, o.target + 1, o.alt_target + 1, o.pressure_limit + 1});
    if (record.size() <= need) return {"length"};
    // The length test above must come first, as these reads are unchecked. Single bytes are
    // signed, so a stored 200 reads as -56 and is refused.
    if (!in(s8_at(record, o.gain), 0, 10)) return {"gain"};
    if (!in(s8_at(record, o.sweep_rate), 0, 4)) return {"sweep rate"};
    if (!in(s16_at(record, o.baseline), 0, 255)) return {"baseline"};
    if (o.volume && !in(s8_at(record, o.volume), 0, 10)) return {"volume"};
    if (o.trace_width && !in(s16_at(record, o.trace_width), 8, 296)) return {"trace width"};
    // Two filter codes share one command byte, four bits each.
    if (o.filter_code && !in(s8_at(record, o.filter_code), 0, 15)) return {"filter code"};
    // Targets and limits travel as one value byte.
    for (std::size_t at : {o.target, o.alt_target})
      if (at && !in(s16_at(record, at), 0, 255)) return {"cuff target", s16_at(record, at), true};
    if (o.pressure_limit && !in(s16_at(record, o.pressure_limit), 0, 255))
      return {"pressure limit", s16_at(record, o.pressure_limit), true};
    return {};
  }
  // A type without a row in the table has nothing to check and is accepted at any length.
  return {};
}

}  // namespace

const char* step_setting_out_of_range(std::uint8_t type, std::span<const std::uint8_t> record) {
  return find_setting_problem(type, record).name;
}

std::string step_setting_problem(std::uint8_t type, std::span<const std::uint8_t> record) {
  const SettingProblem p = find_setting_problem(type, record);
  if (!p.name) return {};
  // The value is appended only for cuff targets and pressure limits; other problems give the bare
  // name.
  return p.with_value ? std::string(p.name) + " " + std::to_string(p.value) : std::string(p.name);
}

bool step_settings_in_range(std::uint8_t type, std::span<const std::uint8_t> record) {
  return step_setting_out_of_range(type, record) == nullptr;
}

// The view refers to the record's own bytes, so the record must outlive it. Text that fills all 29
// bytes has no terminator, and the length is then the field size.
std::string_view step_side_and_site(const StudyRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.bytes + 2);
  const void* nul = std::memchr(text, 0, 29);
  return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : 29};
}
