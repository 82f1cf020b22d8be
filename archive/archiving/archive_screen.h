// The archive screen: the temporary patients list with Arc. Page, Arc. Patient,
// Arc. All, View and Cancel, opened from the end-of-study screen.
#pragma once

#include "kit/buttons.h"

// Event codes of its table.
inline constexpr int kArcUp = 100;
inline constexpr int kArcDown = 101;
inline constexpr int kArcPage = 102;
inline constexpr int kArcPatient = 103;
inline constexpr int kArcAll = 104;
inline constexpr int kArcView = 107;
inline constexpr int kArcCancel = 108;
inline constexpr int kArcTouch = 109;

// Runs the screen until Cancel or a confirmed archive action; after an action the
// list has been rebuilt from the data folder.
void archive_screen();

extern ButtonDef archive_buttons[];
