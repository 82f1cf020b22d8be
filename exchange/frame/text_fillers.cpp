// Text, formula, lines, notes, THERMO, graphic and TIMER steps; the family
// table, the file reference and the template selection.
#include <cstring>
#include <string>

#include "exchange/frame/step_fillers.h"
#include "pages/builder/print_format.h"
#include "pages/formula.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"

using namespace export_fill;

namespace {

constexpr std::size_t kFormulaSize = 80;
constexpr std::size_t kFileRefLimit = 70;  // a reference starts below this byte of the slot
constexpr int kSelectionFields = 10;
constexpr std::size_t kThermoTimeChars = 6;

int fill_text(ExportWork& work, ExportFamily family) {
  using R = TextPageRecord;
  // A zero condition leaves the slot as it is. DICOM does not evaluate the condition, so variables
  // it would set stay unset there.
  if (family == ExportFamily::kDelimex &&
      is_zero(formula_value(text(work, offsetof(R, condition), sizeof(R::condition)))))
    return 0;
  const std::string_view format = text(work, offsetof(R, format), sizeof(R::format));
  const std::string_view body = text(work, offsetof(R, text), sizeof(R::text));
  std::string out;
  // Mode 0 prints the body as it stands; another mode evaluates it as a formula and prints the
  // number.
  const bool printed = u8(work, offsetof(R, mode)) == 0 ? print_text(format, body, out)
                                                        : print_value(format, formula_value(body), out);
  const int f = export_byte(work);
  if (printed && export_field_in_range(family, f)) set_slot_strings(work.record_out.slot(f), {out});
  return 0;
}

// The value is dropped: the call is made for the variables a formula may set for later steps.
void evaluate(const ExportWork& work, std::size_t at, std::size_t size) { formula_value(text(work, at, size)); }

int fill_formulas(ExportWork& work) {
  using R = FormulaPageRecord;
  // Formula 1 is read within 80 bytes: its last byte is the export byte.
  evaluate(work, offsetof(R, formula1), kFormulaSize);
  evaluate(work, offsetof(R, formula2), sizeof(R::formula2));
  evaluate(work, offsetof(R, formula3), sizeof(R::formula3));
  return 0;
}

int fill_lineedit(ExportWork& work, int loaded, ExportFamily family) {
  using R = LineEditStepRecord;
  // Only the two low bits count, so flags 6 stop the export and flags 7 do not. The walk turns
  // this 1 into its file error before the record is stored.
  if ((u8(work, offsetof(R, flags)) & 3) == 2) return 1;
  const int f = export_byte(work);
  if (loaded && !result_text(work).empty() && export_field_in_range(family, f))
    set_slot_strings(work.record_out.slot(f), {result_text(work)});
  return 0;
}

int fill_thermo(ExportWork& work, int loaded, ExportFamily family) {
  using R = ThermoPageRecord;
  const std::string_view result = result_text(work);
  // The order matters: formula 1 sees this step's TM but still the previous TI, and formula 2 sees
  // both. All four run even without a loaded test, which is needed only for the field below.
  formula_value("TM=" + std::string(result.substr(0, std::min(result.size(), kThermoTimeChars))));
  evaluate(work, offsetof(R, formula1), sizeof(R::formula1));
  // The seconds are written as a whole number, so a test taken 90 seconds after the exam gives
  // "TI=90".
  formula_value("TI=" + std::to_string(static_cast<long long>(seconds_since_exam(work))));
  evaluate(work, offsetof(R, formula2), sizeof(R::formula2));
  if (!loaded || result.empty()) return 0;
  std::string out;
  if (!print_text(text(work, offsetof(R, format), sizeof(R::format)), result, out)) return 0;
  const int f = export_byte(work);
  // Blanks that the format puts in front are dropped here for both families.
  if (export_field_in_range(family, f)) set_slot_strings(work.record_out.slot(f), {trim_leading_blanks(out)});
  return 0;
}

struct FamilyRow {
  std::uint8_t type;
  ExportFiller delimex, dicom, vestra;
};

// A null entry has the same effect as a missing row: the walk returns the family's unknown-type
// result or, when that is 0, skips the step.
constexpr FamilyRow kFamilies[] = {
    {kTestDualPvr, fill_delimex_dualpvr, fill_dicom_dualpvr, fill_vestra_waveform},
    {kTestOnePvr, fill_delimex_onepvr, fill_dicom_onepvr, fill_vestra_waveform},
    {kTestDualPpg, fill_delimex_dualppg, fill_dicom_dualppg, fill_vestra_waveform},
    {kTestOnePpg, fill_delimex_oneppg, fill_dicom_oneppg, fill_vestra_waveform},
    {kTestVrt, fill_delimex_vrt, fill_dicom_vrt, fill_vestra_waveform},
    {kTestDoppler, fill_delimex_doppler, fill_dicom_doppler, fill_vestra_waveform},
    {kTestOnePres, fill_delimex_onepres, fill_dicom_onepres, fill_vestra_pressure},
    {kTestDualPres, fill_delimex_dualpres, fill_dicom_dualpres, fill_vestra_pressure},
    {kRecordText, fill_delimex_text, fill_dicom_text, nullptr},
    {kRecordFormulas, fill_delimex_formulas, fill_dicom_formulas, nullptr},
    {kRecordLines, fill_export_lines, fill_export_lines, nullptr},
    {kTestLineEdit, fill_delimex_lineedit, fill_dicom_lineedit, nullptr},
    {kTestThermo, fill_delimex_thermo, fill_dicom_thermo, nullptr},
    {kRecordGraphic, fill_export_graphic, fill_export_graphic, nullptr},
    {kTestTimer, fill_export_timer, fill_export_timer, nullptr},
};

}  // namespace

