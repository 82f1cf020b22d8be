// DELIMEX over a batch of 100 patients made from the nine sample patients (each
// under its own name), a call per patient and END, against reading the files the
// batch reads: every patient's header and test files, the studies and the
// templates.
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

#include "exchange/delimex/delimex.h"
#include "exchange/frame/export_record.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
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
  int patient;
};
constexpr Sample kSamples[] = {{10, "abi.txt", 3},           {11, "segmental_pressures.txt", 4},
                               {12, "segmental_pvr.txt", 2}, {13, "toe_finger.txt", 5},
                               {14, "le_arterial.txt", 6},   {20, "carotid.txt", 1},
                               {30, "venous_refill.txt", 7}, {31, "venous_outflow.txt", 8},
                               {40, "treadmill.txt", 9}};

// Patients 1..100 in C:\DATA\, each a sample patient renumbered and renamed.
struct Batch {
  q7test::TempRoot root;
  std::vector<std::string> inputs;  // host paths of what the batch reads
  Batch() {
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    root.mkdir("c/temp");
    root.mkdir("c/export");
    for (const Sample& s : kSamples) {
      char name[16];
      std::snprintf(name, sizeof name, "%08d.sty", s.study);
      root.write(std::string("c/studies/") + name, q7test::demo_study_bytes(s.study));
      inputs.push_back(root.file(std::string("c/studies/") + name));
    }
    for (int t = 0; t < 3; ++t) {
      const std::string name = "DELIM" + std::to_string(t) + ".CFG";
      root.write("c/programs/" + name, q7test::source_text("tools/demo/delim/" + name));
      inputs.push_back(root.file("c/programs/" + name));
    }
    for (int p = 1; p <= kPatients; ++p) {
      const char* sample = kSamples[(p - 1) % std::size(kSamples)].patient_file;
      for (const q7gen::PatientFile& f : q7test::numbered_demo_patient(sample, p)) {
        root.write("c/data/" + f.name, f.bytes);
        inputs.push_back(root.file("c/data/" + f.name));
      }
    }
    // The folders as an instrument has them during an export, made long ago: a
    // folder changed within the last seconds has its listing read again at every
    // look for a name in another case.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
};

int delimex(const std::string& patient) {
  std::string args[4] = {"C:\\PROGRAMS\\DELIMEX", patient, "C:\\EXPORT\\", "0"};
  char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  return delimex_export(4, argv);
}

Batch& the_batch() {
  static Batch batch;
  return batch;
}

double seconds_reading(const Batch& batch) {
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& f : batch.inputs) {
    const auto bytes = host::read_file(f);
    benchmark::DoNotOptimize(bytes);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DelimexAgainstReadingItsInputs(benchmark::State& state) {
  Batch& batch = the_batch();
  using Clock = std::chrono::steady_clock;
  double ours_s = 0, reading_s = 0;
  for (auto _ : state) {
    std::filesystem::remove(batch.root.file("c/export/VELMORA.ASC"));
    const auto t0 = Clock::now();
    for (int p = 1; p <= kPatients; ++p)
      if (delimex(std::to_string(p)) != 0) state.SkipWithError("a patient's call failed");
    if (delimex("END") != 0) state.SkipWithError("END failed");
    const auto t1 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    reading_s += seconds_reading(batch);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["input_files"] = static_cast<double>(batch.inputs.size());
  state.counters["output_bytes"] = static_cast<double>(std::filesystem::file_size(batch.root.file("c/export/VELMORA.ASC")));
  q7bench::report_ratio(state, 1000 * ours_s / n, 1000 * reading_s / n,
                        "ms: DELIMEX, 100 patients and END / reading their input files");
}
BENCHMARK(BM_DelimexAgainstReadingItsInputs)->Unit(benchmark::kMillisecond);

// The merge files alone, as each patient's call of a batch of 100 writes them
// however fast the rest is: its record to DELIMDBT and back, and DELIMDB written
// again whole with it through DELIMDBC; against reading the same inputs.
void BM_DelimexMergeFilesAlone(benchmark::State& state) {
  Batch& batch = the_batch();
  const std::string db = host::host_path(kExportDbPath), record_file = host::host_path(kExportDbRecordPath),
                    copy = host::host_path(kExportDbCopyPath);
  const std::size_t size = kDelimexRecord.size;
  double merges_s = 0, reading_s = 0;
  for (auto _ : state) {
    std::filesystem::remove(db);
    const auto t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < kPatients; ++p) {
      const std::vector<std::uint8_t> record(size, static_cast<std::uint8_t>(p));
      const host::FilePiece alone[] = {{record}};
      std::vector<std::uint8_t> stored;
      if (host::write_private_file(record_file, alone) != 0 ||
          host::read_sized_file(record_file, size, stored) != host::kSizedReadOk)
        state.SkipWithError("DELIMDBT");
      const host::FileReader old(db);
      const host::FilePiece merged[] = {{{}, old.fd(), 0, old.size() / size * size}, {stored}};
      if (host::write_private_file(copy, merged) != 0 || host::remove_file(record_file) != 0 ||
          std::rename(copy.c_str(), db.c_str()) != 0)
        state.SkipWithError("DELIMDBC");
    }
    merges_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (std::filesystem::file_size(db) != kPatients * size) state.SkipWithError("not every record merged");
    reading_s += seconds_reading(batch);
  }
  const auto n = static_cast<double>(state.iterations());
  q7bench::report_ratio(state, 1000 * merges_s / n, 1000 * reading_s / n,
                        "ms: DELIMDB merge files alone, 100 patients / reading DELIMEX's input files");
}
BENCHMARK(BM_DelimexMergeFilesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
