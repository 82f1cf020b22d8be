/*
 * Keeps the state of one window and drives its message pump over a back end that is made on first
 * use. The caller's loop alternates peek_message, dispatch_message and pause_between_passes: the
 * first gathers back end input and makes Paint and Timer messages on demand, the last works out
 * how long nothing can be due. These functions share one state object without a lock, so they
 * belong on one thread. Drawing passes through present into a kept copy of the pixels, and the
 * size of that copy is also the client area.
 */
#include "platform/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/wake_sources.h"
#include "platform/window_backend.h"

namespace host {
namespace {

struct Timer {
  std::uint32_t period_ms = 0;
  std::uint32_t due_ms = 0;
};

struct WindowState {
  // The environment is read once, when the state is first used, and the variable's mere presence
  // selects headless, whatever its value.
  WindowBackend kind = std::getenv("Q7_HEADLESS") ? WindowBackend::Headless : WindowBackend::Sdl;
  std::unique_ptr<WindowBackendImpl> backend;
  bool exists = false;
  bool minimised = false;
  bool quit_posted = false;
  WindowProc proc = nullptr;
  std::deque<Message> queue;
  std::map<int, Timer> timers;
  std::map<int, bool> timer_wakes;  // kept over kill_timer and set_timer
  Rect invalid;
  Surface pixels;
  bool full_screen = false;
  DisplayMode mode;        // the screen mode as the program sees it
  DisplayMode saved_mode;  // the desktop's, while the program has "changed" it
  bool mode_changed = false;
  bool captured = false;
  bool caps_lock = false;
  bool caps_lock_known = false;
};

WindowState& st() {
  static WindowState s;
  return s;
}

// Made on demand, so callers such as beep or caps_lock_on work before there is a window.
WindowBackendImpl& backend() {
  WindowState& s = st();
  if (!s.backend) s.backend = s.kind == WindowBackend::Sdl ? make_sdl_backend() : make_headless_backend();
  return *s.backend;
}

// An unchanged size keeps the picture; a new size replaces the surface, so callers that resize
// then invalidate the whole client area.
void resize_pixels(int w, int h) {
  WindowState& s = st();
  if (s.pixels.width() != w || s.pixels.height() != h) s.pixels = Surface(w, h);
}

}  // namespace

// Ignored while a window exists, because that window belongs to the current back end. Changing the
// kind drops the old object, and the next backend() call makes the new one.
void select_window_backend(WindowBackend kind) {
  WindowState& s = st();
  if (s.exists) return;
  if (s.kind != kind) s.backend.reset();
  s.kind = kind;
}

WindowBackend window_backend() { return st().kind; }

// With a window already open this succeeds and ignores its arguments. State is reset only after
// the back end has succeeded, so a failure leaves the queue and timers as they were.
bool create_main_window(const std::string& title, int client_width, int client_height, WindowProc proc) {
  WindowState& s = st();
  if (s.exists) return true;
  if (!backend().create(title, client_width, client_height)) return false;
  s.exists = true;
  s.proc = proc;
  s.quit_posted = false;
  s.queue.clear();
  s.timers.clear();
  s.full_screen = false;
  s.mode = backend().desktop_mode();
  s.mode_changed = false;
  resize_pixels(client_width, client_height);
  s.invalid = client_rect();
  if (!s.caps_lock_known) {
    s.caps_lock = backend().caps_lock_at_start();
    s.caps_lock_known = true;
  }
  return true;
}

void destroy_main_window() {
  WindowState& s = st();
  if (!s.exists) return;
  // The procedure is called directly, not through the queue, and while the window still counts as
  // existing, so its handler can still use the window functions.
  if (s.proc) s.proc(Message {MsgType::Destroy});
  // Cleared after the procedure has run, so that a timer started by its Destroy handler goes too.
  s.timers.clear();
  backend().destroy();
  s.exists = false;
  s.captured = false;
  if (s.mode_changed) restore_display_mode();
}

bool main_window_exists() { return st().exists; }

bool peek_message(Message& msg) {
  WindowState& s = st();
  // Quit is a flag, not a queue entry: it overtakes waiting input, repeated posts merge into one,
  // and it is delivered even after the window is gone.
  if (s.quit_posted) {
    s.quit_posted = false;
    msg = Message {MsgType::Quit};
    return true;
  }
  if (!s.exists) return false;
  backend().poll(s.queue);
  backend().flush();
  if (!s.queue.empty()) {
    msg = s.queue.front();
    s.queue.pop_front();
    return true;
  }
  // Nothing here clears the invalid area, so Paint comes back on each pass, ahead of timers, until
  // present covers the area or validate_all is called.
  if (!s.invalid.empty() && !s.minimised) {
    msg = Message {MsgType::Paint};
    return true;
  }
  const std::uint32_t now = tick_ms();
  for (auto& [id, t] : s.timers) {
    // The signed difference survives tick wrap: due 0xFFFFFFF0 seen at 0x10 gives 32, so it is
    // due. The next due time counts from now, so missed periods merge: period 100, due 1000, seen
    // at 1350 gives one message and a next due time of 1450.
    if (static_cast<std::int32_t>(now - t.due_ms) >= 0) {
      t.due_ms = now + t.period_ms;
      msg = Message {MsgType::Timer};
      msg.timer_id = id;
      return true;
    }
  }
  return false;
}

void dispatch_message(const Message& msg) {
  WindowState& s = st();
  // Quit does not reach the procedure; the loop that took it has to act on it.
  if (msg.type == MsgType::Quit || !s.exists || !s.proc) return;
  s.proc(msg);
}

void post_quit_message() { st().quit_posted = true; }

namespace {

// Microseconds from `now_us` until the tick count reaches `due_ms` (0 when it has).
std::int64_t until_tick(std::uint32_t due_ms, std::uint64_t now_us) {
  const std::int32_t ahead_ms = static_cast<std::int32_t>(due_ms - static_cast<std::uint32_t>(now_us / 1000));
  if (ahead_ms <= 0) return 0;
  // Takes off the part of the current tick already gone: at 5,000,400 us a due tick of 5003 is 3
  // ahead, giving 3000 - 400 = 2600 us.
  return std::int64_t {ahead_ms} * 1000 - static_cast<std::int64_t>(now_us % 1000);
}

// However quiet everything seems, the loop gets a pass this often: a source that
// was missed costs a delay, never a hang.
constexpr std::int64_t kLongestWaitUs = 100'000;

}  // namespace

namespace detail {
// The nearest event wins: a 50 ms limit starts at 50,000 us, a timer 2600 us away lowers that to
// 2600, and a polled source to 1000.
std::int64_t pause_timeout_us(const PauseInputs& in) {
  std::int64_t t = in.longest_ms == kUntilSomethingHappens ? kLongestWaitUs : std::int64_t {in.longest_ms} * 1000;
  t = std::min(t, kLongestWaitUs);
  if (in.polled) t = std::min<std::int64_t>(t, 1000);
  for (const std::uint32_t due : in.timer_due_ms) t = std::min(t, until_tick(due, in.now_us));
  if (in.wake_in_ms >= 0) t = std::min(t, in.wake_in_ms * 1000 - static_cast<std::int64_t>(in.now_us % 1000));
  if (in.present_due_us >= 0) t = std::min(t, in.present_due_us);
  // A wake time of 0 ms with 400 us of the tick gone would give -400, hence the floor.
  return std::max<std::int64_t>(t, 0);
}
}  // namespace detail

namespace {

// How long a display waits between passes when nothing comes (0: not at all).
std::int64_t display_wait_us(std::uint32_t longest_ms, const WakeSourceState& sources) {
  WindowState& s = st();
  // These tests must match what peek_message delivers. An invalid area in a minimised window
  // yields no Paint, so counting it here would make the loop spin without waiting.
  if (s.quit_posted || !s.queue.empty() || (!s.invalid.empty() && !s.minimised) || sources.buffered) return 0;
  detail::PauseInputs in;
  in.longest_ms = longest_ms;
  // One clock reading serves all the due times, so they are measured from the same instant.
  in.now_us = micros();
  in.polled = sources.polled;
  for (const auto& [id, t] : s.timers)
    if (timer_wakes(id)) in.timer_due_ms.push_back(t.due_ms);
  in.wake_in_ms = next_wake_in_ms(static_cast<std::uint32_t>(in.now_us / 1000));
  in.present_due_us = backend().present_due_us();
  return detail::pause_timeout_us(in);
}

}  // namespace

void pause_between_passes(std::uint32_t pause_ms, std::uint32_t longest_ms) {
  WindowState& s = st();
  if (s.exists && virtual_clock_installed() && backend().models_display_waits()) {
    // Nothing comes while the virtual clock stands still: the whole wait passes.
    const std::int64_t wait_us = display_wait_us(longest_ms, wake_source_state());
    // The clock must move even when the wait is 0, or a loop waiting for time to pass would never
    // end.
    advance_clock_us(static_cast<std::uint64_t>(std::max<std::int64_t>(wait_us, kVirtualYieldMicros)));
    return;
  }
  if (!s.exists || virtual_clock_installed() || !backend().waits_for_input()) {
    sleep_ms(pause_ms);
    return;
  }
  // One snapshot serves both the timeout and the wait, so both go by the same descriptors.
  const WakeSourceState sources = wake_source_state();
  if (const std::int64_t timeout_us = display_wait_us(longest_ms, sources); timeout_us > 0)
    backend().wait(timeout_us, sources);
}

// Setting an existing id restarts it with the new period; the first message comes one full period
// from now.
void set_timer(int id, std::uint32_t period_ms) {
  WindowState& s = st();
  if (!s.exists) return;
  s.timers[id] = Timer {period_ms, tick_ms() + period_ms};
}

void kill_timer(int id) { st().timers.erase(id); }

void set_timer_wakes(int id, bool wakes) { st().timer_wakes[id] = wakes; }

bool timer_wakes(int id) {
  const auto& wakes = st().timer_wakes;
  // Looked up with find, because operator[] would insert false for an unknown id and so reverse
  // the default.
  const auto it = wakes.find(id);
  return it == wakes.end() || it->second;
}

void present(const Surface& back_buffer, const Rect& r) {
  WindowState& s = st();
  if (!s.exists) return;
  // Source and target share coordinates, so the rectangle is cut to both surfaces. The invalid
  // area is a single rectangle: presenting the top half of it leaves all of it invalid.
  const Rect clip = intersect(intersect(r, back_buffer.bounds()), s.pixels.bounds());
  if (clip.empty()) return;
  s.pixels.blit(back_buffer, clip, clip.left, clip.top);
  backend().show(s.pixels, clip);
  // What was copied is valid now; keep the rest of the invalid area.
  if (!s.invalid.empty() && clip.left <= s.invalid.left && clip.top <= s.invalid.top &&
      clip.right >= s.invalid.right && clip.bottom >= s.invalid.bottom)
    s.invalid = {};
}

void show_now() {
  if (st().exists) backend().flush_now();
}

void invalidate(const Rect& r) {
  WindowState& s = st();
  if (!s.exists) return;
  s.invalid = unite(s.invalid, intersect(r, client_rect()));
}

void invalidate_all() { invalidate(client_rect()); }

Rect invalid_rect() { return st().invalid; }

void validate_all() { st().invalid = {}; }

Rect client_rect() { return st().pixels.bounds(); }

const Surface& window_pixels() { return st().pixels; }

DisplayMode current_display_mode() {
  WindowState& s = st();
  // Without a recorded change the desktop is asked each time, so a new desktop size is noticed.
  if (!s.mode_changed) s.mode = backend().desktop_mode();
  return s.mode;
}

bool change_display_mode(const DisplayMode& mode) {
  WindowState& s = st();
  if (mode.width < 640 || mode.height < 480) return false;
  // Saved at the first change only, so after two changes in a row restore_display_mode still
  // returns to the desktop's mode.
  if (!s.mode_changed) s.saved_mode = backend().desktop_mode();
  s.mode = mode;
  s.mode_changed = true;
  return true;
}

void restore_display_mode() {
  WindowState& s = st();
  if (!s.mode_changed) return;
  s.mode = s.saved_mode;
  s.mode_changed = false;
}

Rect desktop_work_area() {
  WindowState& s = st();
  if (s.mode_changed) return {0, 0, s.mode.width, s.mode.height};
  return backend().work_area();
}

void place_window_windowed(int left, int top, int client_width, int client_height) {
  WindowState& s = st();
  if (!s.exists) return;
  s.full_screen = false;
  resize_pixels(client_width, client_height);
  std::string why;
  if (!backend().place(current_display_mode(), Rect {left, top, left + client_width, top + client_height}, true, why))
    debug_printf("window - cannot place the window: %s", why.c_str());
  invalidate_all();
}

bool place_window_full_screen(const Rect& outer, std::string& why) {
  WindowState& s = st();
  if (!s.exists) {
    why = "there is no window";
    return false;
  }
  // Placed before any state changes, so a refusal keeps the old pixels and mode flag.
  if (!backend().place(current_display_mode(), outer, false, why)) return false;
  s.full_screen = true;
  resize_pixels(outer.width(), outer.height());
  invalidate_all();
  return true;
}

void set_window_icon(const Surface& icon) {
  if (st().exists) backend().set_icon(icon);
}

void minimise_window() {
  WindowState& s = st();
  if (!s.exists || s.minimised) return;
  s.minimised = true;
  backend().minimise();
}

void restore_window() {
  WindowState& s = st();
  if (!s.exists || !s.minimised) return;
  s.minimised = false;
  backend().restore();
  // Paint was held back while minimised, so the whole client area is asked for again.
  invalidate_all();
}

bool window_minimised() { return st().minimised; }

// The wish is recorded even without a window, but the back end hears of it only when there is one.
void capture_mouse(bool on) {
  WindowState& s = st();
  if (s.captured == on) return;
  s.captured = on;
  if (s.exists) backend().capture_mouse(on);
}

bool mouse_captured() { return st().captured; }

void beep() { backend().beep(); }

bool caps_lock_on() {
  WindowState& s = st();
  if (!s.caps_lock_known) {
    s.caps_lock = backend().caps_lock_at_start();
    s.caps_lock_known = true;
  }
  return s.caps_lock;
}

void send_caps_lock_press() {
  WindowState& s = st();
  // Flipped before the window check, so the state changes even when there is no queue to type
  // into.
  s.caps_lock = !caps_lock_on();
  if (!s.exists) return;
  Message down {MsgType::KeyDown};
  down.vk = kVkCapital;
  Message up {MsgType::KeyUp};
  up.vk = kVkCapital;
  s.queue.push_back(down);
  s.queue.push_back(up);
}

void system_message_box(const std::string& text, const std::string& title) { backend().message_box(text, title); }

namespace detail {
// Called by a back end when the user pressed the real Caps Lock key.
void note_real_caps_lock() { st().caps_lock = !caps_lock_on(); }
// Only records what the system has already done, without calling the back end again.
void note_minimised(bool minimised) {
  WindowState& s = st();
  s.minimised = minimised;
  if (!minimised) s.invalid = s.pixels.bounds();
}
void reset_caps_lock() { st().caps_lock_known = false; }
}  // namespace detail

}  // namespace host
