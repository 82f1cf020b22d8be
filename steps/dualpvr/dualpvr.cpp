// DUALPVR: its record, its module set-up and its place in the dual framework.
#include "steps/dualpvr/dualpvr.h"

#include <cstddef>

#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "kit/hardware_setup.h"
#include "records/step_records.h"
#include "trace/module_commands.h"
#include "trace/trace_readouts.h"

// Describes the dual PVR step to the dual-step framework and sends the measuring module its
// set-up. make_program fills one constant descriptor with record offsets, probe codes, this table
// and the hooks; run_dualpvr_program passes it with dualpvr.step to run_dual_steps. The functions
// at the end apply framework calls to that same step. Inflate and Deflate must directly follow the
// framework's rows in this order, because the descriptor names them by the indices kDualPvrInflate
// and kDualPvrDeflate.
ButtonDef dualpvr_live_buttons[] = {
    DUAL_LIVE_TABLE_ROWS,
    {1, 0, 282, 212, 342, BUTTON_LABEL("Inflate^dpp_infl"), kLiveInsert, 100, 1},
    {1, 0, 343, 212, 403, BUTTON_LABEL("Deflate^dpp_defl"), kLiveDelete, 101, 2},
    BUTTON_TABLE_END};

DualPvrProgram dualpvr;

namespace {

constexpr std::int16_t kRightProbes[] = {kProbePvrRight};
constexpr std::int16_t kLeftProbes[] = {kProbePvrLeft};

// Set-up commands the program only sends, in their places.
constexpr std::uint8_t kRightTargetFromAlt = 53;
constexpr std::uint8_t kRightTargetFromRecord = 54;
constexpr std::uint8_t kLeftTargetFromAlt = 28;
constexpr std::uint8_t kLeftTargetFromRecord = 29;
// Both lists are sent in array order, after the side's cuff target and before the pressure limits.
constexpr std::uint8_t kRightChannelSetUp[] = {52, module_cmd::kInvertOff, 19};
constexpr std::uint8_t kLeftChannelSetUp[] = {27, 23};

std::int16_t field(const DualStep& d, int side, std::size_t offset) { return record_s16(d, side, offset); }
std::int8_t field8(const DualStep& d, int side, std::size_t offset) {
  return static_cast<std::int8_t>(record_u8(d, side, offset));
}

// The cuff's target: offset 207 in cuff mode 2, else offset 38.
std::int16_t cuff_target(const DualStep& d, int side) {
  return field8(d, side, offsetof(DualPvrStepRecord, cuff_mode)) == kCuffAltTarget
             ? field(d, side, offsetof(DualPvrStepRecord, alt_target))
             : field(d, side, offsetof(DualPvrStepRecord, target));
}

// The source command goes out before the value, and both follow the same cuff mode test, so they
// agree. On the right, mode 2 sends 53 and then alt_target; any other mode sends 54 and then
// target.
void send_cuff_target(const DualStep& d, int side) {
  const bool alt = field8(d, side, offsetof(DualPvrStepRecord, cuff_mode)) == kCuffAltTarget;
  if (side == kRightSide) {
    send_module_command(alt ? kRightTargetFromAlt : kRightTargetFromRecord);
    send_module_command(module_cmd::kTargetRight, cuff_target(d, side));
  } else {
    send_module_command(alt ? kLeftTargetFromAlt : kLeftTargetFromRecord);
    send_module_command(module_cmd::kTargetLeft, cuff_target(d, side));
  }
}

// The over-range marks follow the pair's records.
void open_pair(DualStep& d) {
  for (int side : {kRightSide, kLeftSide}) {
    dualpvr.threshold[static_cast<std::size_t>(side)] =
        field(d, side, offsetof(DualPvrStepRecord, pressure_limit)) + 100;
  }
}

// Offsets come from offsetof, so the framework can read this record type without knowing its
// layout; moving a member of DualPvrStepRecord changes where those values are read from stored
// records.
DualStepProgram make_program() {
  DualStepProgram p;
  p.name = "DUALPVR";
  p.frame.type = kTestDualPvr;
  p.frame.record_bytes = 213;
  p.frame.pairs = true;
  p.fields.gain_flags = offsetof(DualPvrStepRecord, gain_flags);
  p.fields.gain = offsetof(DualPvrStepRecord, gain);
  p.fields.sweep_rate = offsetof(DualPvrStepRecord, sweep_rate);
  p.fields.baseline_flags = offsetof(DualPvrStepRecord, baseline_flags);
  p.fields.baseline = offsetof(DualPvrStepRecord, baseline);
  p.fields.trace_width = offsetof(DualPvrStepRecord, trace_width);
  p.fields.output_code = offsetof(DualPvrStepRecord, output_code);
  p.fields.stopwatch = offsetof(DualPvrStepRecord, stopwatch);
  p.probe = {kProbePvrRight, kProbePvrLeft};
  p.file_probes = {std::span<const std::int16_t>(kRightProbes), std::span<const std::int16_t>(kLeftProbes)};
  p.live_background = "dpv_bkgd";
  p.review_background = "dpv_post_bkgd";
  p.live_table = dualpvr_live_buttons;
  p.rows.inflate = kDualPvrInflate;
  p.rows.deflate = kDualPvrDeflate;
  p.gain_scale = {LogicalPoint {169, 212}, LogicalPoint {496, 212}};
  p.stopwatch_offset = 0;
  p.pair_opened = open_pair;
  p.set_up_module = set_up_dualpvr_module;
  p.apply_gains = apply_dual_gains;
  p.open_live = open_dualpvr_live_screen;
  p.live_event = dualpvr_live_event;
  p.tick = dualpvr_tick;
  p.value_taken = dualpvr_value_taken;
  p.reset_readouts = reset_dualpvr_readouts;
  p.finish_panel = finish_dualpvr_panel;
  return p;
}

}  // namespace

