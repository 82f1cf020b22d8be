#include "pages/builder/sprint.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "records/patient_list.h"
#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"

namespace {

// Where the page's panels and pressure entries keep their x and y.
constexpr std::size_t kItemXAt = 33;
constexpr std::size_t kItemYAt = 35;
// Rows of a one-step page: the first panel under the header, the second panel
// of a pair that shares the first's x below it; a pressure entry lower, and its
// pair's second lower still.
constexpr int kTopY = 205;
constexpr int kSecondPanelY = kTopY + 580;
constexpr int kEntryY = 300;
constexpr int kSecondEntryY = 600;
constexpr std::uint8_t kBelowPreviousNote = 0x04;

std::int16_t s16_at(std::size_t at) {
  std::int16_t v;
  std::memcpy(&v, page_build.record.bytes + at, sizeof v);
  return v;
}

void set_s16_at(std::size_t at, int value) {
  const auto v = static_cast<std::int16_t>(value);
  std::memcpy(page_build.record.bytes + at, &v, sizeof v);
}

// A pair's second half shares the first's x: it goes to the lower row.
void place_pair_item(int first_y, int second_y) {
  const int x = s16_at(kItemXAt);
  set_s16_at(kItemYAt, x == page_build.previous_pair_x ? second_y : first_y);
  page_build.previous_pair_x = x;
}

bool is_pair_type(std::uint8_t type) { return type == kTestDualPvr || type == kTestDualPpg || type == kTestDualPres; }

// k as a decimal number of 1..32767; 0 for anything else.
int parse_step_number(const char* text) {
  if (!text || !*text) return 0;
  long k = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    k = k * 10 + (*p - '0');
    if (k > 32767) return 0;
  }
  return static_cast<int>(k);
}

// Records from k: k alone, and k + 1 when k is a pair's RIGHT half; the end
// record stops the walk. 0, or the code that ends the build.
int walk_sprint_records(int k) {
  page_build.last_note_y = kTopY;
  for (int i = k; i <= k + 1; ++i) {
    if (!take_study_record(i)) return kResultNoData;
    const std::uint8_t type = page_build.record.bytes[0];
    const PageRecordKind* kind = page_record_kind(type);
    if (!kind) return unknown_record_type();
    place_sprint_record();
    // A step's data always come from its own test file here.
    if (const int result = run_page_record(*kind, 0); result != 0) return result;
    if (kind->role == PageRecordRole::kEnd || !is_pair_type(type)) return 0;
  }
  return 0;
}

int build_sprint_page(int k) {
  if (const int r = read_page_header(); r != 0) return r;
  reset_formula_variables();
  read_exam_time();
  // The study is the one the step's own test file names.
  const std::string own = std::to_string(k) + "." + page_build.patient_text;
  if (const int r = read_study_named_in(own); r != 0) return r;
  if (const int r = walk_sprint_records(k); r != 0) return r;
  return write_built_page();
}

}  // namespace

void place_sprint_record() {
  switch (page_build.record.bytes[0]) {
    case kTestDualPvr:
    case kTestDualPpg: place_pair_item(kTopY, kSecondPanelY); break;
    case kTestDualPres: place_pair_item(kEntryY, kSecondEntryY); break;
    case kTestDoppler:
    case kTestOnePvr:
    case kTestOnePpg:
    case kTestVrt: set_s16_at(kItemYAt, kTopY); break;
    case kTestOnePres: set_s16_at(kItemYAt, kEntryY); break;
    case kTestThermo: set_s16_at(offsetof(ThermoPageRecord, y), kTopY); break;
    case kTestLineEdit:
      if (!(page_build.record.bytes[offsetof(LineEditStepRecord, flags)] & kBelowPreviousNote))
        set_s16_at(offsetof(LineEditStepRecord, y), kTopY);
      break;
    default: break;  // TIMER keeps its record's places; texts, graphics and lines too
  }
}

int run_sprint_program(int argc, char** argv) {
  // N and k become parts of file names: only numbers are taken.
  if (argc != 3 || !argv || !argv[1] || !argv[2]) return kResultInternalError;
  const int patient = parse_patient_number(argv[1]);
  const int k = parse_step_number(argv[2]);
  if (patient == 0 || k == 0) return kResultInternalError;
  show_progress_box();
  begin_page_build(argv[1], patient);
  const int result = build_sprint_page(k);
  host::debug_printf("sprint - page %s, step %d: result %d, %zu texts", argv[1], k, result,
                     page_build.page.texts.size());
  return result;
}
