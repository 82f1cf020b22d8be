#include "platform/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host::x11 {
namespace {

Display* display_of(const Connection& c) { return static_cast<Display*>(c.display); }

// The window that the property `name` of `w` names, or 0.
Window window_property(Display* d, Window w, const char* name) {
  const Atom atom = XInternAtom(d, name, True);
  if (atom == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    found = *reinterpret_cast<Window*>(data);
  }
  if (data) XFree(data);
  return found;
}

// A stale property can name a window that is gone; asking about it then is an
// error that must not end the program.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

Connection connection_of(SDL_Window* window) {
  Connection c;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return c;
  c.display = info.info.x11.display;
  c.window = info.info.x11.window;
  c.descriptor = ConnectionNumber(info.info.x11.display);
  return c;
}

void flush(const Connection& c) { XFlush(display_of(c)); }

bool events_queued(const Connection& c) { return XEventsQueued(display_of(c), QueuedAlready) > 0; }

bool window_manager_running(const Connection& c) {
  Display* d = display_of(c);
  // The manager names its check window on the root, and the check window names
  // itself: a property left by a manager that has gone names no such window.
  const Window root = DefaultRootWindow(d);
  const Window check = window_property(d, root, "_NET_SUPPORTING_WM_CHECK");
  if (!check) return false;
  XSync(d, False);
  const auto previous = XSetErrorHandler(ignore_error);
  const Window self = window_property(d, check, "_NET_SUPPORTING_WM_CHECK");
  XSync(d, False);
  XSetErrorHandler(previous);
  return self == check;
}

bool window_geometry(const Connection& c, Rect& outer) {
  Display* d = display_of(c);
  XSync(d, False);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, c.window, &a)) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, c.window, a.root, 0, 0, &x, &y, &child)) return false;
  outer = {x, y, x + a.width, y + a.height};
  return true;
}

}  // namespace host::x11