namespace export_fill {

// An offset beyond the record reads as 0.
std::uint8_t u8(const ExportWork& work, std::size_t at) { return at < kStudyRecordSize ? work.record.bytes[at] : 0; }

std::int16_t s16(const ExportWork& work, std::size_t at) {
  if (at + 2 > kStudyRecordSize) return 0;
  std::int16_t v;
  // Copied bytewise because a field can sit at an odd offset, as the pressure x at 33 does.
  std::memcpy(&v, work.record.bytes + at, sizeof v);
  return v;
}

std::string_view text(const ExportWork& work, std::size_t at, std::size_t size) {
  if (at >= kStudyRecordSize) return {};
  const char* p = reinterpret_cast<const char*>(work.record.bytes + at);
  // The text ends at its first zero byte, at its field's size or at the record's end, whichever
  // comes first, so a full field needs no terminator. The view points into work.record and changes
  // with the next record taken.
  return {p, strnlen(p, std::min(size, kStudyRecordSize - at))};
}

// The view points into work.test, so a filler that rewrites the result must take the text again
// afterwards.
std::string_view result_text(const ExportWork& work) {
  const char* p = reinterpret_cast<const char*>(work.test.result);
  return {p, strnlen(p, sizeof work.test.result)};
}

std::string_view label_text(const ExportWork& work) {
  return {work.test.output_label, strnlen(work.test.output_label, sizeof work.test.output_label)};
}

int export_byte(const ExportWork& work) {
  const ExportStepBytes* b = export_step_bytes(work.record.bytes[0]);
  return b && b->export_at >= 0 ? work.record.bytes[b->export_at] : 0;
}

double seconds_since_exam(const ExportWork& work) {
  // A cleared test has capture time 0 and so gives 0 here. A test taken before the exam gives a
  // negative number.
  if (work.exam_time <= 0 || work.test.capture_time <= 0) return 0.0;
  return static_cast<double>(work.test.capture_time) - static_cast<double>(work.exam_time);
}

void set_letter_variable(const char* prefix, char letter, double value, const char* suffix) {
  // Prefix "tp" and letter C set tpC. The letter comes straight from the study record, so a zero
  // or a blank there sets nothing.
  if (letter < 'A' || letter > 'Z') return;
  set_named_variable(std::string(prefix) + letter + suffix, value);
}

std::string_view trim_leading_blanks(std::string_view s) {
  const std::size_t i = s.find_first_not_of(' ');
  // Text of blanks alone becomes empty. Tabs are kept.
  return i == std::string_view::npos ? std::string_view {} : s.substr(i);
}

}  // namespace export_fill

