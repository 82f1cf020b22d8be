// IPROC's speed on the largest sample patient (the carotid study with a spectrum
// on each Doppler step), against the floor of reading its input files and
// writing its output bytes the same way; and the formula evaluator over every
// formula of the sample studies.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pages/builder/iproc.h"
#include "pages/formula.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/step_records.h"
#include "records/study_file.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

// Reads in binary, so line ends arrive as stored. A file that cannot be opened gives an empty
// string; nothing is reported here.
std::string source_text(const std::string& relative) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A description that does not parse throws the parser's message, so no benchmark runs on a partial
// study.
std::vector<std::uint8_t> study_bytes(const std::string& description) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!q7gen::study_from_text(source_text(description), bytes, error)) throw std::runtime_error(error);
  return bytes;
}

// The carotid sample patient on a fresh instrument root.
struct SampleRoot {
  q7test::TempRoot root;
  std::vector<std::string> inputs;  // host paths of the files IPROC reads
  SampleRoot() {
    hardware_setup = default_setup();
    // The DOS folder that IPROC looks in; the files go to c/data under the root to match it.
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    const std::vector<std::uint8_t> study = study_bytes("tools/demo/studies/00000020.txt");
    root.write("c/studies/00000020.sty", study);
    std::vector<q7gen::PatientFile> files;
    std::string error;
    // Hands the patient generator the study already parsed above, whatever name it asks for, so
    // patient and study file come from the same bytes.
    const auto the_study = [&study](const std::string&, std::vector<std::uint8_t>& bytes) {
      bytes = study;
      return true;
    };
    if (!q7gen::patient_from_text(source_text("tools/demo/patients/carotid.txt"), files, error, the_study))
      throw std::runtime_error(error);
    for (const q7gen::PatientFile& f : files) {
      root.write("c/data/" + f.name, f.bytes);
      inputs.push_back(root.file("c/data/" + f.name));
    }
    inputs.push_back(root.file("c/studies/00000020.sty"));
  }
};

int run_iproc(const char* n) {
  // The program takes writable argument strings, so the path and number are copied into strings
  // that outlive the call; argv ends with a null that argc does not count.
  std::string args[2] = {kIprocPath, n};
  char* argv[3] = {args[0].data(), args[1].data(), nullptr};
  return run_iproc_program(2, argv);
}

void BM_IprocLargestSamplePatient(benchmark::State& state) {
  SampleRoot sample;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (run_iproc("1") != 0) state.SkipWithError("IPROC failed");
    // Started anew on each pass, so after the loop it holds the input size of one pass, which is
    // then multiplied by the iterations.
    bytes = 0;
    for (const std::string& f : sample.inputs) bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["page_bytes"] = static_cast<double>(std::filesystem::file_size(sample.root.file("c/data/1.PDF")));
}
BENCHMARK(BM_IprocLargestSamplePatient)->Unit(benchmark::kMillisecond);

// The floor: every input file read whole, and the page's bytes written through
// the same replace (a flushed temporary file renamed into place).
void BM_IprocFloorReadInputsWritePage(benchmark::State& state) {
  SampleRoot sample;
  // One run outside the timed loop makes the page whose bytes the loop writes.
  if (run_iproc("1") != 0) state.SkipWithError("IPROC failed");
  const auto page = host::read_file(sample.root.file("c/data/1.PDF"));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& f : sample.inputs) {
      const auto b = host::read_file(f);
      bytes += static_cast<std::int64_t>(b->size());
      // Keeps the compiler from treating the bytes read as unused.
      benchmark::DoNotOptimize(b->data());
    }
    // Written under another name, so the page IPROC built stays as it is from pass to pass.
    host::write_file_atomic(sample.root.file("c/data/out.pdf"), *page);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_IprocFloorReadInputsWritePage)->Unit(benchmark::kMillisecond);

