// ONEPRES's entry, its frame and its step core, and the settings it sends: each
// step reviews the step's test file when there is a valid one, else sets the
// module up and takes a new capture on the live screen.
#include <algorithm>
#include <string>

#include "devices/module_link.h"
#include "platform/debug.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "steps/doppler/single_step_screen.h"
#include "records/test_capture.h"
#include "steps/onepres/onepres.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

OnePresProgram onepres;

namespace {

constexpr int kTraceUnits = 18;
constexpr int kMaxVolume = 10;
constexpr int kMuteRestores = 3;
constexpr int kOverRangeMargin = 100;
constexpr std::uint8_t kDopplerFilter = 13;
// Probe commands: the RIGHT PPG sensor, the LEFT one, and the Doppler channel
// (which the volume command follows).
constexpr std::uint8_t kPpgRightCommands[] = {module_cmd::kModePpg, 78, 49};
constexpr std::uint8_t kPpgLeftCommands[] = {17, 78, 24};
constexpr std::uint8_t kDopplerCommands[] = {module_cmd::kModeDoppler, module_cmd::kInvertOff};

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Kept values that a step could not have left (a test file of another program
// reviewed in between) count as not set, so the record's value is taken.
void drop_impossible_kept_values() {
  if (!in_range(capture_record.gain, 0, 10)) capture_record.gain = -1;
  if (!in_range(capture_record.baseline, 0, 255)) capture_record.baseline = -1;
  if (!is_onepres_probe(capture_record.probe)) capture_record.probe = -1;
  if (!in_range(onepres.volume, 0, kMaxVolume)) onepres.volume = -1;
}

void begin(StepFrame& f) {
  begin_live_steps(f);
  onepres.volume = -1;
  onepres.frame = &f;
}

void end(StepFrame& f) {
  end_live_steps(f);
  onepres.frame = nullptr;
}

// The module's set-up for a step: the calibration bytes of both cuffs and the
// record's pressure limit on both.
void set_up_module(const OnePresStepRecord& rec) {
  const auto limit = static_cast<std::int16_t>(rec.pressure_limit);
  send_module_command(module_cmd::kModePpg);
  send_module_command(module_cmd::kRightBpOffset, setup->right_bp_offset);
  send_module_command(module_cmd::kRightBpSpan, setup->right_bp_span);
  for (std::uint8_t c : {54, 51, 48, 17}) send_module_command(c);
  send_module_command(module_cmd::kLeftBpOffset, setup->left_bp_offset);
  send_module_command(module_cmd::kLeftBpSpan, setup->left_bp_span);
  for (std::uint8_t c : {29, 26, 23}) send_module_command(c);
  send_module_command(module_cmd::kPressureLimitRight, limit);
  send_module_command(module_cmd::kPressureLimitLeft, limit);
  send_module_command(81);
  onepres.threshold = rec.pressure_limit + kOverRangeMargin;
}

void start_new_capture(StepFrame& f) {
  const auto rec = record_as<OnePresStepRecord>(f.record);
  begin_capture(capture_record, f.files.study_name);
  drop_impossible_kept_values();
  capture_record.baseline = start_setting<std::int16_t>(rec.baseline_flags, rec.baseline, capture_record.baseline);
  capture_record.gain = start_setting<std::int16_t>(rec.gain_flags, rec.gain, capture_record.gain);
  capture_record.probe = start_setting<std::int16_t>(rec.probe_flags, rec.probe, capture_record.probe);
  onepres.volume = start_setting<std::int16_t>(rec.volume_flags, rec.volume, onepres.volume);
  capture_record.sweep_rate = rec.sweep_rate;
  onepres.saved_volume = static_cast<std::int16_t>(onepres.volume < 1 ? kMuteRestores : 0);
  apply_onepres_probe();
  apply_onepres_gain();
  apply_onepres_baseline();
  select_outputs(static_cast<std::uint8_t>(rec.output_code));
  set_trace_filter(rec.filter_setting, rec.sweep_rate, onepres.filter);
}

// The cuff output is let go once the live screen closes, however it closes.
void deselect_outputs() { select_outputs(0); }

// Below gain 5 the narrower filter setting, else the wider one.
int gain_filter_setting() { return capture_record.gain < 5 ? 3 : 11; }

}  // namespace

bool is_onepres_probe(int probe) {
  return probe == kOnePresPpgRight || probe == kOnePresPpgLeft || probe == kOnePresDoppler8 ||
         probe == kOnePresDoppler5;
}

int next_onepres_probe(int probe) {
  switch (probe) {
    case kOnePresPpgRight: return kOnePresPpgLeft;
    case kOnePresPpgLeft: return kOnePresDoppler5;
    case kOnePresDoppler5: return kOnePresDoppler8;
    default: return kOnePresPpgRight;
  }
}

int onepres_window_width() { return panel_width(kTraceUnits); }

void apply_onepres_probe() {
  int setting;
  if (capture_record.probe == kOnePresPpgRight || capture_record.probe == kOnePresPpgLeft) {
    for (std::uint8_t c : capture_record.probe == kOnePresPpgRight ? std::span<const std::uint8_t>(kPpgRightCommands)
                                                                   : std::span<const std::uint8_t>(kPpgLeftCommands))
      send_module_command(c);
    setting = gain_filter_setting();
  } else {
    for (std::uint8_t c : kDopplerCommands) send_module_command(c);
    send_module_command(module_cmd::kVolume[static_cast<std::size_t>(std::clamp<int>(onepres.volume, 0, kMaxVolume))]);
    setting = kDopplerFilter;
  }
  set_trace_filter(setting, capture_record.sweep_rate, onepres.filter);
}

void apply_onepres_gain() {
  draw_gain_scale(capture_record.gain, 0, 439, 51);
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + capture_record.gain));
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainLeft + capture_record.gain));
  set_trace_filter(gain_filter_setting(), capture_record.sweep_rate, onepres.filter);
}

void apply_onepres_baseline() {
  const auto rec = record_as<OnePresStepRecord>(onepres.frame->record);
  get_baseline_row(capture_record.baseline, rec.baseline_flags, onepres.baseline_row);
  send_module_command(module_cmd::kBaselineRight, capture_record.baseline);
  send_module_command(module_cmd::kBaselineLeft, capture_record.baseline);
}

int run_onepres_step(StepFrame& f) {
  const auto rec = record_as<OnePresStepRecord>(f.record);
  // Another probe has no commands, no picture and no channel here; the record is
  // refused before the module is set up for it.
  if (!is_onepres_probe(rec.probe)) {
    host::debug_printf("ONEPRES - record %d has probe %d\n", f.current, rec.probe);
    refuse_step(f.current, "its probe " + std::to_string(rec.probe) + " is no pressure-step probe.");
    return kNavFailed;
  }
  trace_panel1_units = kTraceUnits;
  set_up_module(rec);

  Stopwatch& sw = get_stopwatch();
  sw.ops.hide();
  if (rec.stopwatch & 1) sw.ops.show();

  return run_single_capture_step(
      f, {start_new_capture, run_onepres_live_screen, run_onepres_review_screen, deselect_outputs});
}

int run_onepres_steps(int argc, char** argv) {
  StepProgram p;
  p.options.type = kTestOnePres;
  p.options.record_bytes = 66;
  p.options.legacy = &kOnePresLegacyFields;
  p.begin = begin;
  p.step = run_onepres_step;
  p.end = end;
  return run_step_frame(argc, argv, p);
}

int run_onepres_program(int argc, char** argv) {
  capture_record = TestCapture {};
  return run_onepres_steps(argc, argv);
}
