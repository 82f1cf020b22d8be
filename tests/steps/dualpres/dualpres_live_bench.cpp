// How fast the DUALPRES live screen takes packets: its loop on the headless
// instrument, fed by the simulated module sending as fast as it can, each pass of
// the loop finding one new packet. Reports the packets the screen read into both
// rings through both trace filters, plotted on both strips and copied to the
// window per second of real time, and that as a multiple of the 9600-baud line's
// 137 a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "shell/kit/display.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/hardware_setup.h"
#include "shell/dispatch/program_dispatch.h"
#include "shell/program_table.h"
#include "shell/window_proc.h"
#include "steps/dualpres/dualpres.h"
#include "steps/files/step_records.h"
#include "steps/trace/stopwatch.h"
#include "steps/files/test_capture.h"
#include "tests/support/screen.h"
#include "tests/support/temp_root.h"
#include "tools/q7sim/sim_peer.h"
#include "tests/support/module_config.h"

namespace {

constexpr double kLinePacketsPerSecond = 9600.0 / 10.0 / 7.0;

struct Feed {
  q7sim::VascularModule* module = nullptr;
  std::uint64_t packets_wanted = 0;
  bool exit_sent = false;
};

// Each time the live loop looks for input: when the module has nothing waiting
// for the screen, move time on to its next packet, so that the screen never waits
// for the line; leave with Esc once enough packets were sent.
void on_poll(void* context) {
  auto& f = *static_cast<Feed*>(context);
  if (f.module->packets_sent() >= f.packets_wanted) {
    if (!f.exit_sent) {
      host::Message m {host::MsgType::KeyDown};
      m.vk = host::kVkEscape;
      host::headless::push(m);
      m.type = host::MsgType::KeyUp;
      host::headless::push(m);
      f.exit_sent = true;
    }
    return;
  }
  const std::uint64_t now = host::micros();
  const std::uint64_t next = f.module->next_event_us();
  if (next != UINT64_MAX && next > now) host::advance_clock_us(next - now);
}

std::vector<std::uint8_t> one_pair_study() {
  StudyHeaderRecord h {};
  set_text(h.title, "Bench");
  h.step_count = 2;
  h.record_size = 300;
  std::vector<StudyRecord> records = {to_study_record(h)};
  for (const char* side : {"RIGHT ", " LEFT "}) {
    DualPresStepRecord r {};
    r.type = kTestDualPres;
    r.mark = 1;
    std::memcpy(r.side, side, 6);
    set_text(r.site, "Ankle");
    r.gain = 5;
    r.sweep_rate = 4;
    r.baseline_flags = 0x04;  // the baseline line on every column
    r.baseline = 128;
    r.pressure_limit = 250;
    records.push_back(to_study_record(r));
  }
  std::vector<std::uint8_t> out;
  for (StudyRecord& r : records) {
    seal_study_record(r);
    out.insert(out.end(), r.bytes, r.bytes + kStudyRecordSize);
  }
  return out;
}

void BM_DualPresLiveLoop(benchmark::State& state) {
  // The program table registers every built-in program.
  install_builtin_programs();
  if (find_program(kDualPresPath) != &run_dualpres_program) {
    state.SkipWithError("DUALPRES is not registered");
    return;
  }
  // One instrument for every run: destroying the window would stop the program
  // for good, as it does on the instrument.
  static q7test::TempRoot root;
  static const bool ready = [] {
    q7test::install_program_files(root);
    root.write("c/studies/00000030.sty", one_pair_study());
    host::install_virtual_clock();
    host::select_window_backend(host::WindowBackend::Headless);
    return host::create_main_window("Corvanta Q7", 640, 480, main_window_proc) && set_display_mode(0) == 1;
  }();
  if (!ready) {
    state.SkipWithError("no headless window");
    return;
  }
  q7test::configure_module_on_com1();
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  set_text(current_study_text, "30");
  set_text(current_patient_text, "1");
  reset_stopwatch();

  q7sim::SimOptions options;
  options.paced = false;
  options.line_timing = false;
  options.seed = 7;

  std::int64_t total = 0;
  std::uint64_t lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = std::make_unique<q7sim::AttachedModule>(1, options);
    sim->module().keep_logs(false);
    open_module_port();
    Feed feed;
    feed.module = &sim->module();
    feed.packets_wanted = static_cast<std::uint64_t>(state.range(0));
    host::headless::set_poll_hook(on_poll, &feed);
    state.ResumeTiming();

    const int code = run_study_step(kTestDualPres, 1, 2, 1);

    state.PauseTiming();
    host::headless::set_poll_hook(nullptr, nullptr);
    // What the screen left unread is still with the module.
    int unread_bytes = 0;
    while (sim->module().deliver(host::micros()) >= 0) ++unread_bytes;
    const std::uint64_t sent = sim->module().packets_sent();
    const std::uint64_t taken = sent - static_cast<std::uint64_t>(unread_bytes / 7);
    total += static_cast<std::int64_t>(taken);
    lost += sim->module().bytes_lost();
    close_module_port();
    sim.reset();
    if (code != kNavExit) {
      state.SkipWithError("the live screen did not leave through EXIT");
      break;
    }
    // A packet or two may still be on its way when the screen leaves.
    if (sent > taken + 2) {
      std::fprintf(stderr, "sent %llu, taken %llu\n", static_cast<unsigned long long>(sent),
                   static_cast<unsigned long long>(taken));
      state.SkipWithError("packets were left unread");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(total);
  state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["x_line_rate"] =
      benchmark::Counter(static_cast<double>(total) / kLinePacketsPerSecond, benchmark::Counter::kIsRate);
  state.counters["bytes_lost"] = static_cast<double>(lost);
  if (lost != 0) state.SkipWithError("the module lost bytes the screen did not take in time");
}

BENCHMARK(BM_DualPresLiveLoop)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