// Both in each iteration: IPROC against reading its inputs and writing its page.
void BM_IprocAgainstItsFloor(benchmark::State& state) {
  SampleRoot sample;
  if (run_iproc("1") != 0) state.SkipWithError("IPROC failed");
  const auto page = host::read_file(sample.root.file("c/data/1.PDF"));
  using Clock = std::chrono::steady_clock;
  double iproc_s = 0, floor_s = 0;
  for (auto _ : state) {
    // Three readings split each pass: t0 to t1 is IPROC, t1 to t2 the floor. Taking turns lets a
    // change in machine load fall on both sides of the ratio.
    const auto t0 = Clock::now();
    if (run_iproc("1") != 0) state.SkipWithError("IPROC failed");
    const auto t1 = Clock::now();
    for (const std::string& f : sample.inputs) {
      const auto b = host::read_file(f);
      benchmark::DoNotOptimize(b->data());
    }
    host::write_file_atomic(sample.root.file("c/data/out.pdf"), *page);
    const auto t2 = Clock::now();
    iproc_s += std::chrono::duration<double>(t1 - t0).count();
    floor_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  // Summed seconds become mean milliseconds per pass: 0.5 s over 100 passes gives 5 ms.
  q7bench::report_ratio(state, 1000 * iproc_s / n, 1000 * floor_s / n,
                        "ms: IPROC, carotid patient / reading its inputs and writing its page");
}
BENCHMARK(BM_IprocAgainstItsFloor)->Unit(benchmark::kMillisecond);

// Every formula field of the sample studies' page records.
std::vector<std::string> sample_formulas() {
  std::vector<std::string> out;
  // Empty fields are left out. The others are copied into strings, because the views point into a
  // record that is gone after its case.
  const auto add = [&out](std::string_view f) {
    if (!f.empty()) out.emplace_back(f);
  };
  for (const auto& e : std::filesystem::directory_iterator(std::string(Q7_SOURCE_DIR) + "/tools/demo/studies")) {
    const std::string name = e.path().filename().string();
    // Takes names of twelve characters that start with 0, such as 00000020.txt, and passes over
    // whatever else is in the folder.
    if (name.size() != 12 || name[0] != '0') continue;
    const auto bytes = study_bytes("tools/demo/studies/" + name);
    // Starts at the second record, since the first is the study's header; the bound leaves out a
    // last piece shorter than a record.
    for (std::size_t at = kStudyRecordSize; at + kStudyRecordSize <= bytes.size(); at += kStudyRecordSize) {
      StudyRecord rec;
      std::memcpy(rec.bytes, bytes.data() + at, kStudyRecordSize);
      switch (rec.bytes[0]) {
        case kRecordText: {
          const auto r = record_as<TextPageRecord>(rec);
          add(text_of(r.condition));
          add(text_of(r.colour));
          // The text field is a formula only when mode is not 0; otherwise it would be counted as
          // one wrongly.
          if (r.mode != 0) add(text_of(r.text));
          break;
        }
        case kRecordGraphic: add(text_of(record_as<GraphicPageRecord>(rec).condition)); break;
        case kRecordFormulas: {
          const auto r = record_as<FormulaPageRecord>(rec);
          for (std::string_view f : {text_of(r.formula1), text_of(r.formula2), text_of(r.formula3)}) add(f);
          break;
        }
        case kRecordLines: {
          const auto r = record_as<LinesPageRecord>(rec);
          add(text_of(r.condition));
          for (const PageLine& l : r.lines)
            for (std::string_view f : {text_of(l.thickness), text_of(l.colour), text_of(l.x1), text_of(l.y1),
                                       text_of(l.x2), text_of(l.y2)})
              add(f);
          break;
        }
        default: break;
      }
    }
  }
  return out;
}

void BM_EvaluateSampleFormulas(benchmark::State& state) {
  const std::vector<std::string> formulas = sample_formulas();
  reset_formula_variables();
  // Sets pa to pz before timing, to distinct values other than zero: the letter's code is added to
  // 60, so pa is 157 and pz 182.
  for (char c = 'a'; c <= 'z'; ++c) set_named_variable(std::string("p") + c, 60.0 + c);
  for (auto _ : state)
    for (const std::string& f : formulas) benchmark::DoNotOptimize(formula_value(f));
  // Counts one item per formula, so the reported rate is formulas per second and not passes over
  // the list.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formulas.size()));
  state.counters["formulas"] = static_cast<double>(formulas.size());
}
BENCHMARK(BM_EvaluateSampleFormulas);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
