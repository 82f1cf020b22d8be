// DUALPRES: its record, its module set-up, its place in the dual framework and
// the capture's finish.
#include "steps/dualpres/dualpres.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "records/step_records.h"
#include "trace/module_commands.h"
#include "trace/strip_chart.h"

// The code indexes this table by DualPresLiveRow, so rows must stay in that enum's order. Each
// pane row is followed directly by its Delete, Do Over and Keep rows, which divide the pane's
// rectangle between them: 8..155 and 156..303 above, 8..303 below. The table is writable because
// the probe labels and row states change while the program runs.
ButtonDef dualpres_live_buttons[] = {
    {1, 346, 282, 425, 342, BUTTON_LABEL("Gain UP^dpp_scale_rt"), kLiveUp, 102, 5},
    {1, 215, 282, 294, 342, BUTTON_LABEL("Gain DOWN^dpp_scale_lt"), kLiveDown, 103, 6},
    {1, 346, 343, 425, 403, BUTTON_LABEL("Baseline UP^dpp_bsln_rt"), kLiveRight, 104, 3},
    {1, 215, 343, 294, 403, BUTTON_LABEL("Baseline DOWN^dpp_bsln_lt"), kLiveLeft, 105, 4},
    {1, 428, 282, 639, 342, BUTTON_LABEL("Side^dpp_side"), kLivePlus, 106, 14},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), kLivePageUp, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), kLivePageDown, 2, 10},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kLiveEsc, 1, 17},
    {1, 427, 408, 639, 479, BUTTON_LABEL("CAPTURE^glbl_capt"), kLiveSpace, 0, 13},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Vol UP"), kLiveHome, 107, 7},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Vol DW"), kLiveEnd, 108, 8},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Mute"), kLiveF10, 119, 15},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Do Over"), kNoKeyBinding, 7, 18},
    {2, 8, 46, 303, 201, BUTTON_LABEL("CP"), kNoKeyBinding, 109, 0},
    {0, 8, 46, 155, 123, BUTTON_LABEL("Delete|dpp_del"), kNoKeyBinding, 110, 0},
    {0, 156, 46, 303, 123, BUTTON_LABEL("Do Over|dpp_dover"), kNoKeyBinding, 111, 0},
    {0, 8, 124, 303, 201, BUTTON_LABEL("Keep|dpp_keep"), kNoKeyBinding, 112, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("PRB:PPG"), kNoKeyBinding, 113, 0},
    {2, 335, 46, 630, 201, BUTTON_LABEL("CP"), kNoKeyBinding, 114, 0},
    {0, 335, 46, 482, 123, BUTTON_LABEL("Delete|dpp_del"), kNoKeyBinding, 115, 0},
    {0, 483, 46, 630, 123, BUTTON_LABEL("Do Over|dpp_dover"), kNoKeyBinding, 116, 0},
    {0, 335, 124, 630, 201, BUTTON_LABEL("Keep|dpp_keep"), kNoKeyBinding, 117, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL("PRB:PPG"), kNoKeyBinding, 118, 0},
    {1, 0, 282, 212, 342, BUTTON_LABEL("Inflate^dpp_infl"), kLiveInsert, 100, 1},
    {1, 0, 343, 212, 403, BUTTON_LABEL("Deflate^dpp_defl"), kLiveDelete, 101, 2},
    BUTTON_TABLE_END};

// The live screen reaches this object directly and the framework reaches its step member by
// reference, so both see the same state.
DualPresProgram dualpres;

