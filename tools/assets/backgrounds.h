// Screen backgrounds: every background gets the common title band and body; a
// screen adds its own panels (trace areas, list boxes, text fields) by registering
// a painter under its background's name, in a file of its own:
//
//   static void paint_stud_bkgd(host::Surface& s) { ... }
//   static art::BackgroundArt stud_bkgd("stud_bkgd", paint_stud_bkgd);
#pragma once

#include "platform/surface.h"

namespace art {

using BackgroundPainter = void (*)(host::Surface& s);

struct BackgroundArt {
  BackgroundArt(const char* name, BackgroundPainter painter);
};

// The painter registered for a background name, or null.
BackgroundPainter background_painter(const char* name);

}  // namespace art
