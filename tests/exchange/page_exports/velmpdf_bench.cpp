// The PDF export's speed on a five-patient batch of the carotid sample page (a
// spectrum on each Doppler step): time per page of the PostScript render and of
// Ghostscript, and the PDF's bytes per page against the raster's 7,560,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/page_exports/velmpdf.h"
#include "pages/builder/iproc.h"
#include "pages/raster/page_raster.h"
#include "platform/paths.h"
#include "app/builtin_files.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "platform/process.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

// Times the PDF export of a small batch, once split into rendering and Ghostscript and once
// against ps2pdf. Each benchmark first builds a BatchRoot outside the timed loop: demo texts
// become a study and patient files, one page is built from them, and copies of it stand for the
// other patients. Within an iteration every page is rendered to its numbered PostScript file
// before the conversion, which works on those files. Times are summed over the iterations and
// divided by the pages handled.
constexpr int kPages = 5;

// Reads in binary so the bytes stay as stored. A file that cannot be opened gives an empty text,
// not an error here.
std::string source_text(const std::string& relative) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Five patients with the carotid sample's built page.
struct BatchRoot {
  q7test::TempRoot root;
  // The order matters: setup, data folder and file resources come before the page is built, and
  // the study before the patient that uses it. Failures throw, as there is no benchmark state here
  // to report them to.
  BatchRoot() {
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_file_resources(builtin_files());
    std::vector<std::uint8_t> study;
    std::string error;
    if (!q7gen::study_from_text(source_text("tools/demo/studies/00000020.txt"), study, error))
      throw std::runtime_error(error);
    root.write("c/studies/00000020.sty", study);
    std::vector<q7gen::PatientFile> files;
    // Answers each request with the same study, whatever name is asked for. It holds study by
    // reference, so study must outlive the lookup.
    const auto the_study = [&study](const std::string&, std::vector<std::uint8_t>& bytes) {
      bytes = study;
      return true;
    };
    if (!q7gen::patient_from_text(source_text("tools/demo/patients/carotid.txt"), files, error, the_study))
      throw std::runtime_error(error);
    for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
    root.mkdir("c/temp");
    root.mkdir("c/programs");
    std::filesystem::copy(Q7_GS_FONTS, root.file("c/programs/gs"), std::filesystem::copy_options::recursive);
    // argv needs writable characters, so both arguments are strings of their own. The null ends
    // the array and is not part of the count of 2.
    std::string path = "C:\\PROGRAMS\\IPROC", stem = "1";
    char* argv[3] = {path.data(), stem.data(), nullptr};
    if (run_iproc_program(2, argv) != 0) throw std::runtime_error("the sample page does not build");
    // Starts at 2 because 1.PDF is the source. The pages are identical, so the time per page is an
    // average over equal work.
    for (int n = 2; n <= kPages; ++n)
      std::filesystem::copy_file(root.file("c/data/1.PDF"), root.file("c/data/" + std::to_string(n) + ".PDF"));
  }
};

void BM_PdfBatchOfFivePatients(benchmark::State& state) {
  BatchRoot batch;
  double render_ms = 0, gs_ms = 0;
  std::uintmax_t pdf_bytes = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = clock::now();
    for (int n = 1; n <= kPages; ++n)
      if (page_to_postscript("C:\\DATA\\" + std::to_string(n) + ".PDF", n, 1) != 0) state.SkipWithError("render");
    // One clock reading ends the render time and starts Ghostscript's, so no time between them is
    // lost or counted twice.
    const auto rendered = clock::now();
    if (run_ghostscript(kPages) != 0) state.SkipWithError("ghostscript");
    const auto converted = clock::now();
    render_ms += std::chrono::duration<double, std::milli>(rendered - start).count();
    gs_ms += std::chrono::duration<double, std::milli>(converted - rendered).count();
    // Replaced in each iteration, not summed, which is why the size is later divided by kPages
    // alone and the times by all pages.
    pdf_bytes = std::filesystem::file_size(batch.root.file("c/temp/velmPDF.PDF"));
  }
  // Ten iterations, for example, make 50 pages.
  const double pages = static_cast<double>(state.iterations()) * kPages;
  state.counters["render_ms_per_page"] = render_ms / pages;
  state.counters["gs_ms_per_page"] = gs_ms / pages;
  state.counters["pdf_bytes_per_page"] = static_cast<double>(pdf_bytes) / kPages;
  state.counters["raster_bytes_per_page"] = static_cast<double>(kRasterBytes);
}
BENCHMARK(BM_PdfBatchOfFivePatients)->Unit(benchmark::kMillisecond);

// c:\temp\my<NN>.ps, where page_to_postscript writes page n.
std::string page_postscript_host_path(int n) {
  // Two digits with a leading zero: page 1 gives my01.ps. ps2pdf is an outside program and needs
  // the host path, not the DOS one.
  char name[32];
  std::snprintf(name, sizeof name, "c:\\temp\\my%02d.ps", n);
  return host::host_path(name);
}

// Both in each iteration, per page: the export's PDF (each page rendered as
// PostScript, then Ghostscript's pdfwrite over the batch) against ps2pdf on
// each page's PostScript.
void BM_PdfAgainstPs2pdf(benchmark::State& state) {
  BatchRoot batch;
  using clock = std::chrono::steady_clock;
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    const auto start = clock::now();
    for (int n = 1; n <= kPages; ++n)
      if (page_to_postscript("C:\\DATA\\" + std::to_string(n) + ".PDF", n, 1) != 0) state.SkipWithError("render");
    if (run_ghostscript(kPages) != 0) state.SkipWithError("ghostscript");
    const auto ours = clock::now();
    // Must follow the export, whose PostScript files it reads. It starts one process for each
    // page, where the export converts the batch in one run, and writes to a file of its own so
    // that the export's PDF is left alone.
    for (int n = 1; n <= kPages; ++n)
      if (host::run_program({"ps2pdf", "-dFIXEDMEDIA", "-sPAPERSIZE=letter", std::string("-I") + Q7_GS_FONTS,
                             page_postscript_host_path(n), batch.root.file("c/temp/ps2pdf.pdf")}) != 0)
        state.SkipWithError("ps2pdf");
    const auto theirs = clock::now();
    // The export's share includes rendering the PostScript; the ps2pdf share covers conversion
    // only.
    ours_s += std::chrono::duration<double>(ours - start).count();
    theirs_s += std::chrono::duration<double>(theirs - ours).count();
  }
  const double pages = static_cast<double>(state.iterations()) * kPages;
  // Seconds become milliseconds a page: 1.5 s over 15 pages is reported as 100.
  q7bench::report_ratio(state, 1000 * ours_s / pages, 1000 * theirs_s / pages,
                        "ms a page: PDF export of five pages / ps2pdf of each page's PostScript");
}
// Three fixed iterations give 15 pages on each side.
BENCHMARK(BM_PdfAgainstPs2pdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
