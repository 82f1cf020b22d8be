/*
 * Ties eight rows of a table to text fields of a PageHeader, by byte offset and size, and gives
 * them the labels, default texts and flags of a study. A study's set-up is a reset followed by its
 * end record; the order matters, because the end record leaves the exam date row and the import
 * flags of name and ID as it finds them. The text functions work on the header and row passed to
 * them, while the carry-over record and the saving of enabled flags work on globals.
 */
#include "steps/patient_info_fields.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "kit/fixed_text.h"

namespace {

// Narrows the offset to 16 bits and the size to 8, so a header field must start below 65536 and be
// shorter than 256 bytes. Import flags and defaults keep their zero initial values.
PatientInfoField shipped(std::string_view label, std::size_t target, std::size_t target_size, int capacity,
                         bool prefix, std::uint8_t enabled) {
  PatientInfoField f;
  set_text(f.label, label);
  f.target = static_cast<std::uint16_t>(target);
  f.target_size = static_cast<std::uint8_t>(target_size);
  f.capacity = static_cast<std::int16_t>(capacity);
  f.prefix = prefix;
  f.enabled = enabled;
  return f;
}

const char* field_of(const PageHeader& header, const PatientInfoField& field) {
  return reinterpret_cast<const char*>(&header) + field.target;
}

// An empty text still counts as a default: has_default tells that the study set one, not that it
// holds characters.
void set_label_and_default(PatientInfoField& f, std::string_view label, std::string_view text) {
  set_text(f.label, label);
  set_text(f.default_text, text);
  f.has_default = true;
}

bool bit(std::uint8_t flags, int n) { return ((flags >> n) & 1) != 0; }

}  // namespace

// The exam date's default is the date the screen opens with.
PatientInfoFields patient_info_fields = {
    shipped("     Name: ", offsetof(PageHeader, name), sizeof PageHeader::name, 40, false, 1),
    shipped("     ID #: ", offsetof(PageHeader, id), sizeof PageHeader::id, 40, false, 1),
    shipped("Exam Date: ", offsetof(PageHeader, exam_date), sizeof PageHeader::exam_date, 32, false, 0),
    shipped("", offsetof(PageHeader, left_line4), sizeof PageHeader::left_line4, 40, true, 0),
    shipped("", offsetof(PageHeader, right_line1), sizeof PageHeader::right_line1, 29, true, 0),
    shipped("", offsetof(PageHeader, right_line2), sizeof PageHeader::right_line2, 29, true, 0),
    shipped("", offsetof(PageHeader, right_line3), sizeof PageHeader::right_line3, 29, true, 0),
    shipped("", offsetof(PageHeader, right_line4), sizeof PageHeader::right_line4, 29, true, 0),
};
StudyEndRecord patient_info_carry_over {};

// The size bounds the search for the NUL, so a field filled to its last byte is read whole. The
// result points into the header and changes with it.
std::string_view patient_info_text(const PageHeader& header, const PatientInfoField& field) {
  const char* text = field_of(header, field);
  return {text, strnlen(text, field.target_size)};
}

void set_patient_info_text(PageHeader& header, const PatientInfoField& field, std::string_view text) {
  char* out = reinterpret_cast<char*>(&header) + field.target;
  // One byte stays free for the NUL. The size must be at least 1, since 0 - 1u wraps to a huge
  // limit.
  const std::size_t n = std::min<std::size_t>(text.size(), field.target_size - 1u);
  // Clearing the whole field removes the tail of a longer old text and ends the new one. The new
  // text must not be a view into this same field, which is wiped here before the copy.
  std::memset(out, 0, field.target_size);
  std::copy_n(text.data(), n, out);  // an empty view may hold no pointer at all
}

std::string_view patient_info_label(const PatientInfoField& field) {
  const std::string_view label = text_of(field.label);
  // A capacity of 29 leaves at most 28 label characters; 0, 1 or a negative capacity gives an
  // empty label instead of a huge unsigned count.
  const std::size_t room = field.capacity > 1 ? static_cast<std::size_t>(field.capacity - 1) : 0;
  return label.substr(0, std::min(label.size(), room));
}

std::string_view patient_info_value(const PageHeader& header, const PatientInfoField& field) {
  std::string_view text = patient_info_text(header, field);
  const std::string_view label = patient_info_label(field);
  // The comparison uses the cut label. With the label "Ward: ", the text "Ward: 12" gives "12",
  // while a text without that start comes back unchanged.
  if (field.prefix && !label.empty() && text.starts_with(label)) text.remove_prefix(label.size());
  return text;
}

// The header's texts must still carry the labels in `fields`: once those are replaced, the old
// label no longer matches and would be kept as part of the value.
void keep_patient_info_carry_over(const PatientInfoFields& fields, const PageHeader& header) {
  StudyEndRecord& c = patient_info_carry_over;
  c = {};
  c.type = 255;
  const auto keep = [&](int row, auto& label, auto& value) {
    set_text(label, text_of(fields[row].label));
    set_text(value, patient_info_value(header, fields[row]));
  };
  keep(kFieldLeftLine4, c.field4_label, c.field4_default);
  keep(kFieldRightLine2, c.field6_label, c.field6_default);
  keep(kFieldRightLine3, c.field7_label, c.field7_default);
  keep(kFieldRightLine4, c.field8_label, c.field8_default);
}

void reset_patient_info_fields(PatientInfoFields& fields) {
  for (int i : {kFieldName, kFieldId}) {
    fields[i].enabled = 1;
    fields[i].import = 1;
    fields[i].editable_without_import = 0;
  }
  for (int i = kFieldExamDate; i < kPatientInfoFieldCount; ++i) fields[i].enabled = 0;
  // Starts one row later than the loop above: the exam date is disabled but keeps its import
  // flags.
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

// Must be followed by a restore before it is called again; a second call would save the ones
// written by the first and lose the study's flags.
PatientInfoEnabled enable_all_patient_info_fields() {
  PatientInfoEnabled saved;
  for (int i = 0; i < kPatientInfoFieldCount; ++i) {
    saved.enabled[i] = patient_info_fields[i].enabled;
    patient_info_fields[i].enabled = 1;
  }
  return saved;
}

// Puts back the enabled flags alone. Flags set by a study loaded since the save are overwritten.
void restore_patient_info_fields(const PatientInfoEnabled& saved) {
  for (int i = 0; i < kPatientInfoFieldCount; ++i) patient_info_fields[i].enabled = saved.enabled[i];
}
