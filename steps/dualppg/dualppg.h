// DUALPPG, the dual PPG waveform step: a PPG sensor on each side of a RIGHT/LEFT
// step pair, no cuffs. The plain member of the dual-step framework: its screens
// are the framework's, and its own parts are the record, the module set-up and
// where the gain scales sit. Reached through the program dispatcher by its path.
#pragma once

#include <cstdint>

#include "kit/buttons.h"
#include "steps/dual/dual_step.h"

// The running program's state; the captures are the two capture records.
extern DualStep dualppg;
extern const DualStepProgram dualppg_program;

// Entry (StepArgs): the pair walk over 197-byte records.
int run_dualppg_program(int argc, char** argv);
// One pair: its review, or the module set-up and a capture on the live screen.
int run_dualppg_step();
// The live screen (set-up, screen, loop): 0 after a capture, else 1, 2 or 3.
int run_dualppg_live_screen();
// The gain commands of the sides in the mask, each with its trace restarted, and
// their gain scales (RIGHT at (179,229), LEFT at (506,229)).
void apply_dualppg_gains(std::uint16_t sides);
// Both panels from the captures' windows, and the gain scales.
void draw_dualppg_traces();

// Capture probe codes.
inline constexpr std::int16_t kProbePpgRight = 5;
inline constexpr std::int16_t kProbePpgLeft = 6;

// The live table: the framework's 21 rows.
extern ButtonDef dualppg_live_buttons[];
