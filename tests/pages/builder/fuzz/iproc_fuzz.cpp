// libFuzzer target: IPROC builds a temporary patient's page from any study file.
// The patient is sound (q7gen writes its page header, identification file and a
// test file per step: Doppler traces, one with its spectrum, and a PVR trace);
// the study file is the input, its header's format and record size made right so
// that the fuzzer reaches the page records behind it. Whatever the records say,
// the build ends with one of its results; a page it reports built reads back
// with the page reader, and every test file is either as it was or whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/builder/iproc.h"
#include "records/page_file.h"
#include "dispatch/program_dispatch.h"
#include "records/test_capture.h"
#include "tests/pages/builder/fuzz/builder_fuzz_patient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_patient_and_study("q7-iproc-fuzz", data, size);

  char program[] = "C:\\PROGRAMS\\IPROC";
  char number[] = "7";
  char* argv[] = {program, number, nullptr};
  const int result = run_iproc_program(2, argv);
  if (result != 0 && result != kResultInternalError && result != kResultNoPatientName && result != kResultNoData &&
      result != kResultFileError)
    std::abort();

  for (const q7gen::PatientFile& f : g_patient) {
    const auto now = host::read_file(g_data + f.name);
    if (!now) std::abort();
    if (f.name.find(".pdf") != std::string::npos || f.name.find(".PDF") != std::string::npos) {
      if (result != 0) continue;
      PageFile page;
      if (read_page_file(*now, page) != kPageRead) std::abort();
    } else if (*now != f.bytes && now->size() < kTestCaptureSize) {
      std::abort();
    }
  }
  return 0;
}
