// The Reindex Archive screen of the diagnostics menu: Quick Reindex, Full
// Reindex and Full & Compress, each with its running counters.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

inline constexpr std::int16_t kReindexExit = 100;
inline constexpr std::int16_t kReindexQuick = 101;
inline constexpr std::int16_t kReindexFull = 102;
inline constexpr std::int16_t kReindexCompress = 103;

extern ButtonDef reindex_menu_buttons[];
extern ButtonDef reindex_exit_buttons[];

// Runs the menu until Exit.
void reindex_archive_screen();
