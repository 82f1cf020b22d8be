// libFuzzer target: SPRINT builds a one-step page from any study file and any
// step number. The patient is sound (q7gen writes its page header,
// identification file and a test file per step); the last input byte picks the
// step k (1..8, or 0 for no number), the input is the study file, its header's
// format and record size made right so that the fuzzer reaches the records. The
// build ends with one of its codes; a page it reports built reads back, and no
// test file changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/builder/sprint.h"
#include "records/page_file.h"
#include "dispatch/program_dispatch.h"
#include "records/test_capture.h"
#include "tests/pages/builder/fuzz/builder_fuzz_patient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_patient_and_study("q7-sprint-fuzz", data, size);
  if (size == 0) return 0;
  const int k = data[size - 1] % 9;

  char program[] = "C:\\PROGRAMS\\SPRINT";
  char number[] = "7";
  std::string step = std::to_string(k);
  char* argv[] = {program, number, step.data(), nullptr};
  const int result = run_sprint_program(3, argv);
  if (result != 0 && result != kResultInternalError && result != kResultNoPatientName && result != kResultNoData &&
      result != kResultFileError)
    std::abort();

  for (const q7gen::PatientFile& f : g_patient) {
    const auto now = host::read_file(g_data + f.name);
    if (!now) std::abort();
    if (f.name.find(".pdf") != std::string::npos || f.name.find(".PDF") != std::string::npos) {
      if (result != 0) {
        if (*now != f.bytes) std::abort();  // a failed run leaves the page as it was
        continue;
      }
      PageFile page;
      if (read_page_file(*now, page) != kPageRead) std::abort();
    } else if (*now != f.bytes) {
      std::abort();  // SPRINT reads only the step's own files
    }
  }
  return 0;
}
