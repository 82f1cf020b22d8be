// The print screen ("print_bkgd"): queues the selected page, every page of the
// selected patient or every page of the shared patient list, in colour or
// monochrome with 1 to 9 copies, and shows the selected page in the viewer.
#pragma once

#include "kit/buttons.h"

// Event codes of the table.
inline constexpr int kPrintUp = 100;
inline constexpr int kPrintDown = 101;
inline constexpr int kPrintPage = 102;
inline constexpr int kPrintPatient = 103;
inline constexpr int kPrintAll = 104;
inline constexpr int kPrintCopies = 105;
inline constexpr int kPrintInk = 106;
inline constexpr int kPrintView = 107;
inline constexpr int kPrintExit = 108;
inline constexpr int kPrintTouch = 109;

inline constexpr int kMaxPrintCopies = 9;
// The name column a patient's pages share in their display lines.
inline constexpr int kPrintNameColumn = 29;

extern ButtonDef print_buttons[];

// The screen's state while it runs.
struct PrintScreenState {
  int monochrome = 0;
  int copies = 1;
};
extern PrintScreenState print_screen_state;

// Returns after EXIT or after a print action.
void run_print_screen();
