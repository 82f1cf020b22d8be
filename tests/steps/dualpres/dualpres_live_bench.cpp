// How fast the DUALPRES live screen takes packets: its loop, the packets it read
// into both rings through both trace filters, plotted on both strips and copied to
// the window per second of real time.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kit/fixed_text.h"
#include "records/step_records.h"
#include "tests/steps/live_bench.h"
#include "tests/support/study_builder.h"
#include "steps/dualpres/dualpres.h"

namespace {

std::vector<std::uint8_t> one_pair_study() {
  q7test::StudyBuilder study("Bench");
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
    study.add(r);
  }
  return study.bytes();
}

void BM_DualPresLiveLoop(benchmark::State& state) {
  q7bench::run_live_bench(state,
                          {kDualPresPath, &run_dualpres_program, "30", one_pair_study(), kTestDualPres, 2});
}

BENCHMARK(BM_DualPresLiveLoop)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
