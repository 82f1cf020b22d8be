// DUALPPG: its record, its module set-up and its place in the dual framework.
#include "steps/dualppg/dualppg.h"

#include <cstddef>

#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "records/step_records.h"
#include "trace/module_commands.h"

ButtonDef dualppg_live_buttons[] = {DUAL_LIVE_TABLE_ROWS, BUTTON_TABLE_END};

// Each entry point at the end of the file passes this one object to the framework, so they share
// the same pair, settings and frozen sides.
DualStep dualppg;

namespace {

// make_program keeps spans over these arrays, not copies, so they must live as long as the program
// does.
constexpr std::int16_t kRightProbes[] = {kProbePpgRight};
constexpr std::int16_t kLeftProbes[] = {kProbePpgLeft};

// The mode commands of both channels, as the set-up sends them first (42 the
// RIGHT channel's PPG mode, 17 the LEFT one's).
constexpr std::uint8_t kSetUpModes[] = {module_cmd::kModePpg, 17};

std::uint8_t output_code(const DualStep& d, int side) {
  return record_u8(d, side, offsetof(DualPpgStepRecord, output_code));
}

// Only the low four bits count: each side's code stays within 0..15 and cannot spill into the
// other side's half of the packed filter argument.
std::uint8_t filter_code(const DualStep& d, int side) {
  return static_cast<std::uint8_t>(record_u8(d, side, offsetof(DualPpgStepRecord, filter_code)) & 0x0F);
}

// Sent every time the live screen opens, a review's Do Over too.
void set_up_module(DualStep& d) {
  for (std::uint8_t c : kSetUpModes) send_module_command(c);
  // One call carries both sides, their codes OR-ed together: codes 1 and 2 would go out as 3.
  select_outputs(static_cast<std::uint16_t>(output_code(d, kRightSide) | output_code(d, kLeftSide)));
  // Both filter codes share one argument, LEFT times 16 plus RIGHT, so LEFT 3 and RIGHT 11 give
  // 59.
  send_module_command(module_cmd::kFilter,
                      static_cast<std::int16_t>(filter_code(d, kLeftSide) * 16 + filter_code(d, kRightSide)));
  // The gain is added to the command number itself, while the baseline travels as a separate
  // argument.
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + capture_record.gain));
  send_module_command(module_cmd::kBaselineRight, capture_record.baseline);
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainLeft + capture_record_left.gain));
  send_module_command(module_cmd::kBaselineLeft, capture_record_left.baseline);
  send_dual_volume(d);
}

DualStepProgram make_program() {
  DualStepProgram p;
  p.name = "DUALPPG";
  p.frame.type = kTestDualPpg;
  p.frame.record_bytes = 197;
  p.frame.pairs = true;
  // The framework gets byte offsets here, which let it reach these settings without knowing the
  // DUALPPG record type.
  p.fields.gain_flags = offsetof(DualPpgStepRecord, gain_flags);
  p.fields.gain = offsetof(DualPpgStepRecord, gain);
  p.fields.sweep_rate = offsetof(DualPpgStepRecord, sweep_rate);
  p.fields.baseline_flags = offsetof(DualPpgStepRecord, baseline_flags);
  p.fields.baseline = offsetof(DualPpgStepRecord, baseline);
  p.fields.trace_width = offsetof(DualPpgStepRecord, trace_width);
  p.fields.output_code = offsetof(DualPpgStepRecord, output_code);
  p.fields.stopwatch = offsetof(DualPpgStepRecord, stopwatch);
  p.probe = {kProbePpgRight, kProbePpgLeft};
  p.file_probes = {std::span<const std::int16_t>(kRightProbes), std::span<const std::int16_t>(kLeftProbes)};
  p.live_background = "dpw_bkgd";
  p.review_background = "dpw_post_bkgd";
  p.live_table = dualppg_live_buttons;
  p.gain_scale = {LogicalPoint {179, 229}, LogicalPoint {506, 229}};
  p.stopwatch_offset = 0;
  p.set_up_module = set_up_module;
  // No gain routine of its own: the framework's is used directly, the same one apply_dualppg_gains
  // calls.
  p.apply_gains = apply_dual_gains;
  return p;
}

}  // namespace

const DualStepProgram dualppg_program = make_program();

int run_dualppg_program(int argc, char** argv) { return run_dual_steps(dualppg, dualppg_program, argc, argv); }

int run_dualppg_step() { return run_dual_pair_step(dualppg); }

int run_dualppg_live_screen() { return open_dual_live_screen(dualppg); }

void apply_dualppg_gains(std::uint16_t sides) { apply_dual_gains(dualppg, sides); }

void draw_dualppg_traces() { draw_dual_traces(dualppg); }
