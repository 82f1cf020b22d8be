// DUALPRES, the dual pressure step: a cuff on each side of a RIGHT/LEFT step
// pair, inflated and deflated from the screen while a PPG sensor (or the Doppler
// channel) on each side shows where the pulse stops and returns. The cuff
// pressures are shown live and recorded with the traces; the review places two
// marks on the traces, shows the time between them and takes a short output
// value per side. Built on the dual-step framework, with a live loop and a
// review of its own. Reached through the program dispatcher by its path.
#pragma once

#include <array>
#include <cstdint>

#include "kit/buttons.h"
#include "steps/dual/dual_step.h"
#include "trace/module_commands.h"
#include "trace/trace_filter.h"

// The running program's state beside the framework's.
struct DualPresProgram {
  DualStep step;
  std::array<int, 2> threshold {};             // over-range above: the record's pressure limit + 100
  std::array<int, 2> last_pressure {-1, -1};   // each side's cuff pressure of the last packet
  std::array<int, 2> pressure_shown {-1, -1};  // the readout caches
  std::uint8_t held = 0;                       // cuffs moving while their key is held
  int inflate_delay = 0;                       // auto-repeats before a held key holds the cuff
  int deflate_delay = 0;
  int armed = 0;                               // CAPTURE presses of an armed capture, 0..3
  std::array<TraceFilter, 2> filter;
  int review_mode = 0;                         // 0 WVFRM, 1 MARK1, 2 MARK2
};
extern DualPresProgram dualpres;
extern const DualStepProgram dualpres_program;

// Held-cuff bits.
inline constexpr std::uint8_t kPresHeldRightInflate = module_cmd::kCuff[0][0].held_bit;
inline constexpr std::uint8_t kPresHeldLeftInflate = module_cmd::kCuff[0][1].held_bit;
inline constexpr std::uint8_t kPresHeldRightDeflate = module_cmd::kCuff[1][0].held_bit;
inline constexpr std::uint8_t kPresHeldLeftDeflate = module_cmd::kCuff[1][1].held_bit;

// Options byte of the RIGHT record.
inline constexpr std::uint8_t kPresMarksShown = 0x08;
inline constexpr std::uint8_t kPresArmedCapture = 0x10;
inline constexpr std::uint8_t kPresIntervalAsOutput = 0x20;

// Probe codes of a side's capture: a new capture senses with PPG; a Doppler code
// comes only from a test file read back.
inline constexpr std::int16_t kPresProbePpgRight = 5;
inline constexpr std::int16_t kPresProbePpgLeft = 6;
inline constexpr std::int16_t kPresProbeDoppler8 = 15;
inline constexpr std::int16_t kPresProbeDoppler5 = 16;

// Entry (StepArgs): the pair walk over 61-byte records with full-width panels.
int run_dualpres_program(int argc, char** argv);
int run_dualpres_steps(int argc, char** argv);
int run_dualpres_step();

// The module set-up, the screen and the live loop: 0 after a capture, else 1, 2
// or 3.
int run_dualpres_live_screen();
// The settings of the sides in the mask (bit 0 RIGHT, bit 1 LEFT).
void apply_dualpres_gains(std::uint16_t sides);
void apply_dualpres_baselines(std::uint16_t sides);
void apply_dualpres_probes(std::uint16_t sides);
// Mute brings 3 back when the volume is 0, else silence; the volume command.
void apply_dualpres_volume();
// Do Over of the sides in the mask. Only one side can listen to the Doppler
// channel, so a side acquires again only when the other is frozen or both sense
// with PPG.
void redo_dualpres_sides(std::uint16_t sides);

void draw_dualpres_step_screen(ButtonDef* table);
void draw_dualpres_traces();
// A panel flushed, with its marks and interval when the record shows them.
void finish_dualpres_right_panel();
void finish_dualpres_left_panel();
// A capture after the live screen: the ring in time order, an armed capture's
// stop point as mark 1, and the window at the newest samples.
void finish_dualpres_capture(TestCapture& capture);

// The review: 0 (Proceed, Next), 1 (EXIT), 3 (Back), 7 (Do Over) or 12 (View).
int run_dualpres_review_screen();
// One sample of every active side's window; false (after one beep) when none
// moved.
bool scroll_dualpres_review_forward(bool redraw_marks);
bool scroll_dualpres_review_back(bool redraw_marks);
// Mark 1 or 2 (`right_mark`, `left_mark`) of each active side one sample on; a
// mark outside the window jumps into it. False (after one beep) when none moved.
bool move_dualpres_mark_forward(bool redraw, int right_mark, int left_mark);
bool move_dualpres_mark_back(bool redraw, int right_mark, int left_mark);
// Mark 1 or 2 of the active side under the pointer's column.
void set_dualpres_mark_at_touch(int mark);
// The time between two marks `difference` samples apart, in tenths as "75.3",
// at x; with the record's option the side's result and output label too.
void draw_dualpres_interval(int difference, int x);
// The interval text for a difference at a sweep rate (0..4).
void dualpres_interval_text(int difference, int sweep_rate, char (&text)[16]);
// Whether a record's side-and-site field (bytes 2..31) names the brachial site,
// whose output values are numbers.
bool dualpres_digits_only(const StudyRecord& record);

// The live table (25 rows) and the review table (16 rows).
enum DualPresLiveRow {
  kPresLiveGainUp = 0,
  kPresLiveGainDown,
  kPresLiveBaselineUp,
  kPresLiveBaselineDown,
  kPresLiveSide,
  kPresLiveBack,
  kPresLiveNext,
  kPresLiveExit,
  kPresLiveCapture,
  kPresLiveVolumeUp,
  kPresLiveVolumeDown,
  kPresLiveMute,
  kPresLiveDoOver,
  kPresLiveRightPane,
  kPresLiveRightDelete,
  kPresLiveRightDoOver,
  kPresLiveRightKeep,
  kPresLiveRightProbe,
  kPresLiveLeftPane,
  kPresLiveLeftDelete,
  kPresLiveLeftDoOver,
  kPresLiveLeftKeep,
  kPresLiveLeftProbe,
  kPresLiveInflate,
  kPresLiveDeflate,
};
extern ButtonDef dualpres_live_buttons[];

enum DualPresReviewRow {
  kPresReviewFastLeft = 0,
  kPresReviewSlowLeft,
  kPresReviewSide,
  kPresReviewMove,
  kPresReviewFastRight,
  kPresReviewSlowRight,
  kPresReviewExit,
  kPresReviewBack,
  kPresReviewProceed,
  kPresReviewSetOutput,
  kPresReviewPicker,
  kPresReviewDoOver,
  kPresReviewNext,
  kPresReviewView,
  kPresReviewRightPane,
  kPresReviewLeftPane,
};
extern ButtonDef dualpres_review_buttons[];

// Event codes of DUALPRES besides the framework's.
namespace dualpres_event {
inline constexpr int kRightPane = 109;
inline constexpr int kRightDelete = 110;
inline constexpr int kRightDoOver = 111;
inline constexpr int kRightKeep = 112;
inline constexpr int kLeftPane = 114;
inline constexpr int kLeftDelete = 115;
inline constexpr int kLeftDoOver = 116;
inline constexpr int kLeftKeep = 117;
inline constexpr int kMute = 119;
inline constexpr int kMove = 120;
inline constexpr int kPicker = 121;
inline constexpr int kSetOutput = 122;
}  // namespace dualpres_event
