/*
 * Hands each window message to the input, display, touch or stopwatch code that deals with it,
 * passing on just the fields that handler needs. It keeps no state of its own.
 */
#include "app/window_proc.h"

#include "devices/touch_remote.h"
#include "kit/display.h"
#include "kit/input.h"
#include "kit/kit_services.h"

void main_window_proc(const host::Message& m) {
  switch (m.type) {
    // Closing only starts the destruction; on_destroy is left to the Destroy message.
    case host::MsgType::Close: host::destroy_main_window(); break;
    case host::MsgType::Destroy: on_destroy(); break;
    case host::MsgType::Activate: on_activate(m.active, m.by_click); break;
    case host::MsgType::Paint: on_paint(); break;
    // The timers share one message type and are told apart by their id; an unknown id does
    // nothing.
    case host::MsgType::Timer:
      if (m.timer_id == kTimerTick) input_tick();
      else if (m.timer_id == kTimerTouch) poll_touch();
      else if (m.timer_id == kTimerStopwatch) kit_stopwatch_timer();
      break;
    case host::MsgType::KeyDown: input_key_down(m.vk, m.key_repeat, m.ctrl); break;
    case host::MsgType::KeyUp: input_key_up(m.vk); break;
    case host::MsgType::Char: input_char(m.ch); break;
    case host::MsgType::SysKeyDown: input_sys_key_down(m.vk, m.alt); break;
    case host::MsgType::SysKeyUp: input_sys_key_up(m.vk, m.alt); break;
    case host::MsgType::LButtonDown: input_button_down(m.x, m.y); break;
    case host::MsgType::MouseMove: input_mouse_move(m.x, m.y); break;
    case host::MsgType::LButtonUp: input_button_up(); break;
    case host::MsgType::CaptureLost: input_capture_lost(); break;
    // Other messages are dropped here without any effect.
    default: break;
  }
}
