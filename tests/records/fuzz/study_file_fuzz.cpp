// libFuzzer target: any bytes read as a study file either leave the step list and
// the patient fields as they were, or give a list of steps the file holds, in
// order, each a runnable type with its text inside its row, and fields whose texts
// end within their size. Every record also goes through what a step program does
// with it (the legacy fix-up and the settings check) and the step list's helpers.
//
// Each input is read as it is and again with every record's checksum made right,
// so that the fuzzer reaches the records behind the sums.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "kit/fixed_text.h"
#include "dispatch/program_dispatch.h"
#include "steps/patient_info_fields.h"
#include "records/study_file.h"
#include "steps/study_steps.h"

namespace {

// A list no file can give, to see that a refused file leaves it alone.
void mark_state() {
  study_steps.count = 1;
  std::memset(&study_steps.entries[0], 0x5A, sizeof study_steps.entries[0]);
  std::memset(study_steps.header, 0x5A, sizeof study_steps.header);
  set_text(patient_info_fields[kFieldRightLine4].label, "untouched");
}

bool state_untouched() {
  std::uint8_t marked[sizeof(StudyStepEntry)];
  std::memset(marked, 0x5A, sizeof marked);
  const auto marked_byte = [](std::uint8_t b) { return b == 0x5A; };
  return study_steps.count == 1 && std::memcmp(&study_steps.entries[0], marked, sizeof marked) == 0 &&
         std::all_of(std::begin(study_steps.header), std::end(study_steps.header), marked_byte) &&
         std::strcmp(patient_info_fields[kFieldRightLine4].label, "untouched") == 0;
}

constexpr std::uint8_t kRunnable[] = {kTestDualPvr, kTestOnePres, kTestDualPpg, kTestDoppler,
                                      kTestOnePvr,  kTestOnePpg,  kTestLineEdit, kTestDualPres,
                                      kTestVrt,     kTestThermo,  kTestTimer};
bool runnable(std::uint8_t type) {
  return std::find(std::begin(kRunnable), std::end(kRunnable), type) != std::end(kRunnable);
}

void check_list(std::span<const std::uint8_t> file, int result) {
  if (result < 0) {
    if ((result != -1 && result != -2) || !state_untouched()) std::abort();
    return;
  }
  StudyRecord header;
  std::memcpy(header.bytes, file.data(), kStudyRecordSize);
  const int steps = study_step_count(header);
  if (result != study_steps.count || result > steps) std::abort();
  int previous = 0;
  for (int i = 0; i < study_steps.count; ++i) {
    const StudyStepEntry& e = study_steps.entries[i];
    if (e.step <= previous || e.step > steps || !runnable(e.type)) std::abort();
    previous = e.step;
    if (e.separator != 0xB3 || e.end != '\0' || std::memchr(e.text, 0, kStepTextSize)) std::abort();
    if (!step_not_done(e)) std::abort();  // no patient: no status
    char line[36];
    step_display_line(e, line);
  }
  if (study_title().size() > 30) std::abort();
  for (const PatientInfoField& f : patient_info_fields)
    if (strnlen(f.label, kPatientInfoTextSize) == kPatientInfoTextSize ||
        strnlen(f.default_text, kPatientInfoTextSize) == kPatientInfoTextSize)
      std::abort();
}

// What a step program and the step list do with each record.
void check_records(std::span<const std::uint8_t> file) {
  for (std::size_t at = 0; at + kStudyRecordSize <= file.size(); at += kStudyRecordSize) {
    StudyRecord rec;
    std::memcpy(rec.bytes, file.data() + at, kStudyRecordSize);
    (void)check_study_record(rec);
    (void)step_switched_off(rec);
    if (step_side_and_site(rec).size() > 29) std::abort();
    for (const LegacyFields& fields : {kDopplerLegacyFields, kOnePresLegacyFields}) {
      StudyRecord fixed = rec;
      fix_legacy_step_record(fixed.bytes, fields);
      if (fixed.bytes[fields.flag] & 1) std::abort();
      (void)step_settings_in_range(fixed.bytes[0], fixed.bytes);
    }
  }
}

void check(std::span<const std::uint8_t> file) {
  mark_state();
  check_list(file, study_steps_from_bytes(file, 0));
  check_records(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check({data, size});
  std::vector<std::uint8_t> sealed(data, data + size);
  for (std::size_t at = 0; at + kStudyRecordSize <= sealed.size(); at += kStudyRecordSize) {
    StudyRecord rec;
    std::memcpy(rec.bytes, sealed.data() + at, kStudyRecordSize);
    seal_study_record(rec);
    std::memcpy(sealed.data() + at, rec.bytes, kStudyRecordSize);
  }
  check(sealed);
  return 0;
}
