/*
 * Builds one patient's page in a fixed order: header, formula variables, exam time, study,
 * records, and last the page file. The steps share page_build, which has to be started before the
 * first of them. The first step to return nonzero ends the build with that code, so the page is
 * written only after the whole walk succeeded.
 */
#include "pages/builder/iproc.h"

#include <cstring>
#include <string>

#include "records/patient_list.h"
#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/input.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"

namespace {

// The study the patient's first test file names.
int read_study() {
  // The pattern only narrows the search; belongs_by_extension decides, and the first match names
  // the study.
  for (const host::DirEntry& e : host::find_entries(data_file_path("*." + std::string(page_build.patient_text))))
    if (!e.is_dir && belongs_by_extension(e.name, page_build.patient)) return read_study_named_in(e.name);
  return kResultNoData;
}

// Walks records 1..n; 0, or the code that ends the build.
int walk_records() {
  const int n = page_build.record_count;
  for (int i = 1; i <= n; ++i) {
    if (!take_study_record(i)) return kResultNoData;
    const PageRecordKind* kind = page_record_kind(page_build.record.bytes[0]);
    if (!kind) return unknown_record_type();
    // A negative offset passes 0. Page records have offset 0, so what they pass is their own type
    // byte, not a reference.
    const int reference = kind->reference_at < 0 ? 0 : page_build.record.bytes[kind->reference_at];
    if (const int result = run_page_record(*kind, reference); result != 0) return result;
    // The end record is itself run before the walk stops; a study without one ends at its record
    // count.
    if (kind->role == PageRecordRole::kEnd) return 0;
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
  // A bad argument leaves before the progress box is shown or page_build is touched.
  if (patient == 0) return kResultInternalError;
  show_progress_box();
  begin_page_build(argv[1], patient);
  const int result = build_page();
  const PageFile& p = page_build.page;
  host::debug_printf("iproc - page %s: result %d, %zu texts, %zu graphics, %zu lines%s", argv[1], result,
                     p.texts.size(), p.graphics.size(), p.vectors.size(), page_build.page_spectral ? ", spectral" : "");
  return result;
}
