// DOPPLER, the single-Doppler step program: the frame and step core, the live
// screen that shows the probe's trace and takes the capture, and the review screen
// that scrolls through it. Reached through the program dispatcher by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/buttons.h"
#include "records/step_records.h"
#include "steps/step_frame.h"
#include "trace/module_commands.h"
#include "trace/module_silence.h"
#include "trace/trace_filter.h"

// Program state while DOPPLER runs; the capture itself is capture_record.
struct DopplerProgram {
  StepFrame* frame = nullptr;      // the running frame: record buffer, study file, steps
  std::int16_t volume = -1;        // kept from step to step; -1 not yet set
  std::int16_t mute_memory = 0;    // the volume that Mute brings back
  int baseline_row = -1;
  std::int16_t previous = 0;       // the sample before the newest
  ModulePacketReader reader;
  ModuleSilence silence;
  TraceFilter filter;
};
extern DopplerProgram doppler;

// Entry (StepArgs): zeroes both capture records and runs the steps.
int run_doppler_program(int argc, char** argv);
// The frame; returns the navigation code.
int run_doppler_steps(int argc, char** argv);
// One step: review the step's test file, or set up and take a new capture.
int run_doppler_step(StepFrame& frame);

// Live screen: 0 after a capture, else 1 (EXIT), 2 (Next) or 3 (Back).
int run_doppler_live_screen();
// Review screen: 0 (Next, proceed), 1, 2, 3 (Back), 7 (Do Over) or 12 (View).
int run_doppler_review_screen();

// Settings sent to the module, each redrawing what shows it.
void apply_doppler_gain();
void apply_doppler_baseline();
void apply_doppler_volume();
// 0 -> 2 -> 3 -> 4 -> 5 -> 0 on the cutoff, the bank bit kept (1 goes to 2).
int cycle_filter_code(int code);

void set_doppler_live_buttons();
void draw_filter_indicator(int code);
void draw_invert_indicator();
void draw_volume_indicator(int volume);
void draw_doppler_probe_indicator();
// The status line in the step screen's colours, which the live loop's other drawing keeps.
void draw_step_status(std::string_view text);

// The review's traces: the window of the capture from its left edge.
void draw_review_trace();
void set_review_buttons();

// The first trace panel's visible width, set from the record's trace width when
// the step is read. The live strip, the capture's window and the review all use
// it, so a record width that is not 16 units + 8 cannot set them apart.
int doppler_window_width();

// Where DOPPLER's screens show the stopwatch: the digit offset that puts it in
// the free space right of the trace panel, clear of the keys below the panel.
inline constexpr int kDopplerStopwatchOffset = 110;

// Rows of the live table.
enum DopplerLiveRow {
  kLiveGainUp = 0,
  kLiveGainDown,
  kLiveBaselineUp,
  kLiveBaselineDown,
  kLiveProbe,
  kLiveBack,
  kLiveNext,
  kLiveFilter,
  kLiveInvert,
  kLiveMute,
  kLiveVolumeUp,
  kLiveVolumeDown,
  kLiveExit,
  kLiveCapture,
  kLiveUnMute,
};
extern ButtonDef doppler_live_buttons[];

// Rows of the review table.
enum DopplerReviewRow {
  kReviewFastBack = 0,
  kReviewSlowBack,
  kReviewFastForward,
  kReviewSlowForward,
  kReviewPicker,
  kReviewDoOver,
  kReviewBack,
  kReviewNext,
  kReviewProceed,
  kReviewView,
  kReviewExit,
};
extern ButtonDef doppler_review_buttons[];

// Event codes of the two screens.
namespace doppler_event {
inline constexpr int kCapture = 0;
inline constexpr int kInvert = 101;
inline constexpr int kGainUp = 102;
inline constexpr int kGainDown = 103;
inline constexpr int kBaselineUp = 104;
inline constexpr int kBaselineDown = 105;
inline constexpr int kProbe = 106;
inline constexpr int kVolumeUp = 107;
inline constexpr int kVolumeDown = 108;
inline constexpr int kFilter = 109;
inline constexpr int kMute = 110;
inline constexpr int kFastForward = 102;
inline constexpr int kFastBack = 103;
inline constexpr int kSlowForward = 104;
inline constexpr int kSlowBack = 105;
inline constexpr int kPicker = 120;
}  // namespace doppler_event

// Fields of the DOPPLER record that the screens read and change in place in the
// record buffer, one byte each; bit 0 of each group's flags locks its buttons.
inline constexpr std::size_t kDopplerProbeFlags = offsetof(DopplerStepRecord, probe_flags);
inline constexpr std::size_t kDopplerGainFlags = offsetof(DopplerStepRecord, gain_flags);
inline constexpr std::size_t kDopplerBaselineFlags = offsetof(DopplerStepRecord, baseline_flags);
inline constexpr std::size_t kDopplerFilterCode = offsetof(DopplerStepRecord, filter_code);
inline constexpr std::size_t kDopplerVolumeFlags = offsetof(DopplerStepRecord, volume_flags);
static_assert(sizeof(DopplerStepRecord::probe_flags) == 1 && sizeof(DopplerStepRecord::gain_flags) == 1 &&
              sizeof(DopplerStepRecord::baseline_flags) == 1 && sizeof(DopplerStepRecord::filter_code) == 1 &&
              sizeof(DopplerStepRecord::volume_flags) == 1);
inline constexpr std::uint8_t kDopplerInvert = 0x04;  // in the probe flags

// The two Doppler probes a step can name.
inline constexpr int kProbe8MHz = 15;
inline constexpr int kProbe5MHz = 16;
