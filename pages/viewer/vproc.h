// VPROC, the page viewer: renders one page file once, shrinks it to the screen's
// width or to the viewing area's height, and lets the operator scroll and switch
// between the two on the screen vew_bkgd. A built-in program reached through
// run_vproc.
#pragma once

#include "kit/buttons.h"

// argv[1] is the page file's path. `colour` is passed to the rasterizer (0 for
// monochrome). argc other than 2 returns argc; otherwise 0, also when the page
// cannot be read or rendered (the "Generating View" panel stays, nothing else).
int run_vproc_program(int argc, char** argv, int colour);

// Events of the viewer's table.
inline constexpr int kViewScrollUp = 100;
inline constexpr int kViewScrollDown = 101;
inline constexpr int kViewHome = 102;
inline constexpr int kViewEnd = 103;
inline constexpr int kViewZoom = 104;
inline constexpr int kViewExit = 107;

// The viewer's state, for tests: zoom mode (0 width-fit, 2 page-fit), the
// vertical offset into the current view bitmap and that bitmap's size.
struct ViewerState {
  int zoom = 0;
  int offset = 0;
  int width = 0;
  int height = 0;
  int viewing_height = 0;
};
const ViewerState& viewer_state();

extern ButtonDef vew_buttons[];
