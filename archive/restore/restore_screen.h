// The Restore Archive screen of the backup menu: disk by disk, the backup set's
// pages back into Archive Path 1.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

inline constexpr std::int16_t kRestoreStart = 100;
inline constexpr std::int16_t kRestoreExit = 1;
inline constexpr std::int16_t kRestoreLeft = 101;
inline constexpr std::int16_t kRestoreRight = 102;

extern ButtonDef restore_buttons[];
extern ButtonDef restore_notice_buttons[];
extern ButtonDef restore_wrong_disk_buttons[];
extern ButtonDef restore_conflict_buttons[];

// Runs the screen until Exit in state 1.
void restore_archive_screen();
