#include "steps/patient_info_fields.h"

#include <cstring>
#include <string_view>

#include "shell/kit/fixed_text.h"

namespace {

PatientInfoField shipped(std::string_view label, std::uint8_t enabled) {
  PatientInfoField f;
  set_text(f.label, label);
  f.enabled = enabled;
  return f;
}

void set_label_and_default(PatientInfoField& f, std::string_view label, std::string_view text) {
  set_text(f.label, label);
  set_text(f.default_text, text);
  f.has_default = true;
}

bool bit(std::uint8_t flags, int n) { return ((flags >> n) & 1) != 0; }

}  // namespace

PatientInfoFields patient_info_fields = {
    shipped("     Name: ", 1), shipped("     ID #: ", 1), shipped("Exam Date: ", 0), shipped("", 0),
    shipped("", 0),            shipped("", 0),            shipped("", 0),            shipped("", 0),
};

void reset_patient_info_fields(PatientInfoFields& fields) {
  for (int i : {kFieldName, kFieldId}) {
    fields[i].enabled = 1;
    fields[i].import = 1;
    fields[i].editable_without_import = 0;
  }
  for (int i = kFieldExamDate; i < kPatientInfoFieldCount; ++i) fields[i].enabled = 0;
  for (int i = kFieldLeftLine4; i < kPatientInfoFieldCount; ++i) {
    fields[i].import = 0;
    fields[i].editable_without_import = 0;
  }
  for (int i : {kFieldLeftLine4, kFieldRightLine2, kFieldRightLine3, kFieldRightLine4}) {
    set_text(fields[i].label, "");
    set_text(fields[i].default_text, "");
    fields[i].has_default = false;
  }
  set_text(fields[kFieldRightLine1].default_text, "");
  fields[kFieldRightLine1].has_default = false;
}

void apply_study_end_record(PatientInfoFields& fields, const StudyEndRecord& end) {
  set_label_and_default(fields[kFieldLeftLine4], text_of(end.field4_label), text_of(end.field4_default));
  set_text(fields[kFieldRightLine1].default_text, text_of(end.field5_default));
  fields[kFieldRightLine1].has_default = true;
  set_label_and_default(fields[kFieldRightLine2], text_of(end.field6_label), text_of(end.field6_default));
  set_label_and_default(fields[kFieldRightLine3], text_of(end.field7_label), text_of(end.field7_default));
  set_label_and_default(fields[kFieldRightLine4], text_of(end.field8_label), text_of(end.field8_default));

  const std::uint8_t a = end.field_flags_a, b = end.field_flags_b;
  // Flags A bits 0..4 enable fields 5, 4, 6, 7 and 8 in that order.
  constexpr int kEnabledBy[] = {kFieldRightLine1, kFieldLeftLine4, kFieldRightLine2, kFieldRightLine3,
                                kFieldRightLine4};
  for (int n = 0; n < 5; ++n) fields[kEnabledBy[n]].enabled = bit(a, n);
  // Bit 5 clear: name and ID come from the import only.
  for (int i : {kFieldName, kFieldId}) {
    fields[i].enabled = bit(a, 5);
    fields[i].editable_without_import = !bit(a, 5);
  }
  fields[kFieldRightLine1].import = bit(a, 6);
  fields[kFieldRightLine1].editable_without_import = bit(a, 7);
  // Flags B: the import flags (bits 0..3) and the editable-without-import flags
  // (bits 4..7) of fields 4, 6, 7 and 8.
  constexpr int kByB[] = {kFieldLeftLine4, kFieldRightLine2, kFieldRightLine3, kFieldRightLine4};
  for (int n = 0; n < 4; ++n) {
    fields[kByB[n]].import = bit(b, n);
    fields[kByB[n]].editable_without_import = bit(b, n + 4);
  }
}

PatientInfoEnabled enable_all_patient_info_fields() {
  PatientInfoEnabled saved;
  for (int i = 0; i < kPatientInfoFieldCount; ++i) {
    saved.enabled[i] = patient_info_fields[i].enabled;
    patient_info_fields[i].enabled = 1;
  }
  return saved;
}

void restore_patient_info_fields(const PatientInfoEnabled& saved) {
  for (int i = 0; i < kPatientInfoFieldCount; ++i) patient_info_fields[i].enabled = saved.enabled[i];
}
