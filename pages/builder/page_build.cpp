// The page builders' state, and the page's output: the header, items and blocks
// written over the patient's page file in one replace.
#include "pages/builder/page_build.h"

#include <cstring>

#include "pages/builder/generators.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "records/step_records.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"

PageBuild page_build;
TestCapture page_capture {};
SpectralBlock page_spectral_block {};
std::uint8_t page_spectral_raster[kSpectralRasterSize] = {};

std::string data_file_path(std::string_view name) {
  return std::string(text_of(hardware_setup.data_folder)) + std::string(name);
}

void begin_page_build(const char* patient_text, int patient) {
  page_build = PageBuild {};
  set_text(page_build.patient_text, patient_text);
  page_build.patient = patient;
  std::memset(&page_capture, 0, sizeof page_capture);
  std::memset(&page_spectral_block, 0, sizeof page_spectral_block);
  // Columns that no panel of this page fills would otherwise carry another
  // patient's spectrum into this page's file.
  std::memset(page_spectral_raster, 0, sizeof page_spectral_raster);
}

host::FileTimes keep_page_file_time(const host::FileTimes& status) {
  // The header's last-write time stands for its last-access time: here every
  // read may move the access time (or none does, on a noatime mount), so only
  // the write time keeps a page's time from one build to the next.
  return {status.write_s, status.write_ns, status.write_s, status.write_ns};
}

int write_built_page() {
  PageFile& page = page_build.page;
  if (page_build.page_spectral)
    page.spectral.assign(page_spectral_raster, page_spectral_raster + kSpectralRasterSize);
  else
    page.spectral.clear();
  std::vector<std::uint8_t> image;
  if (const int r = page_image(page, image); r != kPageWritten) {
    host::debug_printf("iproc - the page of %s cannot be assembled (%d)", page_build.patient_text, r);
    return kResultFileError;
  }
  if (const int err = host::write_file_atomic(page_build.page_file, image, keep_page_file_time(page_build.page_times));
      err != 0) {
    host::debug_printf("iproc - cannot write %s: %s", page_build.page_file.c_str(), std::strerror(err));
    note_program_failure_cause(err);
    return kResultFileError;
  }
  return 0;
}

// ---- The steps IPROC and SPRINT share ------------------------------------------

namespace {

// The largest study file read: a header and as many records as a step count names.
constexpr std::size_t kMaxStudyBytes = (32767 + 1) * kStudyRecordSize;

// A record of formulas sets variables for the records after it.
void evaluate_formulas_record() {
  const auto r = record_as<FormulaPageRecord>(page_build.record);
  for (std::string_view f : {text_of(r.formula1), text_of(r.formula2), text_of(r.formula3)}) formula_value(f);
}

}  // namespace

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

int read_study_named_in(const std::string& test_file) {
  const auto capture = host::read_file(host::host_path(data_file_path(test_file)), kTestCaptureSize);
  if (!capture || capture->size() != kTestCaptureSize) return kResultNoData;
  TestCapture c;
  std::memcpy(&c, capture->data(), sizeof c);
  // The name becomes part of a path: only "NNNNNNNN.sty" is taken.
  if (!study_name_of_capture(c, page_build.study_name)) {
    host::debug_printf("iproc - %s names no study file", test_file.c_str());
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

bool take_study_record(int i) {
  if (i < 1) return false;
  const std::size_t at = static_cast<std::size_t>(i) * kStudyRecordSize;
  if (at + kStudyRecordSize > page_build.study.size()) return false;
  std::memcpy(page_build.record.bytes, page_build.study.data() + at, kStudyRecordSize);
  page_build.record_number = i;
  return true;
}

int unknown_record_type() {
  host::debug_printf("iproc - record %d has the unknown type %d", page_build.record_number, page_build.record.bytes[0]);
  return kResultFileError;
}

int run_page_record(const PageRecordKind& kind, int reference) {
  switch (kind.role) {
    case PageRecordRole::kStep: {
      const int loaded = load_step_data(page_build.record_number, reference, page_build.record_count);
      if (loaded < 0) return kResultFileError;
      if (loaded || kind.runs_without_data) return kind.generate(loaded);
      return 0;
    }
    case PageRecordRole::kPage: return kind.generate(1);
    case PageRecordRole::kFormulas: evaluate_formulas_record(); return 0;
    case PageRecordRole::kEnd:
      page_build.page.header.page_length = record_as<StudyEndRecord>(page_build.record).page_length;
      return 0;
  }
  return 0;
}
