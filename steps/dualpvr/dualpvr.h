// DUALPVR, the dual PVR waveform step: a PVR cuff on each side of a RIGHT/LEFT
// step pair, inflated to a set pressure, each cuff's pulse trace recorded with its
// pressure. The dual-step framework with Inflate and Deflate, a pressure readout
// per side and the module's status value scaled by 1000/2692, with the cc
// indicator on the side whose value is clearly larger. Reached through the
// program dispatcher by its path.
#pragma once

#include <array>
#include <cstdint>

#include "kit/buttons.h"
#include "steps/dual/dual_step.h"

// The running program's state beside the framework's.
struct DualPvrProgram {
  DualStep step;
  std::array<int, 2> threshold {};              // over-range above: the record's pressure limit + 100
  std::array<int, 2> last_pressure {-1, -1};    // each side's cuff pressure of the last packet
  std::array<int, 2> pressure_shown {-1, -1};   // the readout caches
  std::array<int, 2> scaled_shown {-1, -1};
  std::uint8_t held = 0;                         // cuffs moving while their key is held
  int inflate_delay = 0;                         // auto-repeats before a held key holds the cuff
  int deflate_delay = 0;
};
extern DualPvrProgram dualpvr;
extern const DualStepProgram dualpvr_program;

// Held-cuff bits.
inline constexpr std::uint8_t kHeldRightInflate = 1;
inline constexpr std::uint8_t kHeldLeftInflate = 2;
inline constexpr std::uint8_t kHeldRightDeflate = 4;
inline constexpr std::uint8_t kHeldLeftDeflate = 8;

// Entry (StepArgs): the pair walk over 213-byte records.
int run_dualpvr_program(int argc, char** argv);
int run_dualpvr_step();
// The live screen (set-up, screen, loop): 0 after a capture, else 1, 2 or 3.
int run_dualpvr_live_screen();
// The gain commands of the sides in the mask, each with its trace restarted, and
// their gain scales (RIGHT at (169,212), LEFT at (496,212)).
void apply_dualpvr_gains(std::uint16_t sides);
void draw_dualpvr_gain_scales(std::uint16_t sides);
// The readouts start again, then both panels and the gain scales.
void draw_dualpvr_traces();
// A panel flushed with its readouts: the pressure under the window's newest
// sample and the scaled status value.
void finish_dualpvr_right_panel();
void finish_dualpvr_left_panel();

// The module set-up sent every time the live screen opens.
void set_up_dualpvr_module(DualStep& d);
// The cuff keys and the readouts of the live screen.
bool dualpvr_live_event(DualStep& d, int event);
void dualpvr_tick(DualStep& d);
void dualpvr_value_taken(DualStep& d, int side, const ModulePacketReader& packet);
void open_dualpvr_live_screen(DualStep& d);
void reset_dualpvr_readouts(DualStep& d);
void finish_dualpvr_panel(DualStep& d, int side);

// Capture probe codes.
inline constexpr std::int16_t kProbePvrRight = 9;
inline constexpr std::int16_t kProbePvrLeft = 10;

// Cuff modes of the record.
inline constexpr int kCuffWhileHeld = 1;     // inflate only while Inflate is held
inline constexpr int kCuffAltTarget = 2;     // target from offset 207

// The live table: the framework's 21 rows, then Inflate and Deflate.
enum DualPvrLiveRow { kDualPvrInflate = kDualLiveRows, kDualPvrDeflate };
extern ButtonDef dualpvr_live_buttons[];
