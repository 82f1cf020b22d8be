// The full reindex over 1,000 pages built from the sample studies, recognised
// against the nine-study menu, against reading those pages' bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/reindex/reindex_passes.h"
#include "pages/builder/iproc.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

// Returns the bytes of a file below the source tree as they stand. Binary mode leaves line ends
// unconverted, and a file that did not open gives an empty string.
std::string source_text(const std::string& relative) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first string names both the study text under tools/demo/studies and the .sty file written
// from it; the second names the patient text whose page is built with that study.
constexpr const char* kSamples[][2] = {
    {"00000010", "abi.txt"},         {"00000011", "segmental_pressures.txt"}, {"00000012", "segmental_pvr.txt"},
    {"00000013", "toe_finger.txt"},  {"00000014", "le_arterial.txt"},         {"00000020", "carotid.txt"},
    {"00000030", "venous_refill.txt"}, {"00000031", "venous_outflow.txt"},   {"00000040", "treadmill.txt"},
};

// Everything is built in the constructor, in an order that matters: the hardware setup and folders
// first, then for each sample its study, its patient files and the page built from them, and last
// the menu and the archive copies.
struct ThousandPages {
  q7test::TempRoot root;
  std::vector<std::string> pages;
  ThousandPages() {
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/temp");
    std::vector<std::vector<std::uint8_t>> built;
    for (const auto& sample : kSamples) {
      std::vector<std::uint8_t> study;
      std::string error;
      q7gen::study_from_text(source_text(std::string("tools/demo/studies/") + sample[0] + ".txt"), study, error);
      root.write(std::string("c/studies/") + sample[0] + ".sty", study);
      std::vector<q7gen::PatientFile> files;
      // Hands over the study just parsed, whatever name is asked for, so the patient text needs no
      // lookup in the studies folder.
      const auto the_study = [&study](const std::string&, std::vector<std::uint8_t>& bytes) {
        bytes = study;
        return true;
      };
      q7gen::patient_from_text(source_text(std::string("tools/demo/patients/") + sample[1]), files, error, the_study);
      std::string page;
      for (const q7gen::PatientFile& f : files) {
        root.write("c/data/" + f.name, f.bytes);
        // The patient file with .PDF in its name is the one read back after the builder has run.
        if (f.name.find(".PDF") != std::string::npos) page = f.name;
      }
      // The program takes mutable char pointers, so the arguments live in an array that outlasts
      // the call. The second is the page's name up to its first dot.
      std::string args[2] = {kIprocPath, page.substr(0, page.find('.'))};
      char* argv[3] = {args[0].data(), args[1].data(), nullptr};
      run_iproc_program(2, argv);
      built.push_back(root.read("c/data/" + page));
    }
    std::vector<std::uint8_t> menu;
    std::string error;
    q7gen::menu_from_text(source_text("tools/demo/studies/menu.txt"), menu, error);
    root.write("c/studies/vconfig.mnu", menu);
    for (int n = 1; n <= 1000; ++n) {
      const std::string name = "c/archive/" + std::to_string(n);
      // The pages take turns by remainder: with nine samples, file 1 gets built[1], file 9 gets
      // built[0] and file 10 gets built[1] again.
      root.write(name, built[static_cast<std::size_t>(n) % built.size()]);
      pages.push_back(root.file(name));
    }
  }
};

// Built on the first call and then shared, so the benchmarks work on the same archive whichever
// runs first.
ThousandPages& thousand_pages() {
  static ThousandPages p;
  return p;
}

void BM_FullReindex1000Pages(benchmark::State& state) {
  // Called ahead of the loop, so the cost of building the archive stays out of the measured time.
  thousand_pages();
  host::set_flush_to_disk(false);
  for (auto _ : state) {
    ReindexCounters c;
    full_reindex(c, nullptr, nullptr, 1000);
    benchmark::DoNotOptimize(c);
  }
}

void BM_Read1000Pages(benchmark::State& state) {
  const auto& p = thousand_pages();
  for (auto _ : state)
    for (const std::string& page : p.pages) {
      auto bytes = host::read_file(page);
      benchmark::DoNotOptimize(bytes);
    }
}

// Both in each iteration: the reindex against reading the same pages.
void BM_FullReindexAgainstReadingThePages(benchmark::State& state) {
  const auto& p = thousand_pages();
  host::set_flush_to_disk(false);
  using Clock = std::chrono::steady_clock;
  double reindex_s = 0, read_s = 0;
  for (auto _ : state) {
    // t1 ends the reindex and starts the reading, so the two spans neither overlap nor leave a
    // gap.
    const auto t0 = Clock::now();
    ReindexCounters c;
    full_reindex(c, nullptr, nullptr, 1000);
    benchmark::DoNotOptimize(c);
    const auto t1 = Clock::now();
    for (const std::string& page : p.pages) {
      auto bytes = host::read_file(page);
      benchmark::DoNotOptimize(bytes);
    }
    const auto t2 = Clock::now();
    reindex_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
    // Checked after t2, outside both spans; a pass that indexed fewer pages would otherwise give a
    // flattering ratio.
    if (c.processed_ok != 1000) state.SkipWithError("not every page was indexed");
  }
  const auto n = static_cast<double>(state.iterations());
  // Total seconds become mean milliseconds per iteration: 0.5 s over 2 iterations is 1000 * 0.5 /
  // 2 = 250 ms.
  q7bench::report_ratio(state, 1000 * reindex_s / n, 1000 * read_s / n,
                        "ms: full reindex of 1,000 pages / reading the pages");
}

BENCHMARK(BM_FullReindex1000Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReindexAgainstReadingThePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read1000Pages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
