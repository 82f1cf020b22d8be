#include "kit/input.h"

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/hardware_setup.h"
#include "kit/kit_services.h"

namespace {

ButtonDef* current_buttons = nullptr;
int running = 1;
int input_state = kInputIdle;
int repeat_mode = kRepeatNormal;
std::int16_t pending_event = kNoEvent;
std::int16_t pressed_index = -1;
int window_active = 1;
int capture_armed = 0;
int capture_pending = 0;
std::int16_t repeat_delay = 0;
std::int16_t remote_repeat = 0;
std::int16_t tick_count = 0;
int swallow_click = 0;
std::int32_t pointer_position = 0;
int beep_flag = 0;
// The table the held row belongs to: a press can outlast its screen.
ButtonDef* held_table = nullptr;
// The table the last screen settled on, and whether a screen was drawn since.
ButtonDef* settled_table = nullptr;
bool new_screen = false;
bool settling = false;
// drain_input looks for input that is already there: its passes do not wait for more.
int draining = 0;
// A double tap's second tap comes this long after the first at most; until then
// a new screen takes no press. The time is that of the last event read.
constexpr std::int32_t kDoubleTapMs = 400;
std::uint32_t last_event_ms = 0;
bool event_seen = false;
bool guarding = false;

// Screens with background work stepped from their idle polls.
struct IdleWork {
  const ButtonDef* table = nullptr;
  bool (*has_work)() = nullptr;
};
std::array<IdleWork, 8> idle_work;

void note_event() {
  last_event_ms = host::tick_ms();
  event_seen = true;
}

constexpr int kIrMap[32] = {-2, 15, 7,  -1, -1, -1, 8,  12, 18, 16, 5,  1,  -1, -1, 6,  13,
                            -1, -1, 3,  -1, -1, 14, 4,  11, 13, 20, 17, 9,  10, 2,  19, -1};

ButtonDef* held_row() {
  if (!held_table || pressed_index < 0) return nullptr;
  return &held_table[pressed_index];
}

// A row pressed on an earlier screen is not drawn over the one now shown.
ButtonDef* held_row_on_screen() { return held_table == current_buttons ? held_row() : nullptr; }

bool caps_clear() { return (bios_kbd_flags & kCapsLockFlag) == 0; }

// A letter code of the on-screen keyboard arrives in lower case while Caps Lock is off.
std::int16_t letter_case(std::int16_t code) {
  return (code >= 65 && code <= 90 && caps_clear()) ? static_cast<std::int16_t>(code + 32) : code;
}

void hold(ButtonDef* row, int state) {
  held_table = current_buttons;
  pressed_index = static_cast<std::int16_t>(row - current_buttons);
  repeat_delay = 10;
  tick_count = 0;
  input_state = state;
}

void release_held() {
  ButtonDef* row = held_row();
  input_state = kInputIdle;
  pressed_index = -1;
  if (row) pending_event = static_cast<std::int16_t>(-row->code);
}

// One tick per pass; the first ten after a press only count down the delay.
bool repeat_due() {
  if (tick_count <= 0) return false;
  --tick_count;
  if (repeat_delay > 0) {
    --repeat_delay;
    return false;
  }
  return true;
}

std::int16_t repeat_code(const ButtonDef* row) {
  if (repeat_mode == kRepeatTyping) return letter_case(row->code);
  return static_cast<std::int16_t>(row->code + kRepeatFlag);
}

std::uint16_t live_code(int vk) {
  switch (vk) {
    case host::kVkUp: return kLiveUp;
    case host::kVkDown: return kLiveDown;
    case host::kVkRight: return kLiveRight;
    case host::kVkLeft: return kLiveLeft;
    case host::kVkAdd: return kLivePlus;
    case host::kVkPrior: return kLivePageUp;
    case host::kVkNext: return kLivePageDown;
    case host::kVkInsert: return kLiveInsert;
    case host::kVkDelete: return kLiveDelete;
    case host::kVkEscape: return kLiveEsc;
    case host::kVkSpace: return kLiveSpace;
    case host::kVkHome: return kLiveHome;
    case host::kVkEnd: return kLiveEnd;
    case host::kVkF9: return kLiveF9;
    case host::kVkF1: return kLiveF1;
    default: return 0;
  }
}

bool is_special_key(int vk) {
  switch (vk) {
    case host::kVkBack:
    case host::kVkReturn:
    case host::kVkEscape:
    case host::kVkPrior:
    case host::kVkNext:
    case host::kVkEnd:
    case host::kVkHome:
    case host::kVkLeft:
    case host::kVkUp:
    case host::kVkRight:
    case host::kVkDown:
    case host::kVkInsert:
    case host::kVkDelete:
    case host::kVkF2:
    case host::kVkF9:
    case host::kVkF10: return true;
    default: return false;
  }
}

// The binding a key press stands for in typing and normal modes; 0 for none.
std::uint16_t normal_binding(int vk, bool ctrl, bool for_key_up) {
  if (is_special_key(vk)) return static_cast<std::uint16_t>(vk == host::kVkReturn && ctrl ? 0x10E : 0x100 + vk);
  if (vk >= 'A' && vk <= 'Z' && (repeat_mode == kRepeatNormal || for_key_up)) return static_cast<std::uint16_t>(vk + 32);
  if (repeat_mode == kRepeatNormal && (vk == host::kVkSpace || (vk >= '0' && vk <= '9')))
    return static_cast<std::uint16_t>(vk);
  return 0;
}

void press_live_key(std::uint16_t code) {
  ButtonDef* row = find_row_by_key(current_buttons, code);
  if (!row) return;
  hold(row, kInputKey);
  pending_event = row->code;
}

void idle_step() {
  if (!window_active) return;
  std::int16_t tx = 0, ty = 0;
  if (kit_touch_state(&tx, &ty)) {
    if (ButtonDef* row = find_row_at(current_buttons, tx, ty)) {
      hold(row, kInputTouch);
      draw_button_pressed(row);
      pending_event = repeat_mode == kRepeatTyping ? letter_case(row->code) : row->code;
      return;
    }
  }
  const std::uint16_t k = kit_ir_key();
  if (k >= 1 && k <= 31 && kIrMap[k] >= 0) {
    if (ButtonDef* row = find_row_by_hard_key(current_buttons, kIrMap[k])) {
      hold(row, kInputRemote);
      remote_repeat = 2;
      pending_event = row->code;
      return;
    }
  }
  const int pad = kit_keypad();
  if (pad >= 0) {
    if (ButtonDef* row = find_row_by_hard_key(current_buttons, pad & 0xFF)) {
      hold(row, kInputKeypad);
      pending_event = row->code;
      return;
    }
  }
  beep_flag = 0;
}

void key_held_step() {
  ButtonDef* row = held_row();
  if (row && repeat_due()) pending_event = repeat_code(row);
}

void mouse_held_step() {
  ButtonDef* row = held_row();
  if (row && repeat_due()) pending_event = repeat_code(row);
}

void remote_held_step() {
  ButtonDef* row = held_row();
  const std::uint16_t k = kit_ir_key();
  if (!row) return;
  if (tick_count > 0) {
    --tick_count;
    if (repeat_delay > 0) {
      --repeat_delay;
    } else if (--remote_repeat > 0) {
      pending_event = static_cast<std::int16_t>(row->code + kRepeatFlag);
      return;
    }
  }
  if (k != 0xFFFF && k != 0) {
    const int id = k <= 31 ? kIrMap[k] : -1;
    if (id == row->hard_key) {
      remote_repeat = 3;
      return;
    }
    if (id >= 0) kit_unread_ir_key(static_cast<std::int16_t>(k));
    release_held();
    return;
  }
  if (k == 0 || remote_repeat <= 0) release_held();
}

void keypad_held_step() {
  ButtonDef* row = held_row();
  if (kit_keypad() < 0) {
    release_held();
    return;
  }
  if (row && repeat_due()) pending_event = static_cast<std::int16_t>(row->code + kRepeatFlag);
}

void touch_held_step() {
  ButtonDef* row = held_row();
  std::int16_t x = 0, y = 0;
  if (!kit_touch_state(&x, &y)) {
    if (ButtonDef* shown = held_row_on_screen()) draw_button_normal(shown);
    release_held();
    return;
  }
  if (row && repeat_due()) pending_event = repeat_code(row);
}

// Pumps messages until one of them produced an event or changed the input state.
void pump(bool stop_on_change) {
  host::Message m;
  const std::int16_t event_before = pending_event;
  const int state_before = input_state;
  while (host::peek_message(m)) {
    if (m.type == host::MsgType::Quit) {
      running = 0;
      return;
    }
    host::dispatch_message(m);
    if (stop_on_change && (pending_event != event_before || input_state != state_before)) return;
  }
}

// A screen takes no input meant for the one before it: what arrived before it
// first waited is dropped, and a press begun there counts only once released.
void settle_new_screen(ButtonDef* table) {
  settled_table = table;
  new_screen = false;
  settling = true;
  wait_release(table);
  drain_input(table);
  settling = false;
  guarding = true;
}

bool double_tap_time() {
  const auto since = static_cast<std::int32_t>(host::tick_ms() - last_event_ms);
  return event_seen && since >= 0 && since < kDoubleTapMs;
}

// A press while the tap that ended the screen before may still be followed by its
// second is dropped with its release. Once that time is over a press counts, and
// what drives the program from outside waits for the line that says so.
std::int16_t guard_new_screen(ButtonDef* table, std::int16_t r) {
  if (r >= 0 && double_tap_time()) {
    wait_release(table);
    r = kNoEvent;
  }
  if (double_tap_time()) return r;
  guarding = false;
  const char* name = "a table";
  for (const ButtonTableEntry& e : button_tables())
    if (e.table == table) name = e.name;
  host::debug_printf("wait_button - the screen of %s takes input", name);
  return r;
}

}  // namespace

