// The archive browse screen: finds archived pages by name, ID and exam date and
// views, prints or deletes them, or starts a new visit from one. The file-list
// program's default screen.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

// Event codes of its two tables.
inline constexpr std::int16_t kBrowseUp = 100;
inline constexpr std::int16_t kBrowseDown = 101;
inline constexpr std::int16_t kBrowsePrint = 102;
inline constexpr std::int16_t kBrowseDelete = 103;
inline constexpr std::int16_t kBrowseName = 104;
inline constexpr std::int16_t kBrowseId = 105;
inline constexpr std::int16_t kBrowseDate = 106;
inline constexpr std::int16_t kBrowseExit = 107;
inline constexpr std::int16_t kBrowseView = 108;
inline constexpr std::int16_t kBrowseTouch = 109;
inline constexpr std::int16_t kBrowseSearchAgain = 110;  // "Cancel Search" in the search table
inline constexpr std::int16_t kBrowseUpdateHistory = 111;

extern ButtonDef browse_search_buttons[];
extern ButtonDef browse_results_buttons[];

// Runs the screen; returns on EXIT or after Update History.
void archive_browse_screen();
