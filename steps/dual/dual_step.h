// The dual-step framework: the step programs that acquire both sides at once
// (DUALPPG, DUALPVR, DUALPRES) walk the study in RIGHT/LEFT record pairs, drive
// both module channels together, keep one capture per side (capture_record RIGHT,
// capture_record_left LEFT) and one test file per record. This is what they
// share: the pair walk and pair step, the pair test files, the active and frozen
// sides, the capture panes, the ring acquisition and its unrolling, the limit
// words of the setting keys, the review screen and the pair site picker. A
// program describes itself in a DualStepProgram and keeps its state in a DualStep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/buttons.h"
#include "kit/input.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "steps/step_frame.h"
#include "trace/module_commands.h"
#include "trace/module_silence.h"

namespace host {
class Surface;
}

// Sides: indices of the capture records and panels, and bits of the active-sides
// word.
inline constexpr int kRightSide = 0;
inline constexpr int kLeftSide = 1;
inline constexpr std::uint16_t kRightBit = 1;
inline constexpr std::uint16_t kLeftBit = 2;
inline constexpr std::uint16_t kBothSides = 3;
constexpr std::uint16_t side_bit(int side) { return side == kRightSide ? kRightBit : kLeftBit; }

// The side's capture: capture_record (RIGHT) or capture_record_left (LEFT).
TestCapture& dual_capture(int side);

// The 16-bit flag words.
void set_flag_bits(std::uint16_t& word, std::uint16_t mask);
void clear_flag_bits(std::uint16_t& word, std::uint16_t mask);
// True when every bit of the mask is set in the value.
bool has_all_flags(std::uint16_t value, std::uint16_t mask);

// The limit words: bits 0..3 say which side stands at which end of a setting (or,
// for scrolling, of its capture); bits 4 and 5 which of the two keys is blocked.
namespace limit_bits {
inline constexpr std::uint16_t kGainLeftTop = 0x01;
inline constexpr std::uint16_t kGainLeftBottom = 0x02;
inline constexpr std::uint16_t kGainRightTop = 0x04;
inline constexpr std::uint16_t kGainRightBottom = 0x08;
inline constexpr std::uint16_t kBaselineRightTop = 0x01;
inline constexpr std::uint16_t kBaselineRightBottom = 0x02;
inline constexpr std::uint16_t kBaselineLeftTop = 0x04;
inline constexpr std::uint16_t kBaselineLeftBottom = 0x08;
inline constexpr std::uint16_t kScrollRightOldest = 0x01;  // window end <= 0
inline constexpr std::uint16_t kScrollRightNewest = 0x02;  // window end + 1 >= count
inline constexpr std::uint16_t kScrollLeftOldest = 0x04;
inline constexpr std::uint16_t kScrollLeftNewest = 0x08;
inline constexpr std::uint16_t kUpBlocked = 0x10;          // scrolling: forward
inline constexpr std::uint16_t kDownBlocked = 0x20;        // scrolling: back
}  // namespace limit_bits

// A key binding no key produces: touch-only and keypad-only rows keep the key
// search going past them to the rows after (the cuff keys).
inline constexpr std::uint16_t kNoKeyBinding = 0xFFFF;

// Event codes of the dual screens besides the shared navigation codes.
namespace dual_event {
inline constexpr int kInflate = 100;
inline constexpr int kDeflate = 101;
inline constexpr int kGainUp = 102;
inline constexpr int kGainDown = 103;
inline constexpr int kBaselineUp = 104;
inline constexpr int kBaselineDown = 105;
inline constexpr int kSide = 106;
inline constexpr int kVolumeUp = 107;
inline constexpr int kVolumeDown = 108;
inline constexpr int kMute = 117;
// The review's keys.
inline constexpr int kFastRight = 102;
inline constexpr int kFastLeft = 103;
inline constexpr int kSlowRight = 104;
inline constexpr int kSlowLeft = 105;
inline constexpr int kPicker = 120;
}  // namespace dual_event

// Where a program's step record keeps what the framework reads (offsets into the
// record; trace_width 0: both panels are the full strip).
struct DualRecordFields {
  std::size_t gain_flags = 0;
  std::size_t gain = 0;
  std::size_t sweep_rate = 0;
  std::size_t baseline_flags = 0;
  std::size_t baseline = 0;
  std::size_t trace_width = 0;
  std::size_t output_code = 0;
  std::size_t stopwatch = 0;
};

// The rows of a program's live table that the framework switches.
struct DualLiveRows {
  int gain_up = 0;
  int gain_down = 1;
  int baseline_up = 2;
  int baseline_down = 3;
  int side = 4;
  std::array<int, 2> pane {13, 17};  // each followed by its Delete, Do Over and Keep rows
  int inflate = -1;                  // -1: the program has no cuffs
  int deflate = -1;
};

