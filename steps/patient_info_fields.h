// The patient-information fields a study asks for: the eight text lines of the
// patient header (name, ID, exam date and five more), which of them the operator
// may visit, which an imported worklist patient fills, and the labels and default
// texts the study gives them. Loading a study sets them from its end record; the
// patient-information screen works from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/page_file.h"
#include "records/step_records.h"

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
  std::int16_t column = 0;                   // where the field sits on screen: kept, not used
  std::int16_t row = 0;
  char label[kPatientInfoTextSize] = {};
  std::uint16_t target = 0;                  // the text field of the PageHeader: offset and size
  std::uint8_t target_size = 0;
  char default_text[kPatientInfoTextSize] = {};
  bool has_default = false;
  std::int16_t capacity = 0;                 // label and value together
  std::uint8_t prefix = 0;                   // the label is stored in front of the value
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

// The label as the line shows it: one that leaves no column for the value is cut
// to capacity - 1 characters.
std::string_view patient_info_label(const PatientInfoField& field);
// The field's text in a header, within its size.
std::string_view patient_info_text(const PageHeader& header, const PatientInfoField& field);
void set_patient_info_text(PageHeader& header, const PatientInfoField& field, std::string_view text);
// The field's stored text without its label in front, when the label is there.
std::string_view patient_info_value(const PageHeader& header, const PatientInfoField& field);

// A new study for the same patient keeps the previous study's labels of fields
// 4, 6, 7 and 8 (rows 3, 5, 6, 7) with this patient's values in them, laid out
// as a study's end record (labels at 32, 114, 174, 234; values at 73, 144, 204,
// 264), taken before the new study's end record replaces the labels.
extern StudyEndRecord patient_info_carry_over;
void keep_patient_info_carry_over(const PatientInfoFields& fields, const PageHeader& header);

// The enabled flags, kept aside while a screen makes every field editable.
struct PatientInfoEnabled {
  std::uint8_t enabled[kPatientInfoFieldCount] = {};
};
PatientInfoEnabled enable_all_patient_info_fields();
void restore_patient_info_fields(const PatientInfoEnabled& saved);