void poll_input(int flag) {
  if (!running || !host::main_window_exists()) return;
  flush_dirty_panels();
  // Each pause ends early when input comes; a screen that only waits for its
  // operator waits for what can happen instead of 1 ms at a time, and so does a
  // live screen, which its line's input wakes (a packet at a time, see
  // expect_module_bytes). A held button takes its next pass within 1 ms, and
  // background work its next at once.
  if (flag == 0) {
    pump(false);
    if (idle_work_pending())
      host::pause_between_passes(0, 0);  // a pass of background work keeps the window alive, no more
    else
      host::pause_between_passes(1, 1);
    return;
  }
  pump(true);
  if (!running) return;
  // Ticks are counted only while a button is held, and the touch timer reads
  // only a serial touch screen: otherwise neither needs to wake the program.
  host::set_timer_wakes(kTimerTick, input_state != kInputIdle);
  host::set_timer_wakes(kTimerTouch, (setup->touch_type & 3) < 2);
  if (!window_active) {
    if (capture_armed)
      capture_pending = 1;
    else
      host::pause_between_passes(5, 5);
  } else if (input_state == kInputIdle) {
    if (idle_work_pending())
      host::pause_between_passes(0, 0);  // the work is the pace: no wait at all
    else if (draining)
      host::pause_between_passes(1, 1);
    else if (capture_armed)
      host::pause_between_passes(0, host::kUntilSomethingHappens);  // the line's input wakes it
    else
      host::pause_between_passes(1, host::kUntilSomethingHappens);
  } else {
    host::pause_between_passes(0, 1);  // no real sleep while a button is held, only a yield
  }
  if (pending_event != kNoEvent) return;
  switch (input_state) {
    case kInputIdle: idle_step(); break;
    case kInputKey: key_held_step(); break;
    case kInputMouse: mouse_held_step(); break;
    case kInputRemote: remote_held_step(); break;
    case kInputKeypad: keypad_held_step(); break;
    case kInputTouch: touch_held_step(); break;
    default: break;
  }
}

