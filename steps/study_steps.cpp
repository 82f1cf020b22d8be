/*
 * Turns the records of a study file into the shared step list and gives each entry a
 * five-character status drawn from that step's test file. Loading checks the header, then each
 * record up to the end record, and replaces the shared list and patient fields only after
 * everything has passed. The status depends on the kind of step, and a blank one is the sole sign
 * that a step is not done, which the counting functions rely on.
 */
#include "steps/study_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "dispatch/program_dispatch.h"
#include "steps/patient_info_fields.h"

StudyStepList study_steps;

namespace {

constexpr std::uint8_t kColumnSeparator = 0xB3;

// Pairs a step type with the offset in its record of the byte that turns the step off when it is
// not zero.
struct SwitchOff {
  std::uint8_t type;
  std::size_t at;
};
// TIMER has no switch-off byte.
constexpr SwitchOff kSwitchOffBytes[] = {
    {kTestDualPvr, 211}, {kTestOnePres, 61}, {kTestDualPpg, 195}, {kTestDoppler, 199}, {kTestOnePvr, 212},
    {kTestOnePpg, 196},  {kTestLineEdit, 203}, {kTestDualPres, 56}, {kTestVrt, 200},   {kTestThermo, 254},
};

enum class StatusKind { None, Waveform, Pressure, Text };

// Decides two things at once: which rule writes the status, and, through listed_type, whether the
// record gets an entry. A new step type must be added here or it is dropped from the list.
StatusKind status_kind(std::uint8_t type) {
  switch (type) {
    case kTestDualPvr:
    case kTestDualPpg:
    case kTestDoppler:
    case kTestOnePvr:
    case kTestOnePpg:
    case kTestVrt: return StatusKind::Waveform;
    case kTestOnePres:
    case kTestDualPres: return StatusKind::Pressure;
    case kTestLineEdit:
    case kTestThermo:
    case kTestTimer: return StatusKind::Text;
    default: return StatusKind::None;
  }
}

// Only steps a program runs (or could run) are listed; other records (page
// records, switched-off steps) leave no entry.
bool listed_type(std::uint8_t type) { return status_kind(type) != StatusKind::None; }

// Text beyond five characters is cut and shorter text is blank-padded; no NUL is stored.
void set_status(StudyStepEntry& e, std::string_view text) {
  std::memset(e.status, ' ', kStepStatusSize);
  std::memcpy(e.status, text.data(), std::min(text.size(), kStepStatusSize));
}

bool left_out(const TestCapture& c) { return (c.flags & kCaptureNoResult) != 0; }

void fill_entry(StudyStepEntry& e, int step, std::uint8_t type, const StudyRecord& rec) {
  e.step = static_cast<std::int16_t>(step);
  e.type = type;
  std::memset(e.status, ' ', kStepStatusSize);
  e.separator = kColumnSeparator;
  std::memset(e.text, ' ', kStepTextSize);
  const std::string_view text = step_side_and_site(rec);
  std::memcpy(e.text, text.data(), std::min(text.size(), kStepTextSize));
  e.end = '\0';
}

}  // namespace

std::string_view study_title() {
  // The title starts two bytes into the header and may fill its 30 bytes without a NUL.
  const char* title = reinterpret_cast<const char*>(study_steps.header + 2);
  const void* nul = std::memchr(title, 0, 30);
  return {title, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - title) : 30};
}

bool step_switched_off(const StudyRecord& record) {
  for (const SwitchOff& s : kSwitchOffBytes)
    if (s.type == record.bytes[0]) return record.bytes[s.at] != 0;
  return false;
}

int load_study_steps(std::string_view path, int patient) {
  // Room for the header and 200 records. A header that claims more steps than that fails the size
  // check in study_steps_from_bytes, which keeps the entries within their array.
  const auto bytes = host::read_file(host::host_path(path), (kMaxStepEntries + 1) * kStudyRecordSize);
  if (!bytes) return -1;
  return study_steps_from_bytes(*bytes, patient);
}

