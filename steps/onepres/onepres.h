// ONEPRES, the single-pressure step program: one cuff, on the side the record
// names, is inflated and deflated while one probe shows the flow; the capture
// holds the probe's trace with the cuff pressure under each sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/buttons.h"
#include "records/step_records.h"
#include "steps/step_frame.h"
#include "trace/module_commands.h"
#include "trace/module_silence.h"
#include "trace/trace_filter.h"

// Program state while ONEPRES runs; the capture itself is capture_record.
struct OnePresProgram {
  StepFrame* frame = nullptr;
  std::int16_t volume = -1;        // kept from step to step; -1 not yet set
  std::int16_t saved_volume = 0;   // what Mute brings back
  int threshold = 0;               // the readout's over-range mark: pressure limit + 100
  int last_pressure = -1;          // the newest packet's cuff pressure
  int pressure_shown = -1;         // the readout's cache
  int baseline_row = -1;
  std::uint8_t held = 0;           // cuffs moving while a key is held (kOnePresHeld*)
  int inflate_delay = 0;           // auto-repeats before a held key holds the cuff
  int deflate_delay = 0;
  std::int16_t previous = 0;       // the sample before the newest
  ModulePacketReader reader;
  ModuleSilence silence;
  TraceFilter filter;
};
extern OnePresProgram onepres;

inline constexpr std::uint8_t kOnePresHeldRightInflate = module_cmd::kCuff[0][0].held_bit;
inline constexpr std::uint8_t kOnePresHeldLeftInflate = module_cmd::kCuff[0][1].held_bit;
inline constexpr std::uint8_t kOnePresHeldRightDeflate = module_cmd::kCuff[1][0].held_bit;
inline constexpr std::uint8_t kOnePresHeldLeftDeflate = module_cmd::kCuff[1][1].held_bit;

// Entry (StepArgs), the same as run_onepres_steps.
int run_onepres_program(int argc, char** argv);
// The frame; returns the navigation code.
int run_onepres_steps(int argc, char** argv);
// One step: review the step's test file, or set up and take a new capture.
int run_onepres_step(StepFrame& frame);

// Live screen: 0 after a capture, else 1 (EXIT), 2 (Next) or 3 (Back).
int run_onepres_live_screen();
// Review screen: 0, 1, 2, 3, 7 (Do Over) or 12 (View).
int run_onepres_review_screen();

// The capture's settings sent to the module.
void apply_onepres_probe();
void apply_onepres_gain();
void apply_onepres_baseline();

void set_onepres_live_buttons();
// The first panel's width: 16 x 18 units + 8.
int onepres_window_width();

// The probes a step can name: the RIGHT and LEFT PPG sensors and the two Doppler probes.
inline constexpr int kOnePresPpgRight = 5;
inline constexpr int kOnePresPpgLeft = 6;
inline constexpr int kOnePresDoppler8 = 15;
inline constexpr int kOnePresDoppler5 = 16;
bool is_onepres_probe(int probe);
// Probe's cycle: 5, 6, 16, 15, back to 5.
int next_onepres_probe(int probe);

enum OnePresLiveRow {
  kOneLiveGainUp = 0,
  kOneLiveGainDown,
  kOneLiveBaselineUp,
  kOneLiveBaselineDown,
  kOneLiveProbe,
  kOneLiveBack,
  kOneLiveNext,
  kOneLiveMute,
  kOneLiveVolumeUp,
  kOneLiveVolumeDown,
  kOneLiveInflate,
  kOneLiveDeflate,
  kOneLiveExit,
  kOneLiveCapture,
  kOneLiveUnMute,
};
extern ButtonDef onepres_live_buttons[];

enum OnePresReviewRow {
  kOneReviewFastBack = 0,
  kOneReviewSlowBack,
  kOneReviewFastForward,
  kOneReviewSlowForward,
  kOneReviewSetOutput,
  kOneReviewPicker,
  kOneReviewDoOver,
  kOneReviewBack,
  kOneReviewNext,
  kOneReviewProceed,
  kOneReviewView,
  kOneReviewExit,
};
extern ButtonDef onepres_review_buttons[];

namespace onepres_event {
inline constexpr int kCapture = 0;
inline constexpr int kInflate = 100;
inline constexpr int kDeflate = 101;
inline constexpr int kGainUp = 102;
inline constexpr int kGainDown = 103;
inline constexpr int kBaselineUp = 104;
inline constexpr int kBaselineDown = 105;
inline constexpr int kProbe = 106;
inline constexpr int kVolumeUp = 107;
inline constexpr int kVolumeDown = 108;
inline constexpr int kMute = 109;
inline constexpr int kFastForward = 102;
inline constexpr int kFastBack = 103;
inline constexpr int kSlowForward = 104;
inline constexpr int kSlowBack = 105;
inline constexpr int kPicker = 120;
inline constexpr int kSetOutput = 121;
}  // namespace onepres_event

inline constexpr std::uint8_t kOnePresRightCuff = 0x01;  // cuff byte: the RIGHT cuff, else LEFT
inline constexpr std::uint8_t kOnePresAux2 = 0x02;       // cuff byte: the pressure comes with aux2
