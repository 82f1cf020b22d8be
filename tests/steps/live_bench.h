// The live screens' speed benchmark: a step program's loop on the headless
// instrument, fed by the simulated module sending as fast as it can, each pass of
// the loop finding one new packet. Reports the packets the screen took per second
// of real time, and that as a multiple of the 9600-baud line's 137 a second.
// One instrument serves every run of a benchmark program: destroying the window
// would stop the program for good, as it does on the instrument.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "app/program_table.h"
#include "app/window_proc.h"
#include "steps/step_frame.h"
#include "trace/stopwatch.h"
#include "tests/support/bench_ratio.h"
#include "tests/support/module_config.h"
#include "tests/support/screen.h"
#include "tests/support/temp_root.h"
#include "tools/q7sim/sim_peer.h"

namespace q7bench {

struct LiveBench {
  const char* program_path;   // where the program is registered
  ProgramEntry program;       // what must be registered there
  const char* study_number;   // two digits: c/studies/000000NN.sty
  std::vector<std::uint8_t> study;
  std::int16_t test_type;     // the step records' type
  std::int16_t step_count;    // the steps run at once (2 for a pair)
};

inline constexpr double kLinePacketsPerSecond = 9600.0 / 10.0 / 7.0;

struct Feed {
  q7sim::VascularModule* module = nullptr;
  std::uint64_t packets_wanted = 0;
  bool exit_sent = false;
};

// Each time the live loop looks for input: when the module has nothing waiting
// for the screen, move time on to its next packet, so that the screen never waits
// for the line; leave with Esc once enough packets were sent.
inline void on_poll(void* context) {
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

inline void run_live_bench(benchmark::State& state, const LiveBench& bench) {
  // The program table registers every built-in program.
  install_builtin_programs();
  if (find_program(bench.program_path) != bench.program) {
    state.SkipWithError("the program is not registered");
    return;
  }
  // One instrument for every run: destroying the window would stop the program
  // for good, as it does on the instrument.
  static q7test::TempRoot root;
  static const bool ready = [&bench] {
    q7test::install_program_files(root);
    root.write(std::string("c/studies/000000") + bench.study_number + ".sty", bench.study);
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
  set_text(current_study_text, bench.study_number);
  set_text(current_patient_text, "1");
  reset_stopwatch();

  q7sim::SimOptions options;
  options.paced = false;
  options.line_timing = false;
  options.seed = 7;

  std::int64_t total = 0;
  std::uint64_t lost = 0;
  double seconds = 0;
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

    const auto started = std::chrono::steady_clock::now();
    const int code = run_study_step(bench.test_type, 1, bench.step_count, 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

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
  if (seconds > 0)
    report_ratio(state, static_cast<double>(total) / seconds, kLinePacketsPerSecond,
                 "packets/s: live loop / the 9600-baud line");
  if (lost != 0) state.SkipWithError("the module lost bytes the screen did not take in time");
}


}  // namespace q7bench
