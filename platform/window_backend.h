// What a window back end supplies to the common window code (window.cpp).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/wake_sources.h"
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
  // Shows what is pending, when the display can take another picture.
  virtual void flush() = 0;
  // Shows what is pending at once.
  virtual void flush_now() { flush(); }
  // Microseconds until a picture held back by flush can be shown; -1 for none.
  virtual std::int64_t present_due_us() { return -1; }
  // Whether `wait` can wait for the display's input (else the window pauses by
  // the loop's own rule).
  virtual bool waits_for_input() const { return false; }
  // Waits at most `timeout_us` for input from the display or on one of the
  // sources' descriptors (those to be watched later from their time on);
  // returns at once when display input is already taken in.
  virtual void wait(std::int64_t /*timeout_us*/, const WakeSourceState& /*sources*/) {}
  // Under the virtual clock: whether a pause lasts as long as a display's wait
  // with nothing coming (else it is the loop's own pause).
  virtual bool models_display_waits() const { return false; }
  virtual DisplayMode desktop_mode() = 0;
  virtual Rect work_area() = 0;
  // The window covers `outer` of a screen whose mode is `mode` (with a caption and
  // frame when `framed`, else as the whole screen); false, saying why, when it
  // cannot.
  virtual bool place(const DisplayMode& mode, const Rect& outer, bool framed, std::string& why) = 0;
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
// What a pause between passes waits for, and its longest wait in microseconds
// (0: none at all).
struct PauseInputs {
  std::uint32_t longest_ms = 0;            // or kUntilSomethingHappens
  std::uint64_t now_us = 0;
  bool polled = false;                     // a source only polling finds is open
  std::vector<std::uint32_t> timer_due_ms;  // window timers that wake the program
  std::int64_t wake_in_ms = -1;            // the next polled timer's due time
  std::int64_t present_due_us = -1;        // a held-back picture
};
std::int64_t pause_timeout_us(const PauseInputs& in);
// The user pressed the real Caps Lock key.
void note_real_caps_lock();
// The system minimised or restored the window.
void note_minimised(bool minimised);
// Forget the Caps Lock state so that it is read from the keyboard again.
void reset_caps_lock();
}  // namespace detail
std::unique_ptr<WindowBackendImpl> make_headless_backend();

}  // namespace host
