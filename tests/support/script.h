// Scripted input for screen tests. A script is a list of steps that the headless
// window plays from inside the program's own input loop: each time the program
// looks for input, the next step acts if it can (its row is on the current table,
// its wait is over). The screen under test runs unchanged.
//
//   InputScript s;
//   s.wait_background("set_bkgd").type("AB").click(0);
//   keyboard_entry_plain("Name", text, 10, 0);
//   EXPECT_SCRIPT_DONE(s);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/buttons.h"

namespace q7sim {
class TouchScreenPeer;
class IrRemotePeer;
}  // namespace q7sim

namespace q7test {

class InputScript {
 public:
  InputScript();
  ~InputScript();
  InputScript(const InputScript&) = delete;
  InputScript& operator=(const InputScript&) = delete;

  // Presses the row with this event code: with the mouse at its centre when it can
  // be touched, else by its key binding. The press lasts until release().
  InputScript& press(int code);
  // A press of the row with this code followed by its release.
  InputScript& click(int code);
  // Mouse press and release at a logical point.
  InputScript& press_point(int x, int y);
  InputScript& release();
  // Keeps what is held for this long (virtual milliseconds).
  InputScript& hold_ms(int ms);
  InputScript& wait_ms(int ms);
  // A key press (and release) by virtual-key code; system keys with alt.
  InputScript& key(int vk, bool ctrl = false);
  InputScript& key_down(int vk);
  InputScript& key_up(int vk);
  InputScript& sys_key(int vk, bool alt);
  // The instrument's own input devices. A front-panel key goes down and up on the
  // simulated panel (host.ini [dio] backend = sim) by hard-key id; a touch and a
  // remote key go through the peers the test attached to their COM ports (see
  // use_touch, use_remote). Each press waits, as press() does, until the program
  // is idle on a screen that takes input.
  InputScript& panel_press(int hard_key);
  InputScript& panel_release(int hard_key);
  InputScript& touch_press(int x, int y);
  InputScript& touch_lift();
  // A touch at a raw controller point, whatever the calibration.
  InputScript& touch_press_raw(int x, int y);
  InputScript& remote_press(int code);
  InputScript& remote_release();
  InputScript& use_touch(q7sim::TouchScreenPeer* peer) {
    touch_ = peer;
    return *this;
  }
  InputScript& use_remote(q7sim::IrRemotePeer* peer) {
    remote_ = peer;
    return *this;
  }
  // Characters as typed on the keyboard.
  InputScript& type(const std::string& text);
  // Waits until this table is the one the program waits on, its screen having
  // dropped the input that came before it.
  InputScript& wait_table(const ButtonDef* table);
  // Waits until a row with this label is on the current table.
  InputScript& wait_label(const std::string& label);
  // Waits until this background is loaded.
  InputScript& wait_background(const std::string& name);
  // Waits until the program is idle on a table that has a row with this code.
  InputScript& wait_code(int code);
  // Answers the next message box with 1 OK, 2 Cancel or 4 Retry.
  InputScript& answer_message(int result);
  // Waits until the test's condition holds (something the program reported).
  InputScript& wait_until(std::string what, std::function<bool()> ready);
  // Runs a function of the test at this point of the script.
  InputScript& then(std::function<void()> action);
  // Closes the window (the program unwinds through its EXIT buttons).
  InputScript& close_window();

  // Every step happened (a step that timed out does not count).
  bool finished() const { return next_ == steps_.size() && failure_.empty(); }
  // A step that waited too long (60 s of virtual time) ends the script: the window
  // is closed so that the screen under test returns, and this says why.
  const std::string& failure() const { return failure_; }
  // Where the script stands: all done, the step that never happened, or the step
  // it was at when the screen under test returned, with the last step done.
  std::string progress() const;

 private:
  struct Step {
    std::string what;
    std::function<bool()> run;  // true when done
  };
  static void on_poll(void* self);
  void poll();
  InputScript& add(std::string what, std::function<bool()> run);
  std::string describe(std::size_t step) const;

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::size_t stopped_at_ = 0;  // the step that timed out
  std::uint32_t step_started_ = 0;
  bool step_timing_ = false;
  std::string failure_;
  q7sim::TouchScreenPeer* touch_ = nullptr;
  q7sim::IrRemotePeer* remote_ = nullptr;
  int held_kind_ = 0;  // 0 none, 1 mouse, 2 key
  int held_vk_ = 0;
  int listener_ = 0;
  int boxes_shown_ = 0;     // message boxes the program has shown
  int boxes_answered_ = 0;  // message boxes the script has waited for
};

// For EXPECT_SCRIPT_DONE: passes when every step happened, else fails with the
// script's progress().
testing::AssertionResult script_done(const char* expression, const InputScript& script);

}  // namespace q7test

// Expects every step of the script to have happened; a failure says which step it
// stopped at and why. More text can be streamed in, as with EXPECT_TRUE.
#define EXPECT_SCRIPT_DONE(script) EXPECT_PRED_FORMAT1(::q7test::script_done, script)