namespace {

// The Doppler codes stand in both sides' lists, while each PPG code belongs to one side only.
constexpr std::int16_t kRightProbes[] = {kPresProbePpgRight, kPresProbeDoppler8, kPresProbeDoppler5};
constexpr std::int16_t kLeftProbes[] = {kPresProbePpgLeft, kPresProbeDoppler8, kPresProbeDoppler5};

// Set-up commands the program only sends, in their places.
constexpr std::uint8_t kBeforeLeftOffsets[] = {54, 51};
// These go out after the LEFT offset and span and before the pressure limits.
constexpr std::uint8_t kAfterLeftOffsets[] = {29, 26};
// Closes the set-up: set_up_module sends it last, after offsets, limits, outputs and filters.
constexpr std::uint8_t kSetUpDone = 81;

std::int16_t pressure_limit(const DualStep& d, int side) {
  return record_s16(d, side, offsetof(DualPresStepRecord, pressure_limit));
}

void open_pair(DualStep& d) {
  // The sum is kept as an int, one per side: a limit of 200 gives a threshold of 300, which
  // draw_pressure hands to the readout.
  for (int side : {kRightSide, kLeftSide})
    dualpres.threshold[static_cast<std::size_t>(side)] = pressure_limit(d, side) + 100;
}

// Sent every time the live screen opens, a review's Do Over too.
void set_up_module(DualStep& d) {
  send_module_command(module_cmd::kRightBpOffset, setup->right_bp_offset);
  send_module_command(module_cmd::kRightBpSpan, setup->right_bp_span);
  for (std::uint8_t c : kBeforeLeftOffsets) send_module_command(c);
  send_module_command(module_cmd::kLeftBpOffset, setup->left_bp_offset);
  send_module_command(module_cmd::kLeftBpSpan, setup->left_bp_span);
  for (std::uint8_t c : kAfterLeftOffsets) send_module_command(c);
  send_module_command(module_cmd::kPressureLimitRight, pressure_limit(d, kRightSide));
  send_module_command(module_cmd::kPressureLimitLeft, pressure_limit(d, kLeftSide));
  // The two output codes are OR-ed into one selection, so that choosing one side's output does not
  // drop the other's.
  select_outputs(static_cast<std::uint16_t>(record_u8(d, kRightSide, offsetof(DualPresStepRecord, output_code)) |
                                            record_u8(d, kLeftSide, offsetof(DualPresStepRecord, output_code))));
  for (int side : {kRightSide, kLeftSide}) {
    // Gain 4 takes setting 3 and gain 5 takes setting 11. The sweep rate is the RIGHT capture's
    // for both sides. The live screen's filter_code holds the same rule, so change both together.
    set_trace_filter(dual_capture(side).gain < 5 ? 3 : 11, capture_record.sweep_rate,
                     dualpres.filter[static_cast<std::size_t>(side)]);
  }
  send_module_command(kSetUpDone);
}

// Back to the caches' starting value, so no pressure drawn earlier counts as still shown.
void reset_readouts(DualStep&) { dualpres.pressure_shown = {-1, -1}; }

void finish_panel(DualStep&, int side) {
  if (side == kRightSide)
    finish_dualpres_right_panel();
  else
    finish_dualpres_left_panel();
}

int live_screen(DualStep&) { return run_dualpres_live_screen(); }
int review_screen(DualStep&) { return run_dualpres_review_screen(); }

// Collects what the framework needs to run this step: record offsets, probe lists, table rows and
// the callbacks defined above. The spans and the table pointer refer to arrays at file scope, so
// they stay valid for the whole run.
DualStepProgram make_program() {
  DualStepProgram p;
  p.name = "DUALPRES";
  p.frame.type = kTestDualPres;
  p.frame.record_bytes = 61;
  p.frame.pairs = true;
  p.fields.gain_flags = offsetof(DualPresStepRecord, gain_flags);
  p.fields.gain = offsetof(DualPresStepRecord, gain);
  p.fields.sweep_rate = offsetof(DualPresStepRecord, sweep_rate);
  p.fields.baseline_flags = offsetof(DualPresStepRecord, baseline_flags);
  p.fields.baseline = offsetof(DualPresStepRecord, baseline);
  p.fields.trace_width = 0;  // both panels the full strip
  p.fields.output_code = offsetof(DualPresStepRecord, output_code);
  p.fields.stopwatch = offsetof(DualPresStepRecord, stopwatch);
  p.probe = {kPresProbePpgRight, kPresProbePpgLeft};
  p.file_probes = {std::span<const std::int16_t>(kRightProbes), std::span<const std::int16_t>(kLeftProbes)};
  p.live_background = "dpp_bkgd";
  p.review_background = "dpp_post_bkgd";
  p.live_table = dualpres_live_buttons;
  // Row numbers, not pointers: they index the live table set just above.
  p.rows.pane = {kPresLiveRightPane, kPresLiveLeftPane};
  p.rows.inflate = kPresLiveInflate;
  p.rows.deflate = kPresLiveDeflate;
  p.gain_scale = {LogicalPoint {199, 212}, LogicalPoint {526, 212}};
  p.stopwatch_offset = 0;
  p.pair_opened = open_pair;
  p.set_up_module = set_up_module;
  // The state argument is dropped because apply_dualpres_gains works on the global dualpres. These
  // callbacks therefore fit only a run on dualpres.step.
  p.apply_gains = [](DualStep&, std::uint16_t sides) { apply_dualpres_gains(sides); };
  p.reset_readouts = reset_readouts;
  p.finish_panel = finish_panel;
  p.live_screen = live_screen;
  p.review_screen = review_screen;
  return p;
}

}  // namespace