struct DualStep;

struct LogicalPoint {
  int x = 0;
  int y = 0;
};

// One dual program: its record, its screens and what it adds to the framework's
// live screen. Hooks left null do nothing.
struct DualStepProgram {
  const char* name = "";
  StepFrameOptions frame;
  DualRecordFields fields;
  std::array<std::int16_t, 2> probe {};                     // a new capture's, RIGHT and LEFT
  std::array<std::span<const std::int16_t>, 2> file_probes;  // accepted in a side's test file
  const char* live_background = "";
  const char* review_background = "";
  ButtonDef* live_table = nullptr;
  DualLiveRows rows;
  std::array<LogicalPoint, 2> gain_scale;
  int stopwatch_offset = 0;

  // A pair's records have been read.
  void (*pair_opened)(DualStep&) = nullptr;
  // Sent every time the live screen opens, before it is drawn.
  void (*set_up_module)(DualStep&) = nullptr;
  // The gain commands of the sides in the mask, each with its trace restarted,
  // and their gain scales.
  void (*apply_gains)(DualStep&, std::uint16_t sides) = nullptr;
  // The program's part of the live screen's opening, before the framework's.
  void (*open_live)(DualStep&) = nullptr;
  // The program's own events on the live screen (the cuffs); true when taken.
  bool (*live_event)(DualStep&, int event) = nullptr;
  // Every 500 ms of the live screen.
  void (*tick)(DualStep&) = nullptr;
  // After the framework has taken a side's value of a packet (a frozen side's
  // too, which the framework ignores).
  void (*value_taken)(DualStep&, int side, const ModulePacketReader& packet) = nullptr;
  // Before the traces are drawn: the readouts start again.
  void (*reset_readouts)(DualStep&) = nullptr;
  // A side's panel shown: at least the flush, and what is drawn with the panel.
  void (*finish_panel)(DualStep&, int side) = nullptr;
  // A live screen or review of the program's own in place of the framework's
  // (the same codes as open_dual_live_screen and run_dual_review_screen).
  int (*live_screen)(DualStep&) = nullptr;
  int (*review_screen)(DualStep&) = nullptr;
};

// A dual program's state while it runs; the captures themselves are the two
// capture records.
struct DualStep {
  const DualStepProgram* program = nullptr;
  StepFrame* frame = nullptr;
  std::array<std::uint8_t, 2> frozen {};  // 1: the side's capture is held, no longer acquiring
  std::uint16_t active = kBothSides;      // the sides the setting keys act on
  std::uint16_t gain_limits = 0;
  std::uint16_t baseline_limits = 0;
  std::uint16_t scroll_limits = 0;
  std::int16_t volume = 0;                // 0..10, carried from pair to pair
  std::int16_t saved_volume = 3;          // what Mute swaps in
  std::array<int, 2> baseline_row {-1, -1};
  std::array<std::int16_t, 2> previous {};  // each side's sample before the newest
  ModulePacketReader reader;
  ModuleSilence silence;
};

// ---- Records, panels ------------------------------------------------------------

const StudyRecord& dual_record(const DualStep& d, int side);
std::uint8_t record_u8(const DualStep& d, int side, std::size_t offset);
std::int16_t record_s16(const DualStep& d, int side, std::size_t offset);
// A side's visible trace width: 16 x its panel units + 8.
int dual_panel_width(int side);
// The surface a side's strip lives on, and its panel's left edge on the screen.
host::Surface* dual_surface(int side);
int dual_panel_left(int side);
// Shows a side's panel: the program's finish, or the flush alone.
void finish_dual_panel(DualStep& d, int side);

// ---- The pair walk and the pair step -------------------------------------------

// The frame around the program's pair steps: zeroes both captures at entry, walks
// the study two records at a time and returns the navigation code.
int run_dual_steps(DualStep& d, const DualStepProgram& program, int argc, char** argv);
// One pair: its review when both test files are valid, else the live screen on
// new captures; writes or deletes the pair's files by the way out.
int run_dual_pair_step(DualStep& d);
// A side's new capture: the study name, empty indices, gain and baseline from
// its record's setting groups (or kept from the last pair), sweep rate and probe.
void new_dual_capture(DualStep& d, int side);

// ---- Pair test files ------------------------------------------------------------

// Both files of a pair into the two captures: 0 both valid (flags kept, so a
// no-result side stays one), 1 either missing or invalid (also a capture whose
// settings the program cannot take), 4 a file of the right length that cannot be
// read. The RIGHT file is checked whole before the LEFT one is opened.
int read_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step);
// 0, or 4 when a file cannot be written (the operator is told; a failed RIGHT
// write leaves the LEFT file unwritten).
int write_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step);
void delete_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step);

