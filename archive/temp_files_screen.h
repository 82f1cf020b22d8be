// The temporary files screen "Temp Files" (background temp_bkgd): the temporary
// patients of the data folder, for printing, export, viewing, editing and deletion.
#pragma once

#include "kit/buttons.h"

// Event codes of its table.
inline constexpr int kTempUp = 100;
inline constexpr int kTempDown = 101;
inline constexpr int kTempNothing = 102;  // the "a" key
inline constexpr int kTempPrint = 103;
inline constexpr int kTempDelete = 104;
inline constexpr int kTempEdit = 105;
inline constexpr int kTempView = 107;
inline constexpr int kTempExport = 108;
inline constexpr int kTempTouch = 109;
inline constexpr int kTempExit = 110;

// Runs the screen until EXIT (0), or returns 8 when the end-of-study screen opened
// from it archived the patient.
int temp_files_screen();

extern ButtonDef temp_files_buttons[];
