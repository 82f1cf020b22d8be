// The input dispatcher: turns touch, mouse, keyboard, IR remote and front keypad
// input into button events on the current table.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

// Event codes: the row's code on press, its negative on release, code + 0x1000 on
// auto-repeat, characters 32..126 in typing mode; a value with bit 15 set when
// nothing happened.
inline constexpr std::int16_t kNoEvent = -1;
inline constexpr std::int16_t kRepeatFlag = 0x1000;

// Repeat modes.
inline constexpr int kRepeatTyping = 0;
inline constexpr int kRepeatNormal = 1;
inline constexpr int kRepeatLive = 2;

// Input states.
enum InputState { kInputIdle = 0, kInputKey = 1, kInputMouse = 2, kInputRemote = 3, kInputKeypad = 4, kInputTouch = 5 };

// Live-mode bit codes of the keys.
inline constexpr std::uint16_t kLiveUp = 1, kLiveDown = 2, kLiveRight = 4, kLiveLeft = 8, kLivePlus = 16,
                               kLivePageUp = 32, kLivePageDown = 64, kLiveInsert = 128, kLiveDelete = 256,
                               kLiveEsc = 512, kLiveSpace = 1024, kLiveHome = 2048, kLiveEnd = 4096,
                               kLiveF9 = 8192, kLiveF10 = 0x4000, kLiveF1 = 0x8000;

void poll_input(int flag);
std::int16_t wait_button(ButtonDef* table);
void wait_release(ButtonDef* table);
void drain_input(ButtonDef* table);
std::int16_t wait_button_norepeat(ButtonDef* table);
void wait_release_norepeat(ButtonDef* table);
void set_live_input();
void set_normal_input();
void stop_running();
int is_running();
std::int32_t get_pointer_position();
void beep_once();

// Work that a screen advances one short step each time wait_button on its table
// reports that nothing happened (a backup's build and copy, a restore's unpacking
// and copying), or a pass that polls the window from its own loop (a reindex).
// While `has_work` says some is left, the dispatcher does not pause between its
// polls of that table (nor in poll_input(0)), so the work goes at its own pace
// instead of at the pace of input; a quiet screen still waits for input. The
// same holds on every table while the wait step (the print queue) is busy. One
// entry per table; null removes it.
void set_idle_work(const ButtonDef* table, bool (*has_work)());
// Background work left on the current table or in the wait step.
bool idle_work_pending();
// (drain_input's passes look only for input already there: they pause the
// dispatcher's 1 ms and never wait for more, so a new screen takes its input,
// and a screen its background work, without waiting for an event first.)

// A screen's idle work for as long as the screen runs.
class ScreenIdleWork {
 public:
  ScreenIdleWork(const ButtonDef* table, bool (*has_work)()) : table_(table) { set_idle_work(table, has_work); }
  ~ScreenIdleWork() { set_idle_work(table_, nullptr); }
  ScreenIdleWork(const ScreenIdleWork&) = delete;
  ScreenIdleWork& operator=(const ScreenIdleWork&) = delete;

 private:
  const ButtonDef* table_;
};

// The dispatcher's state, for the screen kit (pressed looks) and the window layer.
ButtonDef* current_button_table();
int current_input_state();
int current_repeat_mode();

// A new screen was drawn (its background loaded or its whole table drawn: a panel
// such as the message box counts as a screen). Its first wait_button, like the
// first wait on another table, drops the input that came before and waits for the
// release of a press begun on the screen before; a press that follows the last
// event within a double tap's time is dropped too, so that a double tap acts once.
void note_new_screen();
// 1 once the current table's screen takes presses as its own.
int input_settled();

// Window activation, as the dispatcher sees it: losing the window releases a held
// button; an activating click is not a press.
void input_on_deactivate();
void input_on_activate(bool by_click);
int window_is_active();

// Window messages, as the dispatcher handles them.
void input_key_down(int vk, bool key_repeat, bool ctrl);
void input_key_up(int vk);
void input_char(int ch);
void input_sys_key_down(int vk, bool alt);
void input_sys_key_up(int vk, bool alt);
void input_button_down(int client_x, int client_y);
void input_mouse_move(int client_x, int client_y);
void input_button_up();
void input_capture_lost();
// Timer 101.
void input_tick();

// The IR remote's key codes 0..31 to hard-key ids (-1: none).
int ir_hard_key(int code);
