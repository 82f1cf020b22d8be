// The instrument's bitmaps, drawn from their names and sizes.
#pragma once

#include <string>
#include <string_view>

#include "platform/surface.h"

namespace art {

enum class Look { Normal, Pressed, Greyed };

// A button bitmap for a table row: its caption (the label's text part) and name.
host::Surface button_bitmap(std::string_view caption, std::string_view name, int width, int height, Look look);
// A bitmap the program draws by name: backgrounds, indicators, selection bars.
host::Surface named_bitmap(std::string_view name, int width, int height);

}  // namespace art
