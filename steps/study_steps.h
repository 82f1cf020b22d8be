// The step list of the study being run: one entry per step the study file lists,
// each with a short status taken from the step's test file, as the end-of-study
// screen shows it and the study runner walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/study_file.h"
#include "records/test_capture.h"

inline constexpr int kMaxStepEntries = 200;
inline constexpr std::size_t kStepStatusSize = 5;
inline constexpr std::size_t kStepTextSize = 29;
inline constexpr std::size_t kStudyHeaderKept = 38;  // the header's title and step count

#pragma pack(push, 1)
struct StudyStepEntry {
  std::int16_t step;            // record number in the study file
  std::uint8_t type;            // TestType
  char status[kStepStatusSize]; // all blanks: not done
  std::uint8_t separator;       // 0xB3
  char text[kStepTextSize];     // side and site, blank-padded
  char end;                     // NUL
};
#pragma pack(pop)
static_assert(sizeof(StudyStepEntry) == 39);
static_assert(offsetof(StudyStepEntry, type) == 2);
static_assert(offsetof(StudyStepEntry, status) == 3);
static_assert(offsetof(StudyStepEntry, separator) == 8);
static_assert(offsetof(StudyStepEntry, text) == 9);
static_assert(offsetof(StudyStepEntry, end) == 38);

struct StudyStepList {
  int count = 0;
  StudyStepEntry entries[kMaxStepEntries] = {};
  std::uint8_t header[kStudyHeaderKept] = {};  // the first bytes of record 0
};
extern StudyStepList study_steps;

// The study title of the loaded header, up to its first NUL.
std::string_view study_title();

// Fills the step list from a study file (a DOS path) and applies its end record to
// the patient-information fields. `patient` is N whose test files give each
// step's status; 0 leaves every status blank. Returns the number of entries, -1
// when the file cannot be opened, is too short or a read fails, -2 on a checksum
// error; on failure the list and the fields keep what they held.
int load_study_steps(std::string_view path, int patient);
// The same from the file's bytes; load_study_steps reads the file through it.
int study_steps_from_bytes(std::span<const std::uint8_t> bytes, int patient);

// The record's switch-off byte for its type is set: such a step is never run.
bool step_switched_off(const StudyRecord& record);

// Reads the first 12013 bytes of the entry's test file <step>.<N> in the data
// folder into `into`: 1 when they were all there, else 0.
int probe_step_test_file(const StudyStepEntry& entry, int patient, TestCapture& into);

// The status rules, by the kind of step: a waveform's window length in
// millimetres, a pressure step's output label or pressure at the window end, a
// text step's first characters; "D" when the operator left the step out.
void waveform_status(StudyStepEntry& entry, const TestCapture& capture);
void pressure_status(StudyStepEntry& entry, const TestCapture& capture);
void text_status(StudyStepEntry& entry, const TestCapture& capture);

// Blanks the entry's status and sets it again from patient N's test file.
void compute_step_status(StudyStepEntry& entry, int patient);

// True when the status is all blanks.
bool step_not_done(const StudyStepEntry& entry);
// 1 when no step of the list is done.
int nothing_done();
// Steps of the list that are done.
int steps_done();

// The display line of an entry: its status, the separator and the text, as the
// list row draws it; `line` holds 36 bytes.
void step_display_line(const StudyStepEntry& entry, char (&line)[36]);
