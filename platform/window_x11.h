// What the SDL window needs from X11 that SDL does not offer: the display
// connection to wait on, whether a window manager runs, and where the window
// really is. Only for SDL's X11 driver; on any other the connection is absent.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/surface.h"

namespace host::x11 {

struct Connection {
  void* display = nullptr;  // Display*
  unsigned long window = 0;  // Window
  int descriptor = -1;
  explicit operator bool() const { return display != nullptr; }
};

// The X connection and window behind an SDL window; empty on another driver.
Connection connection_of(SDL_Window* window);

// Sends what is buffered (reading what has come meanwhile).
void flush(const Connection& c);
// Whether events were read from the connection already, so that waiting on its
// descriptor would miss them. Reads nothing.
bool events_queued(const Connection& c);

// Whether a window manager that follows the extended hints runs on the screen:
// without one, nobody acts on a request for full screen.
bool window_manager_running(const Connection& c);

// The window's place on the screen and its size, as the X server has it.
bool window_geometry(const Connection& c, Rect& outer);

}  // namespace host::x11