const DualStepProgram dualpres_program = make_program();

int run_dualpres_program(int argc, char** argv) { return run_dualpres_steps(argc, argv); }

int run_dualpres_steps(int argc, char** argv) {
  // Each run starts from default state. This has to come before the framework receives the
  // reference to dualpres.step, or it would wipe what the framework had set.
  dualpres = DualPresProgram {};
  // Read once at start, as the instrument always has; nothing depends on it.
  (void)get_pointer_position();
  return run_dual_steps(dualpres.step, dualpres_program, argc, argv);
}

int run_dualpres_step() { return run_dual_pair_step(dualpres.step); }

void finish_dualpres_capture(TestCapture& c) {
  if (c.sample_count == kCaptureSamples && c.window_end >= 0 && c.window_end < kCaptureSamples) {
    // The stop point was a ring position; it becomes a time index like the samples.
    if (c.mark1 >= 0) {
      // Counted from the oldest sample, which sits just after window_end. In a ring of N with
      // window_end 99, position 100 becomes 0 and position 99 gives -1, wrapped below to N - 1.
      int m = c.mark1 - c.window_end - 1;
      if (m < 0) m += kCaptureSamples;
      c.mark1 = static_cast<std::int16_t>(m);
    }
    // Through copies: the record is packed, its arrays need not be aligned.
    auto* record = reinterpret_cast<std::uint8_t*>(&c);
    // Both channels are turned by the same amount, so a trace sample and the cuff pressure stored
    // with it keep one index.
    for (std::size_t at : {offsetof(TestCapture, channel1), offsetof(TestCapture, channel2)}) {
      std::int16_t ring[kCaptureSamples];
      std::int16_t ordered[kCaptureSamples];
      std::memcpy(ring, record + at, sizeof ring);
      // Reading starts at the slot after the newest sample, the oldest one, and wraps at the end
      // of the ring.
      for (int i = 0; i < kCaptureSamples; ++i) ordered[i] = ring[(c.window_end + 1 + i) % kCaptureSamples];
      std::memcpy(record + at, ordered, sizeof ordered);
    }
    // The newest sample is now last. This also makes a second pass harmless: with window_end here,
    // the rotation and the mark conversion both give back what they were given.
    c.window_end = kCaptureSamples - 1;
  }
  // An unset mark 1 goes to the first index. This must follow the conversion above, which would
  // otherwise take the 0 for a ring position.
  if (c.mark1 < 0) c.mark1 = 0;
  // An unset mark 2 goes to the newest sample, so it needs window_end in its final form.
  if (c.mark2 < 0) c.mark2 = c.window_end;
  c.window_start = static_cast<std::int16_t>(c.window_end - kStripColumns);
}

bool dualpres_digits_only(const StudyRecord& record) { return site_takes_digits_only(record); }