std::int16_t wait_button(ButtonDef* table) {
  current_buttons = table;
  if (running && !settling && (table != settled_table || new_screen)) settle_new_screen(table);
  poll_input(1);
  kit_wait_step();
  std::int16_t r = pending_event;
  pending_event = kNoEvent;
  if (r != kNoEvent) note_event();
  if (guarding && running && !settling) r = guard_new_screen(table, r);
  if (!running) {
    r = 1;
    for (ButtonDef* row = table; row && row->left >= 0; ++row) {
      if (row->key == kKeyEsc) {
        r = row->code;
        break;
      }
    }
  } else if (capture_pending && !settling) {  // the capture is the new screen's
    capture_pending = 0;
    for (ButtonDef* row = table; row && row->left >= 0; ++row) {
      if (row->label && std::strcmp(row->label, "CAPTURE") == 0) {
        r = row->code;
        break;
      }
    }
  }
  return r;
}

void wait_release(ButtonDef* table) {
  current_buttons = table;
  while (running && input_state != kInputIdle) {
    poll_input(1);
    if (pending_event != kNoEvent) note_event();
    pending_event = kNoEvent;
  }
}

void drain_input(ButtonDef* table) {
  ++draining;
  int negatives = 0;
  while (negatives < 3) {
    const std::int16_t r = wait_button(table);
    if (r < 0 || !running) ++negatives;
    wait_release(table);
  }
  --draining;
}

std::int16_t wait_button_norepeat(ButtonDef* table) {
  const int saved = repeat_mode;
  repeat_mode = kRepeatTyping;
  const std::int16_t r = wait_button(table);
  repeat_mode = saved;
  return r;
}

void wait_release_norepeat(ButtonDef* table) {
  const int saved = repeat_mode;
  repeat_mode = kRepeatTyping;
  wait_release(table);
  repeat_mode = saved;
}

void set_live_input() {
  repeat_mode = kRepeatLive;
  capture_armed = 1;
}

void set_normal_input() {
  repeat_mode = kRepeatNormal;
  capture_armed = 0;
}

void stop_running() { running = 0; }
int is_running() { return running; }

std::int32_t get_pointer_position() {
  if (input_state == kInputMouse) return pointer_position;
  if (input_state == kInputTouch) {
    std::int16_t x = 0, y = 0;
    kit_touch_state(&x, &y);
    return (static_cast<std::int32_t>(y) << 16) + x;
  }
  return 0;
}

