/*
 * Loads what an export module needs for one temporary patient into an ExportWork and fills the
 * patient fields of its record. begin_export_work must come first, since it sets the patient
 * number and data folder from which the readers build their paths. load_export_patient then reads
 * the page header, the exam time and the study, and take_export_record picks single records out of
 * that study. The two fill functions share one set of rules and differ only in whether they
 * replace fields that already hold something.
 */
#include "exchange/frame/export_work.h"

#include <cstring>

#include "records/patient_list.h"
#include "pages/formula.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/step_records.h"

namespace {

constexpr ExportStepBytes kStepBytes[] = {
    {kTestDualPvr, 210, 211, 32, 51, 61, 55, "PVR"},
    {kTestOnePres, 60, 61, 32, -1, -1, -1, ""},
    {kRecordText, 289, -1, -1, -1, -1, -1, ""},
    {kRecordGraphic, 145, -1, -1, -1, -1, -1, ""},
    {kTestDualPpg, 194, 195, 32, 37, 47, 41, "PPG"},
    {kTestDoppler, 198, 199, 32, 39, 51, 43, "DP"},
    {kRecordFormulas, 112, -1, -1, -1, -1, -1, ""},
    {kTestOnePvr, 211, 212, 32, 51, 61, 55, "PVR"},
    {kTestOnePpg, 195, 196, 32, 37, 47, 41, "PPG"},
    {kTestLineEdit, 204, 203, -1, -1, -1, -1, ""},
    {kTestDualPres, 55, 56, 32, -1, -1, -1, ""},
    {kTestVrt, 199, 200, 32, 37, 47, 41, "PPG"},
    {kTestThermo, 253, 254, -1, -1, -1, -1, ""},
    {kTestTimer, -1, -1, -1, -1, -1, -1, ""},
    {kRecordLines, -1, -1, -1, -1, -1, -1, ""},
    {kRecordEnd, -1, -1, -1, -1, -1, -1, ""},
};

constexpr std::size_t kExamTimeAt = 103;
constexpr std::size_t kExamTimeSize = 11;  // to the end of the date field
constexpr std::size_t kHourAt = 20;        // in slot 204: the hour on the 24-hour clock

std::string_view field_text(const char* p, std::size_t size) { return {p, strnlen(p, size)}; }

// A field after its first ':' and the character behind it; nothing without one.
bool after_colon(std::string_view line, std::string_view& out) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  // "ID: 42" has its colon at 2 and gives the text from 4, "42". A line that ends at the colon
  // still returns true, with empty text.
  out = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view {};
  return true;
}

std::string leading_blank_zero(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s[0] == ' ') s[0] = '0';
  return s;
}

// Field 204 and its 24-hour hour in bytes 20..21 ("%02d"); a time whose hour is
// not two digits leaves them zero.
void put_exam_time(ExportWork& work) {
  const std::string time = leading_blank_zero(work.header_text(kExamTimeAt, kExamTimeSize));
  ExportSlot slot = work.record_out.slot(kFieldTime);
  set_slot_strings(slot, {time});
  const auto digit = [&](std::size_t i) { return i < time.size() && time[i] >= '0' && time[i] <= '9'; };
  if (!digit(0) || !digit(1)) return;
  int hour = (time[0] - '0') * 10 + (time[1] - '0');
  // 12 becomes 0 before the P adds 12: "12:05 PM" gives 12, "12:05 AM" gives 00, and " 3:15 PM",
  // its blank already made a 0, gives 15.
  if (hour == 12) hour = 0;
  if (time.size() > 6 && time[6] == 'P') hour += 12;
  // The time has at most 11 characters, so bytes 20 and 21 lie behind its NUL, in the part
  // set_slot_strings zeroed. The % 10 keeps a digit even for an hour such as 99 + 12 = 111.
  slot[kHourAt] = static_cast<std::uint8_t>('0' + hour / 10 % 10);
  slot[kHourAt + 1] = static_cast<std::uint8_t>('0' + hour % 10);
}

// Fields 201..209 by their rules; the name is filled only while empty, and
// `only_empty` leaves every other field that holds something alone too.
void fill_patient_fields(ExportWork& work, bool only_empty) {
  ExportRecord& r = work.record_out;
  const PageHeader& h = work.header;
  // A field not given is cleared whole, so with only_empty false a header line without a colon
  // wipes what the slot held.
  const auto put = [&](int field, std::string_view text, bool given) {
    if (only_empty && !slot_empty(r.slot(field))) return;
    if (given) set_slot_strings(r.slot(field), {text});
    else set_slot_strings(r.slot(field), {});
  };
  if (slot_empty(r.slot(kFieldName))) set_slot_strings(r.slot(kFieldName), {field_text(h.name, sizeof h.name)});
  put(kFieldId, field_text(h.id, sizeof h.id), true);
  put(kFieldDate, leading_blank_zero(field_text(h.exam_date, 10)), true);
  if (!only_empty || slot_empty(r.slot(kFieldTime))) put_exam_time(work);
  std::string_view text;
  bool given = after_colon(field_text(h.left_line4, sizeof h.left_line4), text);
  put(kFieldLeftLine4, text, given);
  put(kFieldRightLine1, field_text(h.right_line1, sizeof h.right_line1), true);
  const char* lines[] = {h.right_line2, h.right_line3, h.right_line4};
  for (int i = 0; i < 3; ++i) {
    text = {};
    // The size of right_line2 serves all three lines, so they must keep equal sizes.
    given = after_colon(field_text(lines[i], sizeof h.right_line2), text);
    put(kFieldRightLine2 + i, text, given);
  }
}

}  // namespace

