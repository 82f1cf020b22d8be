/*
 * Prepares a patient's page and its companion files for sending, then at END expands the text that
 * goes with each page. The per-patient path runs the page program, copies its results into the
 * export folder and stores the patient's record through the frame. The END path hands
 * expand_dicom_templates to the sending phase, which matches a page to its records by the name and
 * ID in the page header. The two calls share no memory, only the record file and the files named
 * after the patient.
 */
#include "exchange/dicom/dicom_export.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "records/patient_list.h"
#include "exchange/dicom/dicom_list.h"
#include "exchange/dicom/dicom_send.h"
#include "exchange/dicom/dicom_template.h"
#include "exchange/frame/export_record.h"
#include "exchange/frame/step_fillers.h"
#include "exchange/frame/step_loader.h"
#include "exchange/page_exports/export_common.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"

namespace {

constexpr int kFieldStudyTitle = 210;

int dated_load(ExportWork& work, int step, int reference, int count) {
  return find_previous_test_dated(work, step, reference, count);
}

// The parts are joined with no separator, so the export path must already end in '\': "E:\OUT\"
// and patient 12 give "E:\OUT\12.tim".
std::string hand_off(const ExportWork& work, const char* extension) {
  return work.call.out + work.call.patient_text + extension;
}

// The sender takes the study's date and time from here.
int write_dicom_time(ExportWork& work) {
  const std::uint32_t t = work.newest_dos_time;
  std::uint8_t bytes[4];
  host::put_le32(bytes, t);
  return host::write_file_atomic(host::host_path(hand_off(work, ".tim")), bytes) == 0 ? 0 : kResultNoData;
}

// The .txt and .log are absent here because the patient phase deletes them before it copies
// anything.
void remove_hand_offs(const ExportWork& work) {
  for (const char* extension : {".vlx", ".exp", ".tim"}) host::remove_file(host::host_path(hand_off(work, extension)));
}

int run_iproc(const ExportCall& call) {
  const ProgramEntry iproc = find_program(kIprocPath);
  if (!iproc) return kResultInternalError;
  // argv needs writable characters, so both strings are local copies that live until the call
  // returns.
  std::string path = kIprocPath, number = call.patient_text;
  char* argv[] = {path.data(), number.data(), nullptr};
  return iproc(2, argv);
}

}  // namespace

// The walk calls these in its own order; write_dicom_time relies on newest_dos_time having been
// set by then.
const ExportFamilyHooks kDicomHooks {
    .kind = &kDicomRecord,
    .family = ExportFamily::kDicom,
    .patient_fields = fill_dicom_patient_fields,
    .load = dated_load,
    .before_filler = select_dicom_template,
    .after_filler = nullptr,
    .unknown_type_result = kResultFileError,
    .between_store = write_dicom_time,
};

int dicom_patient_phase(const ExportCall& call) {
  if (const int r = run_iproc(call); r != 0) return r;
  ExportWork work;
  begin_export_work(work, call, kDicomRecord);
  // Patient numbers are reused: an earlier patient's text and log must not go
  // out with this page.
  host::remove_file(host::host_path(hand_off(work, ".txt")));
  host::remove_file(host::host_path(hand_off(work, ".log")));
  const std::string page = work.data_path(call.patient_text + ".pdf");
  if (copy_file_whole(page, hand_off(work, ".vlx")) != 0) {
    remove_hand_offs(work);  // an earlier patient's page must not go out in its place
    return kResultInternalError;
  }
  // Nor may its Study Instance UID and Accession Number.
  if (copy_file_whole(work.data_path(call.patient_text + ".exp"), hand_off(work, ".exp")) != 0)
    host::remove_file(host::host_path(hand_off(work, ".exp")));
  int result = kResultNoPatientName;
  if (host::is_file(host::host_path(page))) {
    // Set before the walk starts, because the between_store hook writes this field to the .tim
    // file.
    work.newest_dos_time = get_dos_file_time(page);
    result = export_patient_phase(work, kDicomHooks);
  }
  if (result != 0) remove_hand_offs(work);
  host::debug_printf("dicom - patient %s: %d", call.patient_text.c_str(), result);
  return result;
}

int expand_dicom_templates(const std::string& out, const std::string& name, std::string& study_title) {
  const auto page = host::read_file(host::host_path(out + name), kPageHeaderSize);
  if (!page || page->size() < kPageHeaderSize) return kResultNoPatientName;
  ExportCall call;
  call.out = out;
  // Drops a four-character extension, so "12.vlx" becomes "12"; a shorter name leaves no patient
  // text.
  call.patient_text = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  call.patient = parse_patient_number(call.patient_text);
  ExportWork work;
  begin_export_work(work, call, kDicomRecord);
  page_header_from_bytes(*page, work.header);
  clear_page_body(work.header);
  // The number is tested first, so no study is looked up for one below 1.
  if (call.patient < 1 || read_patient_study(work) != 0) return kResultNoData;
  StudyRecord first {};
  std::memcpy(first.bytes, work.study.data(), kStudyRecordSize);
  const auto study_header = record_as<StudyHeaderRecord>(first);
  // strnlen bounds the read, as a title that fills its field has no NUL. The caller's study_title
  // is set here, so it is available even if a later step fails.
  study_title = std::string(study_header.title, strnlen(study_header.title, sizeof study_header.title));

  const auto db = host::read_file(host::host_path(kExportDbPath));
  if (!db) return kResultNoData;
  const std::string_view patient = work.header_text(offsetof(PageHeader, name), sizeof work.header.name);
  const std::string_view id = work.header_text(offsetof(PageHeader, id), sizeof work.header.id);
  const std::size_t size = kDicomRecord.size;
  std::string text;
  // A patient can have several records, so the search resumes after each match. The index counts
  // from `at`, not from the file's start: index 2 at offset 0 selects the third record, and the
  // next search starts at the fourth.
  for (std::size_t at = 0; at + size <= db->size();) {
    bool found = false;
    const std::span<const std::uint8_t> rest(db->data() + at, db->size() - at);
    const int index = find_export_record(rest, kDicomRecord, patient, id, found);
    if (!found) break;
    const std::size_t record_at = at + static_cast<std::size_t>(index) * size;
    // Work on a copy: the title, patient fields and template selection set below change only what
    // is expanded, not the record file's bytes.
    std::copy_n(db->begin() + static_cast<std::ptrdiff_t>(record_at), size, work.record_out.bytes.begin());
    set_slot_strings(work.record_out.slot(kFieldStudyTitle), {study_title});
    fill_dicom_patient_fields(work);
    work.record_out.select_template(0);
    // The span has a fixed extent, so `size` must equal kDicomRecordSize. Each call receives the
    // same `text`, which gathers the output of all matching records before anything is written.
    expand_selected_templates(std::span<const std::uint8_t, kDicomRecordSize>(work.record_out.bytes.data(), size),
                              text);
    at = record_at + size;
  }
  // Replaced whole: a page left from an earlier batch never gets its text twice,
  // and the sender never reads a text cut short.
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (host::write_private_file_atomic(host::host_path(out + call.patient_text + ".txt"), bytes) != 0)
    return kResultNoData;
  return 0;
}

int dicom_export(int argc, char** argv) {
  ExportCall call;
  if (check_export_arguments(argc, argv, kDicomPatientLimit, call) != 0) return kResultInternalError;
  if (call.end) return dicom_end_phase(call.out, static_cast<std::uint8_t>(call.code), DicomEndHooks {expand_dicom_templates});
  return dicom_patient_phase(call);
}
