// How fast the DOPPLER live screen takes packets: the packets the screen read,
// filtered, plotted and copied to the window per second of real time.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kit/fixed_text.h"
#include "records/step_records.h"
#include "tests/steps/live_bench.h"
#include "tests/support/study_builder.h"
#include "steps/doppler/doppler.h"

namespace {

std::vector<std::uint8_t> one_step_study() {
  DopplerStepRecord d {};
  d.type = kTestDoppler;
  d.mark = 1;
  std::memcpy(d.side, "RIGHT ", 6);
  set_text(d.site, "Common Carotid");
  d.probe = 16;
  d.gain = 5;
  d.sweep_rate = 4;
  d.baseline_flags = 0x04;
  d.baseline = 64;
  d.filter_code = 5;  // the program's own filter on every sample
  d.volume = 5;
  d.trace_width = 296;
  return q7test::StudyBuilder("Bench").add(d).bytes();
}

void BM_DopplerLiveLoop(benchmark::State& state) {
  q7bench::run_live_bench(state, {kDopplerPath, &run_doppler_program, "20", one_step_study(), kTestDoppler, 1});
}

BENCHMARK(BM_DopplerLiveLoop)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