int study_steps_from_bytes(std::span<const std::uint8_t> bytes, int patient) {
  if (bytes.size() < kStudyRecordSize) return -1;
  StudyRecord header;
  std::copy_n(bytes.begin(), kStudyRecordSize, header.bytes);
  const int count = study_step_count(header);
  if (bytes.size() < static_cast<std::size_t>(count + 1) * kStudyRecordSize) return -1;
  if (check_study_record(header) != 0) return -2;

  // Built apart and taken over whole, so a bad file leaves the list being shown.
  static StudyStepList loaded;
  loaded.count = 0;
  std::memcpy(loaded.header, header.bytes, kStudyHeaderKept);
  PatientInfoFields fields;
  // The end record is applied to a copy, so the shared fields stay untouched until the load has
  // succeeded.
  std::copy(std::begin(patient_info_fields), std::end(patient_info_fields), fields);
  reset_patient_info_fields(fields);

  for (int i = 1; i <= count; ++i) {
    StudyRecord rec;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i) * kStudyRecordSize, kStudyRecordSize, rec.bytes);
    if (check_study_record(rec) != 0) return -2;
    std::uint8_t type = rec.bytes[0];
    if (type == kRecordEnd) {
      apply_study_end_record(fields, record_as<StudyEndRecord>(rec));
      break;
    }
    // A switched-off step takes a type that is not listed, so it is skipped below. Its record
    // number is still used up: with record 4 off, steps 3 and 5 become neighbours in the list but
    // not one group for the runner.
    if (step_switched_off(rec)) type = kRecordText;
    if (!listed_type(type)) continue;
    StudyStepEntry& e = loaded.entries[loaded.count++];
    fill_entry(e, i, type, rec);
    compute_step_status(e, patient);
  }

  study_steps.count = loaded.count;
  std::copy_n(loaded.entries, loaded.count, study_steps.entries);
  std::memcpy(study_steps.header, loaded.header, kStudyHeaderKept);
  std::copy(std::begin(fields), std::end(fields), patient_info_fields);
  return study_steps.count;
}

int probe_step_test_file(const StudyStepEntry& entry, int patient, TestCapture& into) {
  TestFileKey key;
  key.patient = static_cast<std::int16_t>(patient);
  // A page builder may have appended a spectral block: the record is the start.
  const auto bytes = host::read_file(host::host_path(test_capture_path(key, entry.step)), kTestCaptureSize);
  // A file shorter than a whole record counts as absent, so its step shows as not done.
  if (!bytes || bytes->size() != kTestCaptureSize) return 0;
  std::memcpy(&into, bytes->data(), kTestCaptureSize);
  return 1;
}

void waveform_status(StudyStepEntry& e, const TestCapture& c) {
  if (left_out(c)) return set_status(e, "D");
  // A negative start means the window runs from sample 0 through its end, hence the + 1; an end of
  // -1 then gives 0. Start 100 and end 396 give 296 samples, shown as 75mm. The cap of 999 keeps
  // the text within the five status characters.
  const int length = std::max(c.window_start < 0 ? c.window_end + 1 : c.window_end - c.window_start, 0);
  const int mm = std::min(length * 75 / 296, 999);
  char text[8];
  std::snprintf(text, sizeof text, "%dmm", mm);
  set_status(e, text);
}

// A label wins over the measured value. Without one, the second channel's sample at the window end
// is shown, or "***" when the index or the value is out of range.
void pressure_status(StudyStepEntry& e, const TestCapture& c) {
  if (left_out(c)) return set_status(e, "D");
  if (c.output_label[0] != '\0') return set_status(e, text_of(c.output_label));
  // The window end comes from the file: only an index inside the samples is read.
  const int end = c.window_end;
  const int value = end >= 0 && end < kCaptureSamples ? c.channel2[end] : -1;
  if (value < 0 || value >= 1000) return set_status(e, "***");
  char text[8];
  std::snprintf(text, sizeof text, "%d", value);
  set_status(e, text);
}

void text_status(StudyStepEntry& e, const TestCapture& c) {
  if (left_out(c)) return set_status(e, "D");
  const char* result = reinterpret_cast<const char*>(c.result);
  // The result may lack a NUL, so the scan stops at five bytes. An empty result leaves the status
  // blank, and the step then counts as not done.
  set_status(e, {result, strnlen(result, kStepStatusSize)});
}

void compute_step_status(StudyStepEntry& e, int patient) {
  std::memset(e.status, ' ', kStepStatusSize);
  if (patient <= 0) return;
  static TestCapture work;
  if (probe_step_test_file(e, patient, work) != 1) return;
  switch (status_kind(e.type)) {
    case StatusKind::Waveform: waveform_status(e, work); break;
    case StatusKind::Pressure: pressure_status(e, work); break;
    case StatusKind::Text: text_status(e, work); break;
    case StatusKind::None: break;
  }
}

// A step left out by the operator has the status "D" and so counts as done.
bool step_not_done(const StudyStepEntry& e) {
  return std::all_of(std::begin(e.status), std::end(e.status), [](char c) { return c == ' '; });
}

int nothing_done() { return steps_done() == 0 ? 1 : 0; }

int steps_done() {
  return static_cast<int>(std::count_if(study_steps.entries, study_steps.entries + study_steps.count,
                                        [](const StudyStepEntry& e) { return !step_not_done(e); }));
}

void step_display_line(const StudyStepEntry& entry, char (&line)[36]) {
  static_assert(sizeof(StudyStepEntry) - offsetof(StudyStepEntry, status) == sizeof line);
  // Status, separator, text and end lie side by side in the packed entry, 5 + 1 + 29 + 1 = 36
  // bytes, so one copy takes the whole line.
  std::memcpy(line, reinterpret_cast<const char*>(&entry) + offsetof(StudyStepEntry, status), sizeof line);
  line[sizeof line - 1] = '\0';
}