// ---- Live screen ----------------------------------------------------------------

// The module set-up, the screen drawn, the live loop and select_outputs(0) after:
// 0 after a capture (both sides frozen and unrolled), else 1, 2 or 3.
int open_dual_live_screen(DualStep& d);
// The live loop alone, on a drawn screen.
int run_dual_live_screen(DualStep& d);
// One side's value of a completed packet: a status value sets word 30 and
// restarts the trace, a sample goes into the ring and onto the strip. Frozen
// sides take nothing.
void take_dual_value(DualStep& d, int side, int value, int aux);
// The sides of a completed packet, RIGHT first, with the program's hook after each.
void take_dual_packet(DualStep& d, const ModulePacketReader& packet);
// A side's trace starts again (count 0, window end 0).
void restart_dual_trace(int side);
// The ring in time order, oldest first (both channels), and the window ending at
// the newest sample: window start = window end - the side's trace width.
void unroll_dual_capture(int side);
// The same for any capture whose panel is `width` samples wide.
void unroll_capture_ring(TestCapture& capture, int width);

// The live screen's actions, also for a program with a live loop of its own.
// Gain and baseline move each active side whose group is not locked by one, the
// keys following (`pressed_event` the key that did it); the baseline's row and
// command come with it and the trace restarts.
void change_dual_gain(DualStep& d, int delta, int pressed_event);
void change_dual_baseline(DualStep& d, int delta, int pressed_event);
// Side: both -> RIGHT -> LEFT -> both.
void cycle_dual_sides(DualStep& d);
// Volume within 0..10: up forgets what Mute would bring back, down to 0 makes it 3.
void change_dual_volume(DualStep& d, int delta);
void mute_dual_volume(DualStep& d);
// A side's capture pane touched (frozen, its capture time now, choices shown),
// and its three choices: Delete (held as a no-result side), Do Over (acquiring
// again), Keep (held with its capture).
void freeze_dual_side(DualStep& d, int side);
void delete_dual_side(DualStep& d, int side);
void redo_dual_side(DualStep& d, int side);
void keep_dual_side(DualStep& d, int side);
// The hidden Do Over: every side that is not active acquires again.
void reopen_inactive_sides(DualStep& d);
// Leaving the live screen with a code: CAPTURE (0) freezes both sides; the module
// stops, the panels are flushed, and the captures are unrolled unless the screen
// is left with no side held. Returns the code.
int leave_dual_live_screen(DualStep& d, int code);

// Settles the active sides: frozen sides leave; none left means both again
// (without the frozen ones). Then the setting keys, the side indicator, the Side
// key and the cuff keys follow it.
void update_active_sides(DualStep& d, std::uint16_t active);
// Bits 0..3 of the gain and baseline limit words from the captures' values.
void compute_setting_limits(DualStep& d);
// The gain and baseline keys from the limit words: a blocked key is greyed when
// it is the one pressed (`pressed_event`), else hidden; an unblocked one shown.
void update_setting_keys(DualStep& d, int pressed_event);
// Bits 4 and 5 of a limit word for the active sides (kUpBlocked, kDownBlocked):
// both sides must stand at an end to block, no side blocks both.
std::uint16_t blocked_keys(std::uint16_t word, std::uint16_t active, std::array<std::uint16_t, 2> top,
                           std::array<std::uint16_t, 2> bottom);

// A side's capture pane: on = 1 shows its Delete, Do Over and Keep rows over the
// panel (the pane no longer hit-tested), on = 0 hides them and makes the pane an
// invisible touch region again. Any other value does nothing.
void set_capture_choices(ButtonDef* pane, int on);

// The screen frame: the background colours, the stopwatch's place, both strips
// cleared and flushed, the RIGHT record's site as the status line, every row, both
// gain scales.
void draw_dual_step_screen(DualStep& d, ButtonDef* table);
// The part of a side's panel right of a trace narrower than the strip, with its
// line: repainted where the choice rows covered the whole panel.
void draw_dual_panel_margin(int side);
// Both panels from the captures' windows (a no-result side shows the panel's
// background picture), finished as the program finishes them, and the gain scales.
void draw_dual_traces(DualStep& d);
void draw_dual_gain_scales(DualStep& d, std::uint16_t sides);
// The framework's gain commands: RIGHT 31 + gain, LEFT 6 + gain, each with its
// trace restarted; then the gain scales of the sides in the mask.
void apply_dual_gains(DualStep& d, std::uint16_t sides);
// The volume command for the current volume.
void send_dual_volume(const DualStep& d);

// ---- Review ---------------------------------------------------------------------

