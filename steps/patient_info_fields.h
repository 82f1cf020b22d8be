// The patient-information fields a study asks for: the eight text lines of the
// patient header (name, ID, exam date and five more), which of them the operator
// may visit, which an imported worklist patient fills, and the labels and default
// texts the study gives them. Loading a study sets them from its end record; the
// patient-information screen works from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "steps/files/step_records.h"

inline constexpr int kPatientInfoFieldCount = 8;
inline constexpr std::size_t kPatientInfoTextSize = 42;  // 41 characters and NUL

// Rows of the table.
inline constexpr int kFieldName = 0;
inline constexpr int kFieldId = 1;
inline constexpr int kFieldExamDate = 2;
inline constexpr int kFieldLeftLine4 = 3;    // the study's fourth line, left column
inline constexpr int kFieldRightLine1 = 4;   // right column lines
inline constexpr int kFieldRightLine2 = 5;
inline constexpr int kFieldRightLine3 = 6;
inline constexpr int kFieldRightLine4 = 7;

struct PatientInfoField {
  char label[kPatientInfoTextSize] = {};
  char default_text[kPatientInfoTextSize] = {};
  bool has_default = false;
  std::uint8_t enabled = 0;                  // the operator can visit the field
  std::uint8_t import = 0;                   // filled from the import record of its number
  std::uint8_t editable_without_import = 0;  // enabled when the import gives nothing
};

using PatientInfoFields = PatientInfoField[kPatientInfoFieldCount];
extern PatientInfoFields patient_info_fields;

// What every study starts from: name and ID enabled and imported, the study's own
// lines off, without labels or defaults.
void reset_patient_info_fields(PatientInfoFields& fields);
// The end record's labels, defaults and flags.
void apply_study_end_record(PatientInfoFields& fields, const StudyEndRecord& end);

// The enabled flags, kept aside while a screen makes every field editable.
struct PatientInfoEnabled {
  std::uint8_t enabled[kPatientInfoFieldCount] = {};
};
PatientInfoEnabled enable_all_patient_info_fields();
void restore_patient_info_fields(const PatientInfoEnabled& saved);