const ExportStepBytes* export_step_bytes(std::uint8_t type) {
  for (const ExportStepBytes& b : kStepBytes)
    if (b.type == type) return &b;
  return nullptr;
}

std::string_view ExportWork::header_text(std::size_t at, std::size_t size) const {
  const auto bytes = page_header_bytes(header);
  if (at >= bytes.size()) return {};
  return field_text(reinterpret_cast<const char*>(bytes.data() + at), std::min(size, bytes.size() - at));
}

// A file shorter than a whole capture is refused, and the output is written only after that check.
bool read_whole_capture(const std::string& dos_path, TestCapture& out) {
  const auto bytes = host::read_file(host::host_path(dos_path), kTestCaptureSize);
  if (!bytes || bytes->size() != kTestCaptureSize) return false;
  std::memcpy(&out, bytes->data(), kTestCaptureSize);
  return true;
}

void begin_export_work(ExportWork& work, const ExportCall& call, const ExportRecordKind& kind) {
  work.call = call;
  work.record_out = ExportRecord(kind);
  work.data_folder = std::string(text_of(hardware_setup.data_folder));
}

// The header comes from the start of the working file, 12.pdf for patient 12; on failure
// work.header keeps its old contents.
bool read_working_header(ExportWork& work, bool zero_marks) {
  const auto bytes = host::read_file(host::host_path(work.data_path(work.call.patient_text + ".pdf")), kPageHeaderSize);
  if (!bytes || bytes->size() < kPageHeaderSize) return false;
  page_header_from_bytes(*bytes, work.header);
  clear_page_body(work.header);
  if (zero_marks) work.header.mark[0] = work.header.mark[1] = 0;
  return true;
}

void read_exam_time(ExportWork& work) {
  TestCapture id;
  work.exam_time = read_whole_capture(work.data_path("0." + work.call.patient_text), id) ? id.capture_time : 0;
}

// The study is reached in two steps: the first capture with the patient's extension names the
// study, and that file is then read from the study folder. Failures give kResultNoData and leave
// work.study and work.step_count as they were.
int read_patient_study(ExportWork& work) {
  std::string first;
  for (const host::DirEntry& e : host::find_names(work.data_path("*." + work.call.patient_text))) {
    if (!e.is_dir && belongs_by_extension(e.name, work.call.patient)) {
      first = e.name;
      break;
    }
  }
  if (first.empty()) return kResultNoData;
  TestCapture test;
  if (!read_whole_capture(work.data_path(first), test)) return kResultNoData;
  char name[kStudyNameSize];
  if (!study_name_of_capture(test, name)) return kResultNoData;
  // The largest study a step count can name.
  constexpr std::size_t kMaxStudy = (32767u + 1u) * kStudyRecordSize;
  auto study = host::read_file(host::host_path(std::string(kStudyFolder) + name), kMaxStudy);
  if (!study || study->size() < kStudyRecordSize) return kResultNoData;
  StudyRecord header;
  std::memcpy(header.bytes, study->data(), kStudyRecordSize);
  const auto h = record_as<StudyHeaderRecord>(header);
  // The study's first record is its header and must name this record size, since
  // take_export_record finds steps by that stride.
  if (h.format != 0 || h.record_size != static_cast<std::int16_t>(kStudyRecordSize)) return kResultNoData;
  work.step_count = h.step_count;
  work.study = std::move(*study);
  return 0;
}

int load_export_patient(ExportWork& work) {
  if (!read_working_header(work, false)) return kResultNoPatientName;
  reset_formula_variables();
  read_exam_time(work);
  return read_patient_study(work);
}

// Record 0 is the header, so steps start at 1. The bound is the bytes really read and not
// step_count: a study of 3 records allows steps 1 and 2. On false, the record and step taken
// before stay.
bool take_export_record(ExportWork& work, int i) {
  if (i < 1) return false;
  const std::size_t at = static_cast<std::size_t>(i) * kStudyRecordSize;
  if (at + kStudyRecordSize > work.study.size()) return false;
  std::memcpy(work.record.bytes, work.study.data() + at, kStudyRecordSize);
  work.step = i;
  return true;
}

// Fields that an earlier call already filled in this record are kept.
void fill_delimex_patient_fields(ExportWork& work) { fill_patient_fields(work, true); }

// Each call replaces the patient fields except the name, which is set only while empty.
void fill_dicom_patient_fields(ExportWork& work) { fill_patient_fields(work, false); }
