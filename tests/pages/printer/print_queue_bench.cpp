// How long the queue's send step blocks input for the busiest sample page: the
// render, the PostScript encoding and the hand-over to the printer (the file
// back-end), against render_page alone; and how large the job is against the
// 7,560,000 bytes of the raster.
//
//   <build>/tests/pages/printer/print_queue_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pages/print_queue.h"
#include "pages/printer/page_postscript.h"
#include "pages/printer/printer.h"
#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "app/builtin_files.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/page_text.h"

namespace {

// The page is read and parsed on the first call and then shared by both benchmarks. An empty
// vector is the only sign of failure, so callers test for it before they render.
const std::vector<std::uint8_t>& full_page() {
  static const std::vector<std::uint8_t> page = [] {
    std::vector<std::uint8_t> out;
    const auto text = host::read_file(Q7_BENCH_PAGE);
    std::string error;
    // A failed parse may leave something in out, which has to go for the empty test to work.
    if (!text || !q7gen::page_from_text({reinterpret_cast<const char*>(text->data()), text->size()}, out, error))
      out.clear();
    return out;
  }();
  return page;
}

void render_alone(benchmark::State& state) {
  const auto& page = full_page();
  if (page.empty()) return state.SkipWithError("the sample page cannot be read");
  set_file_resources(builtin_files());
  std::vector<std::uint8_t> raster(kRasterBytes);
  for (auto _ : state) {
    render_page(raster.data(), page.data(), static_cast<std::int32_t>(page.size()), 1);
    // Keeps the compiler from dropping a render whose pixels nobody reads.
    benchmark::DoNotOptimize(raster.data());
  }
}
BENCHMARK(render_alone)->Unit(benchmark::kMillisecond);

void send_step(benchmark::State& state) {
  const auto& page = full_page();
  if (page.empty()) return state.SkipWithError("the sample page cannot be read");
  set_file_resources(builtin_files());
  q7test::TempRoot root;
  root.mkdir("c/temp");
  root.mkdir("c/data");
  // The jobs go to a folder under the temporary root, so a run needs no real printer.
  host::set_setting("printer", "backend", "file");
  host::set_setting("printer", "folder", root.file("jobs"));
  host::set_setting("printer", "default", "P1");
  set_text(hardware_setup.print_control, "+P1");
  // The selection is filled in by hand, without select_printer. The status must be ready:
  // otherwise the send step leads to kQueueNotReady, and the loop that waits for idle would not
  // end.
  printer_selection.gdi = true;
  printer_selection.open = true;
  printer_selection.status = kPrinterReady;
  std::snprintf(printer_selection.name, sizeof printer_selection.name, "+P1");
  root.write("c/data/1.PDF", page);
  // The job file for slot 0 is made once, in colour, and every iteration queues the same slot
  // again.
  make_print_job(0, "C:\\DATA\\1.PDF", 0);
  PrintQueue& q = *get_print_queue();
  for (auto _ : state) {
    state.PauseTiming();
    // The last iteration left the queue idle and the slot done, so both are set back, with one
    // copy to print.
    q.state = kQueueNext;
    q.slots[0] = {1, kSlotQueued};
    while (q.state != kQueueSend) step_print_queue();
    state.ResumeTiming();
    // The only step that is timed; the steps before it and the way back to idle run with the clock
    // paused.
    step_print_queue();
    state.PauseTiming();
    while (q.state != kQueueIdle) step_print_queue();
    state.ResumeTiming();
  }
  // The job the printer receives, against the raster it stands for.
  std::vector<std::uint8_t> raster(kRasterBytes, kInkWhite);
  // Rendered again outside the timed loop, only to measure the size of the encoded job.
  render_page(raster.data(), page.data(), static_cast<std::int32_t>(page.size()), 1);
  // The rectangle of an unscaled page at 300 dpi with quarter-inch margins: 75 / 300 = 0.25 inch.
  const auto ps = page_postscript(raster.data(), {75, 75, 2400, 3150}, {}, kPrintDocumentName);
  state.counters["job_bytes"] = static_cast<double>(ps.size());
  state.counters["raster_bytes"] = static_cast<double>(kRasterBytes);
  state.counters["job_share"] = static_cast<double>(ps.size()) / static_cast<double>(kRasterBytes);
}
BENCHMARK(send_step)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
