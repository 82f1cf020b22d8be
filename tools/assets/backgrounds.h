// Screen backgrounds: every background gets the common title band and body; a
// screen adds its own panels (trace areas, list boxes, text fields) by registering
// a painter under its background's name, in a file of its own:
//
//   static void paint_stud_bkgd(host::Surface& s) { ... }
//   static art::BackgroundArt stud_bkgd("stud_bkgd", paint_stud_bkgd);
#pragma once

#include <string_view>

#include "platform/surface.h"

namespace art {

using BackgroundPainter = void (*)(host::Surface& s);

struct BackgroundArt {
  BackgroundArt(const char* name, BackgroundPainter painter);
};

// The painter registered for a background name, or null.
BackgroundPainter background_painter(const char* name);

// Other named bitmaps that show more than a word on a pill (scales, meters, unit
// marks) are painted by their screen's art file, registered under a name or the
// start of a family of names ("glbl_scale_"); the longest match is used.
using BitmapPainter = host::Surface (*)(std::string_view name, int width, int height);

struct BitmapArt {
  BitmapArt(const char* name_or_prefix, BitmapPainter painter);
};

BitmapPainter bitmap_painter(std::string_view name);

}  // namespace art
