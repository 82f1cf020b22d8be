// What the screen kit calls in the layers above it. Those layers hand their
// functions down at start-up, so that the kit includes none of them; an empty
// entry means the service is not there: no touch screen, remote or keypad, no
// background work while waiting, no stopwatch.
#pragma once

#include <cstdint>
#include <string_view>

struct KitServices {
  // The instrument's own input devices, polled by the dispatcher.
  std::int16_t (*get_touch_state)(std::int16_t* x, std::int16_t* y) = nullptr;
  std::uint16_t (*read_ir_key)() = nullptr;
  void (*unread_ir_key)(std::int16_t code) = nullptr;
  int (*read_keypad)() = nullptr;
  // Once per wait_button: the background print queue's step, and whether it has
  // work left (the dispatcher then does not pause between polls).
  void (*wait_step)() = nullptr;
  bool (*wait_step_busy)() = nullptr;
  // Files of C:\TEMP that emptying it must keep (print jobs still to be printed).
  bool (*keep_temp_file)(std::string_view name) = nullptr;
  // The stopwatch: back to rest around every service program, and timer 107.
  void (*reset_stopwatch)() = nullptr;
  void (*stopwatch_timer)() = nullptr;
};
extern KitServices kit_services;

// The pen flag (0 = up) and the point; 0 without a touch screen.
inline std::int16_t kit_touch_state(std::int16_t* x, std::int16_t* y) {
  if (kit_services.get_touch_state) return kit_services.get_touch_state(x, y);
  *x = 0;
  *y = 0;
  return 0;
}
// A remote key code, or 0xFFFF for none.
inline std::uint16_t kit_ir_key() { return kit_services.read_ir_key ? kit_services.read_ir_key() : 0xFFFF; }
inline void kit_unread_ir_key(std::int16_t code) {
  if (kit_services.unread_ir_key) kit_services.unread_ir_key(code);
}
// A hard-key id, or -1 when no key is down.
inline int kit_keypad() { return kit_services.read_keypad ? kit_services.read_keypad() : -1; }
inline void kit_wait_step() {
  if (kit_services.wait_step) kit_services.wait_step();
}
inline bool kit_wait_step_busy() { return kit_services.wait_step_busy && kit_services.wait_step_busy(); }
inline void reset_kit_stopwatch() {
  if (kit_services.reset_stopwatch) kit_services.reset_stopwatch();
}
inline void kit_stopwatch_timer() {
  if (kit_services.stopwatch_timer) kit_services.stopwatch_timer();
}
