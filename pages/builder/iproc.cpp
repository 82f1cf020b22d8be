#include "pages/builder/iproc.h"

#include <cstring>
#include <string>

#include "archive/list/patient_list.h"
#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shell/kit/draw.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/input.h"
#include "shell/dispatch/program_dispatch.h"
#include "steps/files/step_records.h"

namespace {

// The largest study file read: a header and as many records as a step count names.
constexpr std::size_t kMaxStudyBytes = (32767 + 1) * kStudyRecordSize;

void show_progress_box() {
  fill_colour = 1;
  line_colour = 8;
  fill_rect(134, 260, 506, 280);
  draw_rectangle(134, 260, 506, 280);
  set_text_style(3, 4, 2);
  set_text_justify(1, 1);
  out_text_xy(320, 270, "Generating. . .");
  poll_input(0);
}

// The header as the page starts from it: the patient's texts, and nothing of a
// page built before (marks, panels, labels, samples, pressures, counts).
int read_page_header() {
  page_build.page_file = host::host_path(data_file_path(std::string(page_build.patient_text) + ".pdf"));
  const auto times = host::file_times(page_build.page_file);
  const auto bytes = host::read_file(page_build.page_file, kPageHeaderSize);
  if (!times || !bytes || bytes->size() < kPageHeaderSize) return kResultNoPatientName;
  page_build.page_times = *times;
  PageHeader& h = page_build.page.header;
  page_header_from_bytes(*bytes, h);
  h.mark[0] = h.mark[1] = 0;
  clear_page_body(h);
  return 0;
}

void read_exam_time() {
  const auto bytes = host::read_file(host::host_path(data_file_path("0." + std::string(page_build.patient_text))),
                                     kTestCaptureSize);
  page_build.exam_time = 0;
  if (bytes && bytes->size() == kTestCaptureSize)
    std::memcpy(&page_build.exam_time, bytes->data() + offsetof(TestCapture, capture_time), sizeof(std::int32_t));
}

// The study the patient's first test file names, its header checked.
int read_study() {
  std::string first;
  for (const host::DirEntry& e : host::find_entries(data_file_path("*." + std::string(page_build.patient_text))))
    if (!e.is_dir && belongs_by_extension(e.name, page_build.patient)) {
      first = e.name;
      break;
    }
  if (first.empty()) return kResultNoData;
  const auto capture = host::read_file(host::host_path(data_file_path(first)), kTestCaptureSize);
  if (!capture || capture->size() != kTestCaptureSize) return kResultNoData;
  TestCapture c;
  std::memcpy(&c, capture->data(), sizeof c);
  // The name becomes part of a path: only "NNNNNNNN.sty" is taken.
  if (!study_name_of_capture(c, page_build.study_name)) {
    host::debug_printf("iproc - %s names no study file", first.c_str());
    return kResultNoData;
  }
  auto study = host::read_file(host::host_path(std::string(kStudyFolder) + page_build.study_name), kMaxStudyBytes);
  if (!study || study->size() < kStudyRecordSize) return kResultNoData;
  StudyRecord header;
  std::memcpy(header.bytes, study->data(), kStudyRecordSize);
  const auto h = record_as<StudyHeaderRecord>(header);
  if (h.format != 0 || h.record_size != static_cast<std::int16_t>(kStudyRecordSize)) return kResultNoData;
  page_build.record_count = h.step_count;
  page_build.study = std::move(*study);
  return 0;
}

// A record of formulas sets variables for the records after it.
void evaluate_formulas_record() {
  const auto r = record_as<FormulaPageRecord>(page_build.record);
  for (std::string_view f : {text_of(r.formula1), text_of(r.formula2), text_of(r.formula3)}) formula_value(f);
}

// Walks records 1..n; 0, or the code that ends the build.
int walk_records() {
  const int n = page_build.record_count;
  for (int i = 1; i <= n; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * kStudyRecordSize;
    if (at + kStudyRecordSize > page_build.study.size()) return kResultNoData;
    std::memcpy(page_build.record.bytes, page_build.study.data() + at, kStudyRecordSize);
    page_build.record_number = i;
    const std::uint8_t type = page_build.record.bytes[0];
    const PageRecordKind* kind = page_record_kind(type);
    if (!kind) {
      host::debug_printf("iproc - record %d has the unknown type %d", i, type);
      return kResultFileError;
    }
    int result = 0;
    switch (kind->role) {
      case PageRecordRole::kStep: {
        const int reference = kind->reference_at < 0 ? 0 : page_build.record.bytes[kind->reference_at];
        const int loaded = load_step_data(i, reference, n);
        if (loaded < 0) return kResultFileError;
        if (loaded || kind->runs_without_data) result = kind->generate(loaded);
        break;
      }
      case PageRecordRole::kPage: result = kind->generate(1); break;
      case PageRecordRole::kFormulas: evaluate_formulas_record(); break;
      case PageRecordRole::kEnd:
        page_build.page.header.page_length = record_as<StudyEndRecord>(page_build.record).page_length;
        return 0;
    }
    if (result != 0) return result;
  }
  return 0;
}

int build_page() {
  if (const int r = read_page_header(); r != 0) return r;
  reset_formula_variables();
  read_exam_time();
  if (const int r = read_study(); r != 0) return r;
  if (const int r = walk_records(); r != 0) return r;
  return write_built_page();
}

}  // namespace

int run_iproc_program(int argc, char** argv) {
  // N becomes part of file names: only a patient number is taken.
  const int patient = argc == 2 && argv && argv[1] ? parse_patient_number(argv[1]) : 0;
  if (patient == 0) return kResultInternalError;
  show_progress_box();
  begin_page_build(argv[1], patient);
  const int result = build_page();
  const PageFile& p = page_build.page;
  host::debug_printf("iproc - page %s: result %d, %zu texts, %zu graphics, %zu lines%s", argv[1], result,
                     p.texts.size(), p.graphics.size(), p.vectors.size(), page_build.page_spectral ? ", spectral" : "");
  return result;
}
