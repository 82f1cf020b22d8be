// DOPPLER's entry, its frame and its step core: each step reviews the step's test
// file when there is a valid one, else sets the module up and takes a new capture
// on the live screen; the review's way out decides whether the file is written.
#include <string>

#include "devices/module_link.h"
#include "platform/debug.h"
#include "kit/display.h"
#include "dispatch/program_dispatch.h"
#include "steps/doppler/doppler.h"
#include "trace/stopwatch.h"
#include "steps/doppler/single_step_screen.h"
#include "records/test_capture.h"
#include "steps/step_frame.h"
#include "trace/strip_chart.h"

DopplerProgram doppler;

namespace {

// The step's fixed set-up sequence, sent as it stands before each step (48 is
// invert off; the others have no meaning the program relies on).
constexpr std::uint8_t kStepSetup[] = {46, module_cmd::kInvertOff, 21, 23};

constexpr std::uint8_t kCommand5 = 5;
constexpr std::uint8_t kCommand4 = 4;

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool is_doppler_probe(int probe) { return probe == kProbe8MHz || probe == kProbe5MHz; }

// Kept values that a step could not have left (a test file of another program
// reviewed in between) count as not set, so the record's value is taken.
void drop_impossible_kept_values() {
  if (!in_range(capture_record.gain, 0, 10)) capture_record.gain = -1;
  if (!in_range(capture_record.baseline, 0, 255)) capture_record.baseline = -1;
  if (!is_doppler_probe(capture_record.probe)) capture_record.probe = -1;
  if (!in_range(doppler.volume, 0, 10)) doppler.volume = -1;
}

void begin(StepFrame& f) {
  begin_live_steps(f);
  doppler.volume = -1;
  doppler.frame = &f;
}

void prepare(StepFrame& f) {
  const auto rec = record_as<DopplerStepRecord>(f.record);
  trace_panel1_units = static_cast<std::int16_t>(((rec.trace_width / 8) - 1) / 2);
  for (std::uint8_t c : kStepSetup) send_module_command(c);
}

void end(StepFrame& f) {
  end_live_steps(f);
  doppler.frame = nullptr;
}

// A new capture starts from the record's setting groups and the values the
// previous step ended with.
void start_new_capture(StepFrame& f) {
  const auto rec = record_as<DopplerStepRecord>(f.record);
  begin_capture(capture_record, f.files.study_name);
  drop_impossible_kept_values();
  capture_record.baseline = start_setting<std::int16_t>(rec.baseline_flags, rec.baseline, capture_record.baseline);
  capture_record.gain = start_setting<std::int16_t>(rec.gain_flags, rec.gain, capture_record.gain);
  capture_record.probe = start_setting<std::int16_t>(rec.probe_flags, rec.probe, capture_record.probe);
  doppler.volume = start_setting<std::int16_t>(rec.volume_flags, rec.volume, doppler.volume);
  capture_record.sweep_rate = rec.sweep_rate;
  doppler.mute_memory = doppler.volume > 0 ? 0 : 3;

  apply_doppler_volume();
  apply_doppler_gain();
  apply_doppler_baseline();
  if (rec.probe_flags & kDopplerInvert) send_module_command(module_cmd::kInvertOn);
  if (rec.probe_flags & 0x08) send_module_command(kCommand5);
  if (rec.probe_flags & 0x10) send_module_command(kCommand4);
  select_outputs(static_cast<std::uint8_t>(rec.output_code));
  set_trace_filter(rec.filter_code, rec.sweep_rate, doppler.filter);
}

}  // namespace

int doppler_window_width() { return panel_width(trace_panel1_units); }

int run_doppler_step(StepFrame& f) {
  const auto rec = record_as<DopplerStepRecord>(f.record);
  // Checked with the record's other settings: another probe would show another
  // probe's picture and be stored with the capture.
  if (!is_doppler_probe(rec.probe)) {
    host::debug_printf("DOPPLER - record %d has probe %d, not a Doppler probe\n", f.current, rec.probe);
    refuse_step(f.current, "its probe " + std::to_string(rec.probe) + " is no Doppler probe.");
    return kNavFailed;
  }
  Stopwatch& sw = get_stopwatch();
  sw.ops.hide();
  if (rec.stopwatch & 1) sw.ops.show();

  return run_single_capture_step(f, {start_new_capture, run_doppler_live_screen, run_doppler_review_screen, nullptr});
}

int run_doppler_steps(int argc, char** argv) {
  StepProgram p;
  p.options.type = kTestDoppler;
  p.options.record_bytes = 204;
  p.options.legacy = &kDopplerLegacyFields;
  p.begin = begin;
  p.prepare = prepare;
  p.step = run_doppler_step;
  p.end = end;
  return run_step_frame(argc, argv, p);
}

int run_doppler_program(int argc, char** argv) {
  capture_record = TestCapture {};
  capture_record_left = TestCapture {};
  return run_doppler_steps(argc, argv);
}