// Fields 201..209 are refused for both families, so a step cannot overwrite the patient fields.
// 215 is accepted for DELIMEX and refused for DICOM, and the template selections from 240 on never
// take result text.
bool export_field_in_range(ExportFamily family, int field) {
  if (field >= 1 && field <= 200) return true;
  return family == ExportFamily::kDelimex && field >= 210 && field <= 239;
}

ExportFiller export_filler(std::uint8_t type, ExportFamily family) {
  for (const FamilyRow& r : kFamilies)
    if (r.type == type) {
      if (family == ExportFamily::kVestra) return r.vestra;
      return family == ExportFamily::kDicom ? r.dicom : r.delimex;
    }
  return nullptr;
}

int fill_delimex_text(ExportWork& work, int) { return fill_text(work, ExportFamily::kDelimex); }
int fill_dicom_text(ExportWork& work, int) { return fill_text(work, ExportFamily::kDicom); }
int fill_delimex_formulas(ExportWork& work, int) { return fill_formulas(work); }
int fill_dicom_formulas(ExportWork& work, int) { return fill_formulas(work); }
int fill_delimex_lineedit(ExportWork& work, int loaded) { return fill_lineedit(work, loaded, ExportFamily::kDelimex); }
int fill_dicom_lineedit(ExportWork& work, int loaded) { return fill_lineedit(work, loaded, ExportFamily::kDicom); }
int fill_delimex_thermo(ExportWork& work, int loaded) { return fill_thermo(work, loaded, ExportFamily::kDelimex); }
int fill_dicom_thermo(ExportWork& work, int loaded) { return fill_thermo(work, loaded, ExportFamily::kDicom); }

// Stores nothing in the export record: the expressions are evaluated just for their variables.
int fill_export_lines(ExportWork& work, int) {
  using R = LinesPageRecord;
  if (is_zero(formula_value(text(work, offsetof(R, condition), sizeof(R::condition))))) return 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = offsetof(R, lines) + i * sizeof(PageLine);
    // A line with an empty x1 is absent, and none of its other expressions are evaluated.
    if (text(work, at + offsetof(PageLine, x1), sizeof(PageLine::x1)).empty()) continue;
    // Kept in this order because one expression may use a variable that an earlier one sets.
    evaluate(work, at + offsetof(PageLine, thickness), sizeof(PageLine::thickness));
    evaluate(work, at + offsetof(PageLine, colour), sizeof(PageLine::colour));
    evaluate(work, at + offsetof(PageLine, x1), sizeof(PageLine::x1));
    evaluate(work, at + offsetof(PageLine, y1), sizeof(PageLine::y1));
    evaluate(work, at + offsetof(PageLine, x2), sizeof(PageLine::x2));
    evaluate(work, at + offsetof(PageLine, y2), sizeof(PageLine::y2));
  }
  return 0;
}

// Does nothing, but its place in the table keeps a graphic step from being taken for an unknown
// type, which would end a DELIMEX export.
int fill_export_graphic(ExportWork&, int) { return 0; }
int fill_export_timer(ExportWork&, int) { return 0; }

void add_delimex_file_ref(ExportWork& work, int f, int step) {
  // A step without an export byte arrives with 0 and gets neither reference nor template.
  if (f <= 0 || !work.record_out.has_field(f)) return;
  ExportSlot slot = work.record_out.slot(f);
  const std::size_t at = slot_append_position(slot);
  // Step 3 of patient text "17" adds "3.17" behind what the filler wrote, so this must run after
  // it. From byte 70 on the slot stays unchanged.
  if (at < kFileRefLimit) {
    const std::string ref = std::to_string(step) + "." + work.call.patient_text;
    // Cut so that the terminator still fits in the slot's last byte.
    const std::size_t n = std::min(ref.size(), kExportSlotSize - 1 - at);
    std::memcpy(slot.data() + at, ref.data(), n);
    slot[at + n] = 0;
  }
  // Reached even when the reference found no room, so the selection does not depend on the slot's
  // contents.
  select_dicom_template(work, f);
}

void select_dicom_template(ExportWork& work, int f) {
  // Field 243 selects template 3; a field outside the ten leaves the selection as it was.
  if (f >= kFieldFirstTemplate && f < kFieldFirstTemplate + kSelectionFields)
    work.record_out.select_template(f - kFieldFirstTemplate);
}
