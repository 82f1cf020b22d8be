// Buttons whose pictures are more than a caption on a key (the studies menu's
// list rows, the main menu's tiles) are painted by their screen's art file, which
// registers a painter under the bitmap's name:
//
//   static host::Surface paint_row(std::string_view caption, std::string_view name,
//                                  int width, int height, art::Look look) { ... }
//   static art::ButtonArt stud_01("stud_01", paint_row);
#pragma once

#include <string_view>

#include "platform/surface.h"
#include "tools/assets/generate.h"

namespace art {

using ButtonPainter = host::Surface (*)(std::string_view caption, std::string_view name, int width, int height,
                                        Look look);

struct ButtonArt {
  ButtonArt(const char* name, ButtonPainter painter);
};

// The painter registered for a bitmap name, or null.
ButtonPainter button_painter(std::string_view name);

}  // namespace art
