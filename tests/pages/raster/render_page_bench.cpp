// The rasterizer's speed on a full page (eight waveform panels, a spectral panel,
// boxes and lines), against Ghostscript rasterising the same page's PostScript at
// 300 dpi. The goal: render_page takes at most a fifth of Ghostscript's time.
//
//   <build>/tests/pages/raster/render_page_bench
//
// Ghostscript runs as
//   gs -dSAFER -dBATCH -dNOPAUSE -r300 -sPAPERSIZE=letter -sDEVICE=png16m -I<gs fonts>
//      -sOutputFile=<page.png> <page.ps>
// on the PostScript that render_page writes when it is given no raster, with the
// project's Ghostscript fonts on its search path. render_postscript times that
// PostScript output itself and reports its size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pages/raster/page_raster.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/page_text.h"

namespace {

const std::vector<std::uint8_t>& full_page() {
  static const std::vector<std::uint8_t> page = [] {
    std::vector<std::uint8_t> out;
    const auto text = host::read_file(Q7_BENCH_PAGE);
    std::string error;
    if (!text || !q7gen::page_from_text({reinterpret_cast<const char*>(text->data()), text->size()}, out, error))
      out.clear();
    return out;
  }();
  return page;
}

void render_raster(benchmark::State& state) {
  const std::vector<std::uint8_t>& page = full_page();
  if (page.empty()) {
    state.SkipWithError("the page description " Q7_BENCH_PAGE " cannot be read");
    return;
  }
  std::vector<std::uint8_t> raster(kRasterBytes);
  const int colour = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const int code = render_page(raster.data(), page.data(), static_cast<std::int32_t>(page.size()), colour);
    if (code != kRenderDone) {
      state.SkipWithError("render_page refused the page");
      return;
    }
    benchmark::DoNotOptimize(raster.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kRasterBytes));
}
BENCHMARK(render_raster)->ArgName("colour")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The page as PostScript in a fresh instrument root; its host path, or "" when
// render_page cannot write it.
std::string postscript_page(const q7test::TempRoot& root) {
  const std::vector<std::uint8_t>& page = full_page();
  root.mkdir("c/temp");
  const char* dos_path = "C:\\TEMP\\BENCH.PS";
  page_row_buffer.fill(0);
  std::memcpy(page_row_buffer.data(), dos_path, std::strlen(dos_path));
  if (page.empty() || render_page(nullptr, page.data(), static_cast<std::int32_t>(page.size()), 1) != kRenderDone) return {};
  return host::host_path(dos_path);
}

int run_ghostscript(const std::string& ps, const std::string& png) {
  return host::run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sPAPERSIZE=letter",
                            "-sDEVICE=png16m", std::string("-I") + Q7_GS_FONTS, "-sOutputFile=" + png, ps});
}

// The page's PostScript form, colour and monochrome: its time and its size.
void render_postscript(benchmark::State& state) {
  q7test::TempRoot root;
  root.mkdir("c/temp");
  const std::vector<std::uint8_t>& page = full_page();
  if (page.empty()) {
    state.SkipWithError("the page description " Q7_BENCH_PAGE " cannot be read");
    return;
  }
  const char* dos_path = "C:\\TEMP\\BENCH.PS";
  const int colour = static_cast<int>(state.range(0));
  for (auto _ : state) {
    page_row_buffer.fill(0);
    std::memcpy(page_row_buffer.data(), dos_path, std::strlen(dos_path));
    if (render_page(nullptr, page.data(), static_cast<std::int32_t>(page.size()), colour) != kRenderDone) {
      state.SkipWithError("render_page could not write the PostScript");
      return;
    }
  }
  const auto file = host::read_file(host::host_path(dos_path));
  state.counters["ps_bytes"] = file ? static_cast<double>(file->size()) : 0.0;
}
BENCHMARK(render_postscript)->ArgName("colour")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void ghostscript_png300(benchmark::State& state) {
  q7test::TempRoot root;
  const std::string ps = postscript_page(root);
  if (ps.empty()) {
    state.SkipWithError("render_page could not write the PostScript");
    return;
  }
  for (auto _ : state)
    if (run_ghostscript(ps, root.file("page.png")) != 0) {
      state.SkipWithError("gs failed");
      return;
    }
}
BENCHMARK(ghostscript_png300)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both on the same page, and their ratio (the goal: 0.2 or less).
void raster_against_ghostscript(benchmark::State& state) {
  q7test::TempRoot root;
  const std::string ps = postscript_page(root);
  if (ps.empty()) {
    state.SkipWithError("render_page could not write the PostScript");
    return;
  }
  const std::vector<std::uint8_t>& page = full_page();
  std::vector<std::uint8_t> raster(kRasterBytes);
  using Clock = std::chrono::steady_clock;
  double raster_s = 0, gs_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) render_page(raster.data(), page.data(), static_cast<std::int32_t>(page.size()), 1);
    auto t1 = Clock::now();
    if (run_ghostscript(ps, root.file("page.png")) != 0) {
      state.SkipWithError("gs failed");
      return;
    }
    auto t2 = Clock::now();
    raster_s += std::chrono::duration<double>(t1 - t0).count() / 10;
    gs_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  q7bench::report_ratio(state, 1000 * raster_s / n, 1000 * gs_s / n,
                        "ms: render_page of the full page / gs at 300 dpi on its PostScript");
}
BENCHMARK(raster_against_ghostscript)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
