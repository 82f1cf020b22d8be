// The headless window: no display. Tests feed it input and a desktop size, and
// read what the window shows.
#include <cstdio>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/window_backend.h"

namespace host {
namespace {

// Held outside the back end object, so tests can set it before that object exists and it outlasts
// a change of back end.
struct HeadlessState {
  DisplayMode desktop {1024, 768};
  Rect work_area {0, 0, 1024, 738};
  std::deque<Message> input;
  int beeps = 0;
  bool caps_lock = false;
  bool fail_next = false;
  void (*hook)(void*) = nullptr;
  void* hook_context = nullptr;
  std::uint32_t deadline = 0;
  std::string full_screen_refused;
  bool display_waits = false;
};

HeadlessState& hs() {
  static HeadlessState s;
  return s;
}

class HeadlessBackend final : public WindowBackendImpl {
 public:
  bool create(const std::string&, int, int) override {
    if (hs().fail_next) {
      // Works once: the next attempt succeeds unless the flag is set again.
      hs().fail_next = false;
      return false;
    }
    return true;
  }
  void destroy() override {}
  void poll(std::deque<Message>& queue) override {
    // Runs before the input is moved, so messages the hook pushes arrive in the same pass.
    if (hs().hook) hs().hook(hs().hook_context);
    // The signed difference allows for tick wrap. Clearing the deadline first means Close is sent
    // once, ahead of any input the test has pushed.
    if (hs().deadline && static_cast<std::int32_t>(tick_ms() - hs().deadline) >= 0) {
      hs().deadline = 0;
      std::fprintf(stderr, "headless window: the test ran out of time, closing the window\n");
      queue.push_back(Message {MsgType::Close});
    }
    while (!hs().input.empty()) {
      queue.push_back(hs().input.front());
      hs().input.pop_front();
    }
  }
  void show(const Surface&, const Rect&) override {}
  // Matters only under the virtual clock; waits_for_input stays false here, so otherwise a pause
  // is the loop's own sleep.
  bool models_display_waits() const override { return hs().display_waits; }
  void flush() override {}
  DisplayMode desktop_mode() override { return hs().desktop; }
  Rect work_area() override { return hs().work_area; }
  bool place(const DisplayMode&, const Rect&, bool framed, std::string& why) override {
    // Windowed placement always succeeds; only full screen can be refused.
    if (framed || hs().full_screen_refused.empty()) return true;
    why = hs().full_screen_refused;
    return false;
  }
  void set_icon(const Surface&) override {}
  void minimise() override {}
  void restore() override {}
  void capture_mouse(bool) override {}
  void beep() override { ++hs().beeps; }
  bool caps_lock_at_start() override { return hs().caps_lock; }
  void message_box(const std::string& text, const std::string& title) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
};

}  // namespace

std::unique_ptr<WindowBackendImpl> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

namespace headless {
void set_display(const DisplayMode& desktop, const Rect& work_area) {
  hs().desktop = desktop;
  hs().work_area = work_area;
}
// Held here until the next poll, which moves it to the window's queue in order.
void push(const Message& msg) { hs().input.push_back(msg); }
// A running total that is not reset between windows, so a test compares counts from before and
// after.
int beep_count() { return hs().beeps; }
void set_caps_lock(bool on) {
  hs().caps_lock = on;
  // The window code keeps its own copy once read; without this it would go on reporting the old
  // state.
  detail::reset_caps_lock();
}
bool fail_next_window() { return hs().fail_next; }
void set_fail_next_window(bool fail) { hs().fail_next = fail; }
void set_deadline_ms(std::uint32_t tick) { hs().deadline = tick; }
void set_full_screen_refused(const std::string& why) { hs().full_screen_refused = why; }
void set_display_waits(bool on) { hs().display_waits = on; }
void set_poll_hook(void (*hook)(void*), void* context) {
  hs().hook = hook;
  hs().hook_context = context;
}
}  // namespace headless

}  // namespace host
