// libFuzzer target: the Doppler alignment's service study with any bytes as its
// step record (the test type and the step mark set, so that most inputs reach the
// step's set-up). Whatever the record holds, the program either refuses it (4) or
// sets the step up and leaves with EXIT (1) once it finds the program stopping:
// no setting indexes past a table and no value leaves its range unseen.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "steps/alignment/doppler_alignment.h"
#include "records/step_records.h"
#include "records/study_file.h"
#include "steps/step_frame.h"

namespace {

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string templ = base + "/q7-dopalign-fuzz-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(host::root(), ec);
  });
  host::set_root(templ);
  std::filesystem::create_directories(templ + "/c/studies/diags");
  hardware_setup = default_setup();
  stop_running();  // every wait ends at once: the step leaves right after its set-up
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up_once();
  StudyHeaderRecord header{};
  header.step_count = 1;
  header.record_size = static_cast<std::int16_t>(kStudyRecordSize);
  StudyRecord head = to_study_record(header);
  StudyRecord step{};
  std::memcpy(step.bytes, data, std::min(size, sizeof step.bytes));
  step.bytes[0] = kTestDoppler;
  step.bytes[1] = 0;
  seal_study_record(head);
  seal_study_record(step);
  std::vector<std::uint8_t> file(head.bytes, head.bytes + kStudyRecordSize);
  file.insert(file.end(), step.bytes, step.bytes + kStudyRecordSize);
  if (host::write_file_atomic(host::root() + "/c/studies/diags/dopalign.sty", file) != 0) std::abort();

  StepArgs args("dopalign", "dopalign", "1", 1, 1, 1);
  const int code = run_doppler_alignment(StepArgs::argc, args.argv.data());
  if (code != kNavExit && code != kNavFailed) std::abort();
  return 0;
}
