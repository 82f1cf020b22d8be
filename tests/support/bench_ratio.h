// A benchmark's figure beside its reference, measured in the same run: the
// counters figure, reference and ratio (figure / reference), and a label that
// says what the two are and in what unit. tests/bench_report.py gathers them
// from every benchmark of ./q7 bench into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace q7bench {

inline void report_ratio(benchmark::State& state, double figure, double reference, const std::string& what) {
  state.counters["figure"] = figure;
  state.counters["reference"] = reference;
  state.counters["ratio"] = reference > 0 ? figure / reference : 0.0;
  state.SetLabel(what);
}

}  // namespace q7bench