void beep_once() {
  if (beep_flag) return;
  host::beep();
  beep_flag = 1;
}

void set_idle_work(const ButtonDef* table, bool (*has_work)()) {
  IdleWork* free_slot = nullptr;
  for (IdleWork& w : idle_work) {
    if (w.table == table) {
      w.has_work = has_work;
      if (!has_work) w.table = nullptr;
      return;
    }
    if (!w.table && !free_slot) free_slot = &w;
  }
  if (has_work && free_slot) *free_slot = {table, has_work};
}

bool idle_work_pending() {
  if (kit_wait_step_busy()) return true;
  for (const IdleWork& w : idle_work)
    if (w.table && w.table == current_buttons && w.has_work()) return true;
  return false;
}

ButtonDef* current_button_table() { return current_buttons; }
int current_input_state() { return input_state; }
int current_repeat_mode() { return repeat_mode; }
int window_is_active() { return window_active; }

void note_new_screen() { new_screen = true; }
int input_settled() { return !settling && !guarding && !new_screen && current_buttons == settled_table; }

int ir_hard_key(int code) { return code >= 0 && code <= 31 ? kIrMap[code] : -1; }

void input_tick() { ++tick_count; }

void input_on_deactivate() {
  if (input_state != kInputIdle) {
    if (input_state == kInputMouse) host::capture_mouse(false);
    release_held();
  }
  window_active = 0;
}

void input_on_activate(bool by_click) {
  if (by_click) swallow_click = 1;
  window_active = 1;
}

void input_key_down(int vk, bool key_repeat, bool ctrl) {
  if (vk == host::kVkCapital && !key_repeat) note_caps_lock_press();
  if (input_state != kInputIdle) return;
  if (repeat_mode == kRepeatLive) {
    if (const std::uint16_t code = live_code(vk)) press_live_key(code);
    return;
  }
  const std::uint16_t binding = normal_binding(vk, ctrl, false);
  if (!binding) return;
  if (ButtonDef* row = find_row_by_key(current_buttons, binding)) pending_event = row->code;
}

void input_key_up(int vk) {
  if (input_state != kInputKey) return;
  ButtonDef* row = held_row();
  if (!row) return;
  const std::uint16_t binding = repeat_mode == kRepeatLive ? live_code(vk) : normal_binding(vk, false, true);
  if (binding && binding == row->key) release_held();
}

void input_char(int ch) {
  if (repeat_mode == kRepeatTyping && input_state == kInputIdle && ch >= 32 && ch <= 126)
    pending_event = static_cast<std::int16_t>(ch);
}

void input_sys_key_down(int vk, bool alt) {
  if (input_state != kInputIdle) return;
  if (alt) {
    if (repeat_mode == kRepeatTyping && (vk == 'K' || vk == 'L' || vk == 'S')) {
      if (ButtonDef* row = find_row_by_key(current_buttons, static_cast<std::uint16_t>(0x100 + vk)))
        pending_event = row->code;
    }
    return;
  }
  if (vk == host::kVkF10 && repeat_mode == kRepeatLive) press_live_key(kLiveF10);
}

void input_sys_key_up(int vk, bool alt) {
  if (alt || vk != host::kVkF10 || repeat_mode != kRepeatLive || input_state != kInputKey) return;
  ButtonDef* row = held_row();
  if (row && row->key == kLiveF10) release_held();
}

void input_button_down(int client_x, int client_y) {
  if (swallow_click) {
    swallow_click = 0;
    return;
  }
  if (input_state != kInputIdle) return;
  int x = client_x;
  int y = client_y;
  if (!full_screen) {
    const host::Rect client = host::client_rect();
    if (client.width() > 0 && client.height() > 0) {
      x = x * 640 / client.width();
      y = y * 480 / client.height();
    }
  }
  x = x / scale_x;
  y = static_cast<int>(y / scale_y);
  ButtonDef* row = find_row_at(current_buttons, x, y);
  if (!row) return;
  hold(row, kInputMouse);
  draw_button_pressed(row);
  pending_event = letter_case(row->code);
  host::capture_mouse(true);
  pointer_position = (static_cast<std::int32_t>(y) << 16) + x;
}

void input_mouse_move(int client_x, int client_y) {
  if (input_state != kInputMouse) return;
  const int x = client_x / scale_x;
  const int y = static_cast<int>(client_y / scale_y);
  pointer_position = (static_cast<std::int32_t>(y) << 16) + x;
}

void input_button_up() {
  if (input_state != kInputMouse) return;
  host::capture_mouse(false);
  if (ButtonDef* row = held_row_on_screen()) draw_button_normal(row);
  release_held();
  pointer_position = 0;
}

void input_capture_lost() { input_button_up(); }
