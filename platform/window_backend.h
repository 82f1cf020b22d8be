// What a window back end supplies to the common window code (window.cpp).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/window.h"

namespace host {

class WindowBackendImpl {
 public:
  virtual ~WindowBackendImpl() = default;
  virtual bool create(const std::string& title, int client_width, int client_height) = 0;
  virtual void destroy() = 0;
  // Moves the system's pending events into `queue` as messages.
  virtual void poll(std::deque<Message>& queue) = 0;
  // The window's pixels changed in `changed`; the back end shows them when it likes.
  virtual void show(const Surface& pixels, const Rect& changed) = 0;
  // Shows what is pending now.
  virtual void flush() = 0;
  virtual DisplayMode desktop_mode() = 0;
  virtual Rect work_area() = 0;
  // The window covers `outer` of a screen whose mode is `mode`; its client area is
  // `client` wide and high (with a caption and frame when `framed`).
  virtual void place(const DisplayMode& mode, const Rect& outer, bool framed) = 0;
  virtual void set_icon(const Surface& icon) = 0;
  virtual void minimise() = 0;
  virtual void restore() = 0;
  virtual void capture_mouse(bool on) = 0;
  virtual void beep() = 0;
  virtual bool caps_lock_at_start() = 0;
  virtual void message_box(const std::string& text, const std::string& title) = 0;
};

std::unique_ptr<WindowBackendImpl> make_sdl_backend();
namespace detail {
// The user pressed the real Caps Lock key.
void note_real_caps_lock();
// The system minimised or restored the window.
void note_minimised(bool minimised);
// Forget the Caps Lock state so that it is read from the keyboard again.
void reset_caps_lock();
}  // namespace detail
std::unique_ptr<WindowBackendImpl> make_headless_backend();

}  // namespace host