// The review of DUALPPG and DUALPVR: 0 (Next, Proceed), 1, 3, 7 (Do Over) or 12.
int run_dual_review_screen(DualStep& d);
// Up to `steps` moves of the active sides, direction 1 forward, 2 back, until a
// move in which no side moved; one beep when none moved at all. True when any did.
bool scroll_dual_review(DualStep& d, int direction, int steps, std::uint16_t active);
// The location picker over pairs: 0 after OK (the chosen pair is the current
// step and both records carry its site), 1 after Cancel (the step as it was).
int pick_site_pair_name(DualStep& d);

// The review table of DUALPPG and DUALPVR.
enum DualReviewRow {
  kDualReviewFastLeft = 0,
  kDualReviewSlowLeft,
  kDualReviewFastRight,
  kDualReviewSlowRight,
  kDualReviewSide,
  kDualReviewPicker,
  kDualReviewDoOver,
  kDualReviewBack,
  kDualReviewNext,
  kDualReviewProceed,
  kDualReviewView,
  kDualReviewExit,
};
extern ButtonDef dual_review_buttons[];

// The first 21 rows of the DUALPPG and DUALPVR live tables. Mute has no key of
// the live keyboard and is reached by its keypad key and F10.
// clang-format off
#define DUAL_LIVE_TABLE_ROWS                                                                               \
    {1, 346, 282, 425, 342, BUTTON_LABEL("Gain UP^dpp_scale_rt"), kLiveUp, 102, 5},                        \
    {1, 215, 282, 294, 342, BUTTON_LABEL("Gain DOWN^dpp_scale_lt"), kLiveDown, 103, 6},                    \
    {1, 346, 343, 425, 403, BUTTON_LABEL("Baseline UP^dpp_bsln_rt"), kLiveRight, 104, 3},                  \
    {1, 215, 343, 294, 403, BUTTON_LABEL("Baseline DOWN^dpp_bsln_lt"), kLiveLeft, 105, 4},                 \
    {1, 428, 282, 639, 342, BUTTON_LABEL("Side^dpp_side"), kLivePlus, 106, 14},                            \
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), kLivePageUp, 3, 9},                            \
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), kLivePageDown, 2, 10},                         \
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kLiveEsc, 1, 17},                                \
    {1, 427, 408, 639, 479, BUTTON_LABEL("CAPTURE^glbl_capt"), kLiveSpace, 0, 13},                         \
    {0, 0, 0, 0, 0, BUTTON_LABEL("Vol UP"), kLiveHome, 107, 7},                                            \
    {0, 0, 0, 0, 0, BUTTON_LABEL("Vol DW"), kLiveEnd, 108, 8},                                             \
    {0, 0, 0, 0, 0, BUTTON_LABEL("Mute"), kLiveF10, 117, 15},                                              \
    {0, 0, 0, 0, 0, BUTTON_LABEL("Do Over"), kNoKeyBinding, 7, 18},                                        \
    {2, 8, 46, 303, 201, BUTTON_LABEL("CP"), kNoKeyBinding, 109, 0},                                       \
    {0, 8, 46, 155, 123, BUTTON_LABEL("Delete|dpp_del"), kNoKeyBinding, 110, 0},                           \
    {0, 156, 46, 303, 123, BUTTON_LABEL("Do Over|dpp_dover"), kNoKeyBinding, 111, 0},                      \
    {0, 8, 124, 303, 201, BUTTON_LABEL("Keep|dpp_keep"), kNoKeyBinding, 112, 0},                           \
    {2, 335, 46, 630, 201, BUTTON_LABEL("CP"), kNoKeyBinding, 113, 0},                                     \
    {0, 335, 46, 482, 123, BUTTON_LABEL("Delete|dpp_del"), kNoKeyBinding, 114, 0},                         \
    {0, 483, 46, 630, 123, BUTTON_LABEL("Do Over|dpp_dover"), kNoKeyBinding, 115, 0},                      \
    {0, 335, 124, 630, 201, BUTTON_LABEL("Keep|dpp_keep"), kNoKeyBinding, 116, 0}
// clang-format on

// Rows of those 21.
enum DualLiveRow {
  kDualLiveGainUp = 0,
  kDualLiveGainDown,
  kDualLiveBaselineUp,
  kDualLiveBaselineDown,
  kDualLiveSide,
  kDualLiveBack,
  kDualLiveNext,
  kDualLiveExit,
  kDualLiveCapture,
  kDualLiveVolumeUp,
  kDualLiveVolumeDown,
  kDualLiveMute,
  kDualLiveDoOver,
  kDualLiveRightPane,
  kDualLiveRightDelete,
  kDualLiveRightDoOver,
  kDualLiveRightKeep,
  kDualLiveLeftPane,
  kDualLiveLeftDelete,
  kDualLiveLeftDoOver,
  kDualLiveLeftKeep,
  kDualLiveRows,
};
