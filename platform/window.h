// The main window and its message queue, in the shape the program was written for:
// one window, messages fetched and dispatched on the program's one thread, window
// timers synthesised inside the pump, and a client area that shows pixels copied
// from the program's back buffer. Two back ends: SDL2 for a real display, and a
// headless one that tests drive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

namespace host {

// Virtual-key codes of the keys the program reacts to.
enum VirtualKey : int {
  kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
  kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
  kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D,
  kVkDelete = 0x2E, kVkAdd = 0x6B, kVkF1 = 0x70, kVkF2 = 0x71, kVkF9 = 0x78, kVkF10 = 0x79
};

enum class MsgType {
  None, KeyDown, KeyUp, Char, SysKeyDown, SysKeyUp, LButtonDown, LButtonUp, MouseMove, CaptureLost,
  Activate, Paint, Timer, Close, Destroy, Quit
};

struct Message {
  MsgType type = MsgType::None;
  int vk = 0;              // keys: virtual-key code ('A'..'Z', '0'..'9' for those keys)
  bool key_repeat = false;  // key down: the key was already down
  bool alt = false;
  bool ctrl = false;
  int ch = 0;              // Char: the character typed (a byte)
  int x = 0;               // mouse: client coordinates
  int y = 0;
  bool active = false;     // Activate: gained (true) or lost
  bool by_click = false;   // Activate: the activation came from a mouse click
  int timer_id = 0;
};

// The program's window procedure; the pump calls it for every message.
using WindowProc = void (*)(const Message&);

enum class WindowBackend { Sdl, Headless };
// Chooses the back end before the window is made. The default is SDL, or headless
// when Q7_HEADLESS is set.
void select_window_backend(WindowBackend backend);
WindowBackend window_backend();

// Makes the window titled `title` with a client area of the given size; false when
// there is no display to put it on.
bool create_main_window(const std::string& title, int client_width, int client_height, WindowProc proc);
// Dispatches Destroy to the window procedure, then removes the window.
void destroy_main_window();
bool main_window_exists();

// Takes the next message: queued input first, then a paint when part of the client
// area is invalid, then a due timer. False when there is none.
bool peek_message(Message& msg);
void dispatch_message(const Message& msg);
// Queues the quit message (the pump's caller stops when it takes it).
void post_quit_message();

// The pause between two passes of the program's input loop, whose own rule is
// `pause_ms` (0: only a yield). On a display the program waits instead until
// something may have happened: display input, input on a serial port or other
// wake source (wake_sources.h), a window timer, a polled timer's due time or a
// held-back present falling due; at the latest after `longest_ms`, and after
// 1 ms while a source that only polling finds is open. Nothing waits while a
// message is already there. The headless window (and the virtual clock) pause
// exactly `pause_ms`, so tests see the loop's own rule.
inline constexpr std::uint32_t kUntilSomethingHappens = 0xFFFFFFFF;
void pause_between_passes(std::uint32_t pause_ms, std::uint32_t longest_ms);

// Timers fire as Timer messages with their id, at most one pending per timer.
void set_timer(int id, std::uint32_t period_ms);
void kill_timer(int id);
// Whether timer `id` ends the program's waits when it falls due (the default).
// One that does not is delivered at the first pass after it is due: for a timer
// whose message changes nothing observable for the time being.
void set_timer_wakes(int id, bool wakes);
bool timer_wakes(int id);

// The client area: `present` copies a rectangle of the back buffer to it and marks
// that part valid; `invalidate` asks for a Paint.
void present(const Surface& back_buffer, const Rect& r);
// Puts what was presented on the display now, whatever the display's frame pace:
// for a screen drawn while the program waits for an outside program and reads no
// events, which is when a held-back picture would otherwise be shown.
void show_now();
void invalidate(const Rect& r);
void invalidate_all();
Rect invalid_rect();     // the part that waits for a Paint
void validate_all();
Rect client_rect();      // 0, 0, width, height
const Surface& window_pixels();  // what the window shows

// Display modes and placement. "Changing" the mode records it: the SDL back end
// shows the program full screen on the desktop's own mode, scaled.
struct DisplayMode {
  int width = 0;
  int height = 0;
};
DisplayMode current_display_mode();
bool change_display_mode(const DisplayMode& mode);
void restore_display_mode();
Rect desktop_work_area();
// Windowed: a captioned, fixed-size window whose client area is `client`; full
// screen: borderless, covering `outer` of the screen, or false saying why it
// cannot (the window then stays as it was).
void place_window_windowed(int left, int top, int client_width, int client_height);
bool place_window_full_screen(const Rect& outer, std::string& why);
void set_window_icon(const Surface& icon);
void minimise_window();
void restore_window();
bool window_minimised();

void capture_mouse(bool on);
bool mouse_captured();

// A short beep tone.
void beep();

// Caps Lock as the program sees it: started from the keyboard, toggled by real
// Caps Lock presses and by the program's own synthetic presses.
bool caps_lock_on();
// Queues a Caps Lock press and release as if typed.
void send_caps_lock_press();

// A message shown by the system, for when the program cannot draw its own (no back
// buffer yet): a dialog on a display, stderr otherwise.
void system_message_box(const std::string& text, const std::string& title);

// Headless back end, for tests.
namespace headless {
void set_display(const DisplayMode& desktop, const Rect& work_area);
void push(const Message& msg);  // as if the user did it
int beep_count();
void set_caps_lock(bool on);
bool fail_next_window();  // the next create_main_window fails (returns the old setting)
void set_fail_next_window(bool fail);
// Full screen cannot be had, for this reason (empty: it can), as on a display
// where the window cannot be made to cover the screen.
void set_full_screen_refused(const std::string& why);
// Called each time the program looks for input, so that a test script can act
// from inside the program's own loops.
void set_poll_hook(void (*hook)(void*), void* context);
// Closes the window once the virtual clock passes this tick (0: never), so that a
// screen test that waits for input that never comes still ends.
void set_deadline_ms(std::uint32_t tick);
// Each pause between passes moves the virtual clock on by the wait a display
// would make when no input comes (at least a yield), instead of the loop's own
// pause: for tests of when the program waits for input and when it does not.
void set_display_waits(bool on);
}  // namespace headless

}  // namespace host
