// The backup's zip writer against zip -9 on the nine sample patients' pages, as
// archive pages 1..9: counters size_ratio (ours / zip's) and the times' ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup/zip_writer.h"
#include "pages/builder/iproc.h"
#include "platform/process.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

// A path that cannot be opened gives an empty string here, with no error of its own.
std::string source_text(const std::string& relative) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One page to build: the study's number, the text the patient is made from, and the patient number
// handed to IPROC.
struct Sample {
  int study;
  const char* patient_file;
  int patient;
};
// The position in this table sets the archive page number, not the study or patient number:
// patient 3 comes first and becomes page 1, patient 9 becomes page 9.
constexpr Sample kSamples[] = {{10, "abi.txt", 3},           {11, "segmental_pressures.txt", 4},
                               {12, "segmental_pvr.txt", 2}, {13, "toe_finger.txt", 5},
                               {14, "le_arterial.txt", 6},   {20, "carotid.txt", 1},
                               {30, "venous_refill.txt", 7}, {31, "venous_outflow.txt", 8},
                               {40, "treadmill.txt", 9}};

// The nine pages built by IPROC and laid into C:\ARCHIVE\ as pages 1..9.
struct ArchivePages {
  // Holds the files that the paths in pages point to, so those paths are good only as long as this
  // object lives.
  q7test::TempRoot root;
  std::vector<std::string> pages;  // host paths
  ArchivePages() {
    // The setup is global and must be filled before IPROC and the zip writer run. The empty
    // extension makes page 1 the plain file C:\ARCHIVE\1.
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/temp");
    root.mkdir("c/archive");
    int number = 0;
    for (const Sample& s : kSamples) {
      char name[16];
      // Study 10 becomes 00000010: its text is read from 00000010.txt and its binary form is
      // stored as 00000010.sty.
      std::snprintf(name, sizeof name, "%08d", s.study);
      std::vector<std::uint8_t> study;
      std::string error;
      if (!q7gen::study_from_text(source_text(std::string("tools/demo/studies/") + name + ".txt"), study, error))
        throw std::runtime_error(error);
      root.write(std::string("c/studies/") + name + ".sty", study);
      std::vector<q7gen::PatientFile> files;
      // Answers any study name with the study just built, so the patient is made against it
      // without a lookup on disk.
      const auto the_study = [&study](const std::string&, std::vector<std::uint8_t>& bytes) {
        bytes = study;
        return true;
      };
      if (!q7gen::patient_from_text(source_text(std::string("tools/demo/patients/") + s.patient_file), files, error,
                                    the_study))
        throw std::runtime_error(error);
      for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
      // The strings own the writable characters that argv points to, and the closing null ends the
      // list as in a main call.
      std::string args[2] = {kIprocPath, std::to_string(s.patient)};
      char* argv[3] = {args[0].data(), args[1].data(), nullptr};
      if (run_iproc_program(2, argv) != 0) throw std::runtime_error("IPROC failed");
      const std::string page = "c/archive/" + std::to_string(++number);
      // The PDF is named after the patient, the archive page after its place in the table: patient
      // 3's 3.PDF is copied to c/archive/1.
      root.write(page, root.read("c/data/" + std::to_string(s.patient) + ".PDF"));
      pages.push_back(root.file(page));
    }
  }
};

// Building the pages stays outside the loop. Inside it both writers run back to back in each
// iteration, and their own clock readings split the time between them.
void BM_ZipWriterAgainstZip9(benchmark::State& state) {
  ArchivePages sample;
  const std::string ours = sample.root.file("c/temp/1.ZIP"), theirs = sample.root.file("c/temp/zip9.zip");
  // The -j drops the folders, so the entries are named 1 to 9 as in our zip and the sizes compare
  // like with like.
  std::vector<std::string> zip_argv = {"/usr/bin/zip", "-9", "-q", "-j", theirs};
  zip_argv.insert(zip_argv.end(), sample.pages.begin(), sample.pages.end());
  // Both outputs are sound zips before anything is timed.
  auto write_ours = [&] {
    // Passing true replaces the zip left by the iteration before.
    if (zip_open_backup("C:\\TEMP\\1.ZIP", true) != 0) return false;
    for (int n = 1; n <= static_cast<int>(sample.pages.size()); ++n) {
      std::string path;
      if (zip_add_archive_file(n, path) != 0) return false;
    }
    return zip_close_backup() == 0;
  };
  auto write_theirs = [&] {
    // zip updates an archive that already exists, so the old one has to go first or later
    // iterations would time an update.
    std::filesystem::remove(theirs);
    return host::run_program(zip_argv) == 0;
  };
  if (!write_ours() || !write_theirs() || host::run_program({"/usr/bin/unzip", "-tqq", ours}) != 0 ||
      host::run_program({"/usr/bin/unzip", "-tqq", theirs}) != 0) {
    state.SkipWithError("a zip failed");
    return;
  }
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!write_ours()) state.SkipWithError("our zip failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (!write_theirs()) state.SkipWithError("zip -9 failed");
    const auto t2 = std::chrono::steady_clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    theirs_s += std::chrono::duration<double>(t2 - t1).count();
  }
  // Taken from the zips of the last iteration; below 1 means ours is the smaller.
  state.counters["size_ratio"] =
      static_cast<double>(std::filesystem::file_size(ours)) / static_cast<double>(std::filesystem::file_size(theirs));
  // The sums are in seconds over all iterations: 0.5 s over 10 iterations is reported as 50 ms.
  const auto n = static_cast<double>(state.iterations());
  q7bench::report_ratio(state, 1000 * ours_s / n, 1000 * theirs_s / n, "ms: zip writer, nine pages / zip -9 of them");
  state.counters["zip_bytes"] = static_cast<double>(std::filesystem::file_size(ours));
}
BENCHMARK(BM_ZipWriterAgainstZip9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
