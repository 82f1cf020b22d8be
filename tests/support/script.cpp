/*
 * Plays a prepared list of operator actions into the program while the program runs its own input
 * loop. The builder methods only append steps; the headless window's poll hook then tries the
 * current step again and again until it reports success, and moves on by at most one step per
 * poll. Steps that press something first wait for an idle screen, then queue window messages or
 * drive the simulated panel, touch screen or remote. What a mouse or key press holds down is
 * remembered for the release step after it. A step that cannot succeed in 60 s ends the script
 * with a failure text and a Close message.
 */
#include "tests/support/script.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dio.h"
#include "platform/window.h"
#include "kit/input.h"
#include "tools/q7sim/input_peers.h"

namespace q7test {
namespace {

// The table ends at the row whose left is -1. The first row with the code wins, and the result is
// null when no row has it or no table is current.
ButtonDef* find_code(int code) {
  for (ButtonDef* row = current_button_table(); row && row->left != -1; ++row)
    if (row->code == code) return row;
  return nullptr;
}

host::Message mouse(host::MsgType type, int x, int y) {
  host::Message m {type};
  m.x = x;
  m.y = y;
  return m;
}

host::Message keymsg(host::MsgType type, int vk, bool ctrl = false, bool alt = false) {
  host::Message m {type};
  m.vk = vk;
  m.ctrl = ctrl;
  m.alt = alt;
  return m;
}

// The virtual key that produces a key binding of a row, or 0.
int vk_for_binding(std::uint16_t binding) {
  // Bindings from 0x100 to 0x1FF carry the virtual key in their low byte: 0x170 gives 0x70.
  if (binding >= 0x100 && binding < 0x200) return binding - 0x100;
  // Virtual keys of letters are the capitals' ASCII codes, so 'a' (97) becomes 65. Digits and the
  // blank are their own codes.
  if (binding >= 'a' && binding <= 'z') return binding - 32;
  if (binding == ' ' || (binding >= '0' && binding <= '9')) return binding;
  switch (binding) {
    case kLiveUp: return host::kVkUp;
    case kLiveDown: return host::kVkDown;
    case kLiveRight: return host::kVkRight;
    case kLiveLeft: return host::kVkLeft;
    case kLivePlus: return host::kVkAdd;
    case kLivePageUp: return host::kVkPrior;
    case kLivePageDown: return host::kVkNext;
    case kLiveInsert: return host::kVkInsert;
    case kLiveDelete: return host::kVkDelete;
    case kLiveEsc: return host::kVkEscape;
    case kLiveSpace: return host::kVkSpace;
    case kLiveHome: return host::kVkHome;
    case kLiveEnd: return host::kVkEnd;
    case kLiveF9: return host::kVkF9;
    case kLiveF1: return host::kVkF1;
    case kLiveF10: return host::kVkF10;
    default: return 0;
  }
}

// The operator acts on a screen once it is shown and waiting: input that comes
// while a new screen drops what came before would be dropped with it.
bool idle() { return current_input_state() == kInputIdle && input_settled(); }

}  // namespace

InputScript::InputScript() {
  // The hook and the listener both keep this object's address, so the script must outlive their
  // use; the destructor unhooks both.
  host::headless::set_poll_hook(&InputScript::on_poll, this);
  // Every message box announces itself on the debug output.
  listener_ = host::add_debug_listener([this](std::string_view m) {
    if (m.starts_with("message_box - ")) ++boxes_shown_;
  });
}

InputScript::~InputScript() {
  host::headless::set_poll_hook(nullptr, nullptr);
  host::remove_debug_listener(listener_);
}

void InputScript::on_poll(void* self) { static_cast<InputScript*>(self)->poll(); }

void InputScript::poll() {
  while (next_ < steps_.size()) {
    // The clock of a step starts when it is first tried, not when it was added, so every step has
    // its own 60 s.
    if (!step_timing_) {
      step_timing_ = true;
      step_started_ = host::tick_ms();
    }
    // A step that returns false must leave nothing half done, since it is run again from its start
    // on the next poll.
    if (!steps_[next_].run()) {
      // The step has just been tried once more, so one that succeeds late still counts. The limit
      // covers waiting steps too: a wait_ms far above 60000 fails here.
      if (host::tick_ms() - step_started_ > 60000 && failure_.empty()) {
        failure_ = describe(next_) + " never happened in 60 s";
        // The failing index is saved before next_ jumps to the end, which stops all further steps;
        // progress() needs it to name the step.
        stopped_at_ = next_;
        next_ = steps_.size();
        host::headless::push(host::Message {host::MsgType::Close});
      }
      return;
    }
    ++next_;
    step_timing_ = false;
    // A step that put input in the queue lets the program take it first.
    return;
  }
}

std::string InputScript::describe(std::size_t step) const {
  return "step " + std::to_string(step + 1) + " of " + std::to_string(steps_.size()) + " (" + steps_[step].what + ")";
}

std::string InputScript::progress() const {
  if (finished()) return "all " + std::to_string(steps_.size()) + " steps done";
  // Indexes count from 0 and describe() from 1: with next_ at 2 of 5 steps, the text names step 3
  // as missing and step 2 as last done.
  const std::size_t at = failure_.empty() ? next_ : stopped_at_;
  std::string out = failure_.empty() ? "the screen returned before " + describe(at) + " happened" : failure_;
  out += at == 0 ? "; no step was done" : "; last done: " + describe(at - 1);
  return out;
}

// The parameters are those googletest passes to a predicate formatter, the expression's text and
// then its value, so this fits EXPECT_PRED_FORMAT1.
testing::AssertionResult script_done(const char* expression, const InputScript& script) {
  if (script.finished()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "script " << expression << " did not finish: " << script.progress();
}

InputScript& InputScript::add(std::string what, std::function<bool()> run) {
  // Nothing runs yet. The closure is called later from the poll hook, so whatever it captures by
  // reference must still exist then.
  steps_.push_back({std::move(what), std::move(run)});
  return *this;
}

InputScript& InputScript::press(int code) {
  return add("press " + std::to_string(code), [this, code] {
    if (!idle()) return false;
    ButtonDef* row = find_code(code);
    if (!row) return false;
    // A row that is not off is pressed with the mouse at its middle: left 100 and right 140 give x
    // 120. A row that is off is reached through its key binding, and without a usable one the step
    // keeps waiting until it times out.
    if (row->state != kButtonOff) {
      held_kind_ = 1;
      host::headless::push(mouse(host::MsgType::LButtonDown, (row->left + row->right) / 2, (row->top + row->bottom) / 2));
      return true;
    }
    const int vk = vk_for_binding(row->key);
    if (!vk) return false;
    // held_kind_ tells release() what to undo: 1 is the mouse button, 2 the key in held_vk_, 0
    // nothing.
    held_kind_ = 2;
    held_vk_ = vk;
    // Windows reports F10 as a system key even without Alt, so its press and its release use the
    // SysKey messages.
    host::headless::push(keymsg(vk == host::kVkF10 ? host::MsgType::SysKeyDown : host::MsgType::KeyDown, vk));
    return true;
  });
}

InputScript& InputScript::release() {
  // This does not wait for idle(), because the program need not be idle while something is held.
  // With nothing held it sends no message and still succeeds.
  return add("release", [this] {
    if (held_kind_ == 1) host::headless::push(mouse(host::MsgType::LButtonUp, 0, 0));
    if (held_kind_ == 2)
      host::headless::push(keymsg(held_vk_ == host::kVkF10 ? host::MsgType::SysKeyUp : host::MsgType::KeyUp, held_vk_));
    held_kind_ = 0;
    return true;
  });
}

InputScript& InputScript::click(int code) { return press(code).release(); }

InputScript& InputScript::panel_press(int hard_key) {
  return add("panel press " + std::to_string(hard_key), [hard_key] {
    if (!idle()) return false;
    // The panel is driven directly and held_kind_ stays as it was, so only panel_release() with
    // the same key ends this press, not release().
    host::sim_panel().press(hard_key);
    return true;
  });
}

InputScript& InputScript::panel_release(int hard_key) {
  return add("panel release " + std::to_string(hard_key), [hard_key] {
    host::sim_panel().release(hard_key);
    return true;
  });
}

InputScript& InputScript::touch_press(int x, int y) {
  return add("touch " + std::to_string(x) + "," + std::to_string(y), [this, x, y] {
    if (!idle()) return false;
    // The time is read when the step runs, not when it is added. touch_ must be set by then, as
    // remote_ must for the remote steps.
    touch_->press(x, y, host::micros());
    return true;
  });
}

InputScript& InputScript::touch_press_raw(int x, int y) {
  return add("raw touch " + std::to_string(x) + "," + std::to_string(y), [this, x, y] {
    if (!idle()) return false;
    touch_->press_raw(x, y, host::micros());
    return true;
  });
}

InputScript& InputScript::wait_until(std::string what, std::function<bool()> ready) {
  // The condition is called on every poll until it is true, without a check for an idle screen, so
  // it must bear being called repeatedly.
  return add("wait until " + what, std::move(ready));
}

InputScript& InputScript::touch_lift() {
  return add("touch lift", [this] {
    touch_->lift(host::micros());
    return true;
  });
}

InputScript& InputScript::remote_press(int code) {
  return add("remote press " + std::to_string(code), [this, code] {
    if (!idle()) return false;
    remote_->press(code, host::micros());
    return true;
  });
}

InputScript& InputScript::remote_release() {
  return add("remote release", [this] {
    remote_->release(host::micros());
    return true;
  });
}

InputScript& InputScript::press_point(int x, int y) {
  return add("press at " + std::to_string(x) + "," + std::to_string(y), [this, x, y] {
    if (!idle() || !current_button_table()) return false;
    held_kind_ = 1;
    host::headless::push(mouse(host::MsgType::LButtonDown, x, y));
    return true;
  });
}

// Waiting leaves the held state alone, so what was pressed before stays down for this time.
InputScript& InputScript::hold_ms(int ms) { return wait_ms(ms); }

InputScript& InputScript::wait_ms(int ms) {
  // The step's closure is copied and its captured values are const, so the start and end times
  // live behind shared pointers. They are set on the first try, which makes the wait count from
  // the step's turn.
  auto until = std::make_shared<std::uint32_t>(0);
  auto started = std::make_shared<bool>(false);
  return add("wait " + std::to_string(ms) + " ms", [=] {
    if (!*started) {
      *started = true;
      *until = host::tick_ms() + static_cast<std::uint32_t>(ms);
    }
    // The signed difference survives the tick counter's wrap: at 0xFFFFFFF0 with an end of 0x10 it
    // is -32, so the wait goes on.
    return static_cast<std::int32_t>(host::tick_ms() - *until) >= 0;
  });
}

InputScript& InputScript::key(int vk, bool ctrl) {
  return add("key " + std::to_string(vk), [vk, ctrl] {
    if (!idle() || !current_button_table()) return false;
    // Down and up are queued in one step, so nothing is left held and no release() is needed.
    host::headless::push(keymsg(host::MsgType::KeyDown, vk, ctrl));
    host::headless::push(keymsg(host::MsgType::KeyUp, vk, ctrl));
    return true;
  });
}

InputScript& InputScript::key_down(int vk) {
  return add("key down " + std::to_string(vk), [this, vk] {
    if (!idle() || !current_button_table()) return false;
    held_kind_ = 2;
    held_vk_ = vk;
    host::headless::push(keymsg(host::MsgType::KeyDown, vk));
    return true;
  });
}

InputScript& InputScript::key_up(int vk) {
  return add("key up " + std::to_string(vk), [this, vk] {
    host::headless::push(keymsg(host::MsgType::KeyUp, vk));
    // Clearing the held state keeps a later release() from sending a second key-up.
    held_kind_ = 0;
    return true;
  });
}

InputScript& InputScript::sys_key(int vk, bool alt) {
  return add("system key " + std::to_string(vk), [vk, alt] {
    if (!idle() || !current_button_table()) return false;
    host::headless::push(keymsg(host::MsgType::SysKeyDown, vk, false, alt));
    host::headless::push(keymsg(host::MsgType::SysKeyUp, vk, false, alt));
    return true;
  });
}

InputScript& InputScript::type(const std::string& text) {
  // Each character is a step of its own, so the program polls between them; an empty text adds no
  // step.
  for (char c : text) {
    add(std::string("type ") + c, [c] {
      if (!idle() || !current_button_table()) return false;
      host::Message m {host::MsgType::Char};
      // Through unsigned char a byte such as 0xE9 arrives as 233 and not as a negative number.
      m.ch = static_cast<unsigned char>(c);
      host::headless::push(m);
      return true;
    });
  }
  return *this;
}

InputScript& InputScript::wait_table(const ButtonDef* table) {
  // Tables are compared by address, so an equal copy of the table does not match.
  return add("wait for a table", [table] { return current_button_table() == table && input_settled(); });
}

InputScript& InputScript::wait_label(const std::string& label) {
  return add("wait for " + label, [label] {
    // The label must match in full, and rows without one are skipped. The screen need not be idle,
    // unlike in wait_code().
    for (ButtonDef* row = current_button_table(); row && row->left != -1; ++row)
      if (row->label && label == row->label) return true;
    return false;
  });
}

InputScript& InputScript::wait_background(const std::string& name) {
  return add("wait for background " + name, [name] { return current_background_name() == name; });
}

InputScript& InputScript::wait_code(int code) {
  return add("wait for code " + std::to_string(code), [code] { return idle() && find_code(code) != nullptr; });
}

InputScript& InputScript::answer_message(int result) {
  add("wait for a message box", [this] {
    // Each answer uses up one announced box: with one shown and one answered this waits for the
    // next announcement, so a box already dealt with is not taken for a new one.
    if (boxes_shown_ <= boxes_answered_) return false;
    ++boxes_answered_;
    return true;
  });
  // The box must have a row labelled "OK" even when `result` is the code of another button.
  wait_label("OK");
  return click(result);
}

InputScript& InputScript::then(std::function<void()> action) {
  return add("test action", [action] {
    // The action runs inside the poll hook, in the middle of the program's own input loop.
    action();
    return true;
  });
}

InputScript& InputScript::close_window() {
  return add("close the window", [] {
    host::headless::push(host::Message {host::MsgType::Close});
    return true;
  });
}

}  // namespace q7test