const DualStepProgram dualpvr_program = make_program();

// Sends the mode, then the right and left channels, then the limits, outputs, filters and gains.
// Gain and baseline come from the two capture records, not the step records, so those must already
// hold the values wanted for this pair.
void set_up_dualpvr_module(DualStep& d) {
  send_module_command(module_cmd::kModePvr);
  send_module_command(module_cmd::kRightBpOffset, setup->right_bp_offset);
  send_module_command(module_cmd::kRightBpSpan, setup->right_bp_span);
  send_cuff_target(d, kRightSide);
  for (std::uint8_t c : kRightChannelSetUp) send_module_command(c);
  send_module_command(module_cmd::kLeftBpOffset, setup->left_bp_offset);
  send_module_command(module_cmd::kLeftBpSpan, setup->left_bp_span);
  send_cuff_target(d, kLeftSide);
  for (std::uint8_t c : kLeftChannelSetUp) send_module_command(c);
  send_module_command(module_cmd::kPressureLimitRight,
                      field(d, kRightSide, offsetof(DualPvrStepRecord, pressure_limit)));
  send_module_command(module_cmd::kPressureLimitLeft, field(d, kLeftSide, offsetof(DualPvrStepRecord, pressure_limit)));
  // One call selects the outputs for both sides, so the two codes are merged; sending them
  // separately could let the second replace the first.
  select_outputs(static_cast<std::uint16_t>(record_u8(d, kRightSide, offsetof(DualPvrStepRecord, output_code)) |
                                            record_u8(d, kLeftSide, offsetof(DualPvrStepRecord, output_code))));
  const int right_filter = record_u8(d, kRightSide, offsetof(DualPvrStepRecord, filter_code)) & 0x0F;
  const int left_filter = record_u8(d, kLeftSide, offsetof(DualPvrStepRecord, filter_code)) & 0x0F;
  // Both filters share one argument, left in the high four bits and right in the low four: left 5
  // and right 3 give 5 * 16 + 3 = 83. The masks keep one side's code from spilling into the
  // other's.
  send_module_command(module_cmd::kFilter, static_cast<std::int16_t>(left_filter * 16 + right_filter));
  // The gain is part of the command number, not an argument: gain 2 sends kGainRight + 2. A gain
  // outside the expected range would therefore select a different command.
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + capture_record.gain));
  send_module_command(module_cmd::kBaselineRight, capture_record.baseline);
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainLeft + capture_record_left.gain));
  send_module_command(module_cmd::kBaselineLeft, capture_record_left.baseline);
  send_dual_volume(d);
}

int run_dualpvr_program(int argc, char** argv) {
  // Starts from a fresh state, so held cuffs, thresholds and readout caches of an earlier run do
  // not carry over. This has to come before the framework is given dualpvr.step, since it replaces
  // the step too.
  dualpvr = DualPvrProgram {};
  return run_dual_steps(dualpvr.step, dualpvr_program, argc, argv);
}

int run_dualpvr_step() { return run_dual_pair_step(dualpvr.step); }

int run_dualpvr_live_screen() { return open_dual_live_screen(dualpvr.step); }

void apply_dualpvr_gains(std::uint16_t sides) { apply_dual_gains(dualpvr.step, sides); }

void draw_dualpvr_gain_scales(std::uint16_t sides) { draw_dual_gain_scales(dualpvr.step, sides); }

void draw_dualpvr_traces() { draw_dual_traces(dualpvr.step); }

// The same function is the descriptor's finish_panel hook, so a panel finished from here or by the
// framework goes through the same code.
void finish_dualpvr_right_panel() { finish_dualpvr_panel(dualpvr.step, kRightSide); }

void finish_dualpvr_left_panel() { finish_dualpvr_panel(dualpvr.step, kLeftSide); }
