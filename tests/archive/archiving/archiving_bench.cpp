// Archiving a list of 100 temporary patients made from the nine sample
// patients (Arc. All: each page rebuilt by IPROC, then copied under its archive
// number with its counter and index record, and the patient deleted), against
// the 100 IPROC builds of the same pages alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/archiving/archiving.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "pages/builder/iproc.h"
#include "platform/files.h"
#include "dispatch/program_dispatch.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "app/program_table.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/demo_samples.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

constexpr int kPatients = 100;

struct Sample {
  int study;
  const char* patient_file;
};
constexpr Sample kSamples[] = {{10, "abi.txt"},         {11, "segmental_pressures.txt"}, {12, "segmental_pvr.txt"},
                               {13, "toe_finger.txt"},  {14, "le_arterial.txt"},         {20, "carotid.txt"},
                               {30, "venous_refill.txt"}, {31, "venous_outflow.txt"},   {40, "treadmill.txt"}};

struct Instrument {
  q7test::TempRoot root;
  // Each patient's files, renumbered and renamed: laid into C:\DATA\ again
  // before each run.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  Instrument() {
    install_builtin_programs();
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/temp");
    root.mkdir("c/archive");
    root.mkdir("c/data");
    root.mkdir("c/programs");
    for (const Sample& s : kSamples) {
      char name[16];
      std::snprintf(name, sizeof name, "%08d.sty", s.study);
      root.write(std::string("c/studies/") + name, q7test::demo_study_bytes(s.study));
    }
    for (int p = 1; p <= kPatients; ++p) {
      const char* sample = kSamples[(p - 1) % std::size(kSamples)].patient_file;
      for (q7gen::PatientFile& f : q7test::numbered_demo_patient(sample, p))
        files.emplace_back(f.name, std::move(f.bytes));
    }
    // The drive's folders as an instrument has them, made long ago: a folder
    // changed within the last seconds has its listing read again at every look
    // for a name in another case.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }

  // The patients in C:\DATA\, an empty archive with its index, and the list.
  // The folders are emptied, not made anew: the drive's own folder stays as it
  // is on an instrument while it archives.
  void lay_out() {
    for (const char* folder : {"c/archive", "c/data"}) {
      root.mkdir(folder);
      for (const auto& e : std::filesystem::directory_iterator(root.file(folder))) std::filesystem::remove_all(e);
    }
    for (const auto& [name, bytes] : files) root.write("c/data/" + name, bytes);
    root.write("c/programs/DB", std::vector<std::uint8_t>(kArchiveRecordSize * 50001, 0));
    build_temp_file_list();
    patient_list.selected = 0;
  }
};

// With range(0) 0 the files are not flushed to the disk: what the two cost
// besides the disk's own waits.
Instrument& the_instrument() {
  static Instrument instrument;
  return instrument;
}

void BM_ArchivingAgainstIproc(benchmark::State& state) {
  Instrument& instrument = the_instrument();
  const bool flushed = state.range(0) != 0;
  host::set_flush_to_disk(flushed);
  using Clock = std::chrono::steady_clock;
  double archiving_s = 0, iproc_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    instrument.lay_out();
    if (patient_list.count != kPatients) state.SkipWithError("not every patient is listed");
    state.ResumeTiming();
    const auto t0 = Clock::now();
    if (archive_entries(ArchiveScope::All) != 0) state.SkipWithError(message_text);
    const auto t1 = Clock::now();
    state.PauseTiming();
    if (last_archive_number(1) != kPatients) state.SkipWithError("not every page was archived");
    instrument.lay_out();
    state.ResumeTiming();
    const auto t2 = Clock::now();
    for (int p = 1; p <= kPatients; ++p)
      if (run_iproc(std::to_string(p) + ".PDF") != 0) state.SkipWithError("IPROC failed");
    const auto t3 = Clock::now();
    archiving_s += std::chrono::duration<double>(t1 - t0).count();
    iproc_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const auto n = static_cast<double>(state.iterations());
  q7bench::report_ratio(state, 1000 * archiving_s / n, 1000 * iproc_s / n,
                        flushed ? "ms: Arc. All of 100 patients / their 100 IPROC builds"
                                : "ms: the same, nothing flushed to the disk");
  host::set_flush_to_disk(true);
}
// Both in each iteration: Arc. All against reading what it reads, every file of
// the patients and their studies.
void BM_ArchivingAgainstReadingItsInputs(benchmark::State& state) {
  Instrument& instrument = the_instrument();
  std::vector<std::string> inputs;
  for (const auto& [name, bytes] : instrument.files) inputs.push_back(instrument.root.file("c/data/" + name));
  for (const auto& e : std::filesystem::directory_iterator(instrument.root.file("c/studies")))
    inputs.push_back(e.path().string());
  using Clock = std::chrono::steady_clock;
  double archiving_s = 0, reading_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    instrument.lay_out();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    for (const std::string& f : inputs) {
      const auto bytes = host::read_file(f);
      benchmark::DoNotOptimize(bytes);
    }
    const auto t1 = Clock::now();
    if (archive_entries(ArchiveScope::All) != 0) state.SkipWithError(message_text);
    const auto t2 = Clock::now();
    reading_s += std::chrono::duration<double>(t1 - t0).count();
    archiving_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["input_files"] = static_cast<double>(inputs.size());
  q7bench::report_ratio(state, 1000 * archiving_s / n, 1000 * reading_s / n,
                        "ms: Arc. All of 100 patients / reading their files and studies");
}
BENCHMARK(BM_ArchivingAgainstReadingItsInputs)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_ArchivingAgainstIproc)->ArgName("flushed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
