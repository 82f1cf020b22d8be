// The progress bars of the Backup Archive and Restore Archive screens: a frame
// across the panel at the right and a bar filled inside it.
#pragma once

#include "platform/surface.h"

inline constexpr host::Colour kStepBarColour = host::rgb(190, 200, 225);
inline constexpr host::Colour kTotalBarColour = host::rgb(150, 77, 76);

// The frame (270,top)-(615,top + 30) in the palette's `frame_colour`, its inside
// cleared, and the bar `fill` over `percent` (held to 0..100) of the inside's 344
// columns from x 271: a full bar ends at x 614, beside the frame's edge.
void draw_progress_bar(int top, int percent, host::Colour fill, int frame_colour);
