// libFuzzer target: q7sim's command line and control lines, then the program's
// bytes, from any input. The first line is the command line, split at blanks; the
// lines after it up to an empty line are control lines; the rest are bytes the
// program sends. An accepted command line keeps every option in its range; each
// control line is answered "ok", with the status, with nothing or with "? " and
// the line, and one answered "ok" has done what it says; the module takes any
// bytes at all.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/q7sim/cli.h"
#include "tools/q7sim/vascular_module.h"

namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::istringstream in {std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

void check_options(const q7sim::SimOptions& o) {
  for (int side : {q7sim::kRight, q7sim::kLeft}) {
    const auto s = static_cast<std::size_t>(side);
    if (!within(o.systolic[s], 0, 300) || !within(o.diastolic[s], 0, 300) || !within(o.pvr_amplitude[s], 0, 8191) ||
        !within(o.transducer[s].zero_counts, 0, 16383) || !within(o.transducer[s].counts_per_mmhg, 0, 50) ||
        o.transducer[s].counts_per_mmhg <= 0)
      std::abort();
  }
  if (!within(o.heart_rate_bpm, 20, 240) || !within(o.doppler_test_step, 0, 255)) std::abort();
  if (o.faults.corrupt_block < -1 || o.faults.corrupt_block > 31) std::abort();
}

void check_reply(q7sim::VascularModule& module, std::string_view line, const std::string& reply) {
  const std::vector<std::string> w = words_of(line);
  if (w.empty()) {
    if (!reply.empty()) std::abort();
    return;
  }
  if (reply.empty()) {
    if (w[0] != "quit") std::abort();
    return;
  }
  if (reply == "? " + std::string(line)) return;
  if (w[0] == "status") {
    if (reply.rfind("version ", 0) != 0) std::abort();
    return;
  }
  if (reply != "ok") std::abort();
  if (w[0] == "version" && (w.size() != 2 || module.version() != number(w[1]))) std::abort();
  if (w[0] == "fault" && w.size() == 3 && w[1] == "corrupt-block" && module.faults().corrupt_block != number(w[2]))
    std::abort();
  if (w[0] == "fault" && w.size() == 3 && w[1] == "noise" && module.faults().noise != (w[2] == "on")) std::abort();
  // A systolic pressure taken stays above the side's diastolic one.
  if (w[0] == "systolic") {
    const int side = w.size() == 3 && w[1] == "left" ? q7sim::kLeft : q7sim::kRight;
    if (w.size() != 3 || module.systolic(side) != std::strtod(w[2].c_str(), nullptr) ||
        !(module.systolic(side) > module.diastolic(side)) || !within(module.systolic(side), 0, 300))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = input.find('\n');
  const std::string_view command_line = input.substr(0, at);
  at = at == std::string_view::npos ? size : at + 1;

  std::vector<std::string> args = words_of(command_line);
  std::vector<const char*> argv {"q7sim"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  q7sim::CliOptions options;
  std::string error;
  if (q7sim::parse_arguments(static_cast<int>(argv.size()), argv.data(), options, error)) {
    check_options(options.sim);
  } else if (error.empty()) {
    std::abort();
  } else {
    options = {};
  }
  options.sim.line_timing = false;  // no waiting in the fuzzer

  q7sim::VascularModule module(options.sim);
  module.keep_logs(false);
  bool quit = false;
  while (at < size && !quit) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = size;
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    const std::string reply = q7sim::apply_control_line(module, line, quit);
    check_reply(module, line, reply);
  }

  std::uint64_t now_us = 1'000;
  for (; at < size; ++at, now_us += 1'000) {
    module.receive(data[at], now_us);
    module.advance(now_us);
    while (module.deliver(now_us) >= 0) {
    }
  }
  return 0;
}
