// Bitmaps built into the program: the splash picture, the icon and the background
// tile.
#pragma once

#include "platform/surface.h"

inline constexpr int kResourceSplash = 102;  // 1280 x 480
inline constexpr int kResourceIcon = 104;
inline constexpr int kResourceTile = 105;    // 128 x 128

// The decoded bitmap, or null for an unknown id.
const host::Surface* resource_bitmap(int id);
