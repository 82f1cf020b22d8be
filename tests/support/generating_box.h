// Watches for the page builder's report of a page and samples the back buffer at
// that moment, while its "Generating. . ." box is still on the screen: the box's
// fill, its outline and the text inside it.
#pragma once

#include <string_view>

#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"

namespace q7test {

class GeneratingBox {
 public:
  GeneratingBox() {
    listener_ = host::add_debug_listener([this](std::string_view line) {
      if (!line.starts_with("iproc - page") || !back_buffer_dc) return;
      ++reports;
      filled = back_buffer_dc->pixel(150, 270) == palette_colour(1) && back_buffer_dc->pixel(490, 265) == palette_colour(1);
      outlined = back_buffer_dc->pixel(134, 270) == palette_colour(8) && back_buffer_dc->pixel(320, 260) == palette_colour(8) &&
                 back_buffer_dc->pixel(506, 270) == palette_colour(8) && back_buffer_dc->pixel(320, 280) == palette_colour(8);
      lettered = 0;
      for (int y = 262; y < 279; ++y)
        for (int x = 200; x < 440; ++x) lettered += back_buffer_dc->pixel(x, y) != palette_colour(1);
    });
  }
  ~GeneratingBox() { host::remove_debug_listener(listener_); }
  GeneratingBox(const GeneratingBox&) = delete;
  GeneratingBox& operator=(const GeneratingBox&) = delete;

  bool shown() const { return reports > 0 && filled && outlined && lettered > 50; }

  int reports = 0;
  bool filled = false;
  bool outlined = false;
  int lettered = 0;  // pixels of the text

 private:
  int listener_ = -1;
};

}  // namespace q7test
