#include "kit/input.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/hardware_setup.h"
#include "kit/kit_services.h"
#include "kit/tick_timers.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

ButtonDef buttons[] = {
    {1, 100, 100, 199, 149, BUTTON_LABEL("SEVEN"), kKeyEnter, 7, 13},
    {1, 300, 100, 399, 149, BUTTON_LABEL("A"), 'a', 65, 5},
    {0, 0, 0, 0, 0, BUTTON_LABEL("hidden exit"), kKeyEsc, 21, 17},
    {1, 100, 300, 199, 349, BUTTON_LABEL("UP"), kLiveUp, 3, 3},
    BUTTON_TABLE_END,
};

ButtonDef live_buttons[] = {
    {1, 100, 100, 199, 149, BUTTON_LABEL("UP"), kLiveUp, 3, 3},
    {1, 300, 100, 399, 149, BUTTON_LABEL("CAPTURE"), kLiveSpace, 0, 13},
    {1, 450, 100, 549, 149, BUTTON_LABEL("EXIT"), kLiveEsc, 1, 17},
    BUTTON_TABLE_END,
};

ButtonDef no_capture_buttons[] = {
    {1, 100, 100, 199, 149, BUTTON_LABEL("CAPTURE ^x"), 0x20, 0, 13},
    BUTTON_TABLE_END,
};

// Another screen with a row where SEVEN is on the first.
ButtonDef next_screen_buttons[] = {
    {1, 100, 100, 199, 149, BUTTON_LABEL("SEVENTY"), kKeyEnter, 170, 13},
    {0, 0, 0, 0, 0, BUTTON_LABEL("hidden exit"), kKeyEsc, 21, 17},
    BUTTON_TABLE_END,
};

struct Event {
  std::int16_t code;
  std::uint32_t at_ms;
};

// Collects every event of a table until `stop` (or a time limit) is seen.
std::vector<Event> collect(ButtonDef* table, std::int16_t stop, std::uint32_t limit_ms = 5000) {
  std::vector<Event> events;
  const std::uint32_t start = host::tick_ms();
  while (host::tick_ms() - start < limit_ms) {
    const std::int16_t r = wait_button(table);
    if (r == kNoEvent) continue;
    events.push_back({r, host::tick_ms()});
    if (r == stop) break;
  }
  return events;
}

using Dispatcher = q7test::ScreenTest;

TEST_F(Dispatcher, OneSecondMouseHoldGivesPressRepeatsAndRelease) {
  draw_buttons(buttons);
  q7test::InputScript script;
  script.press(7).hold_ms(1000).release();
  const auto events = collect(buttons, -7);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().code, 7);
  EXPECT_EQ(events.back().code, -7);
  std::vector<Event> repeats(events.begin() + 1, events.end() - 1);
  for (const Event& e : repeats) EXPECT_EQ(e.code, 7 + kRepeatFlag);
  EXPECT_GE(repeats.size(), 14u);
  EXPECT_LE(repeats.size(), 16u);
  const std::uint32_t first_delay = repeats.front().at_ms - events.front().at_ms;
  EXPECT_GE(first_delay, 400u);
  EXPECT_LE(first_delay, 440u);
  for (std::size_t i = 1; i < repeats.size(); ++i) EXPECT_EQ(repeats[i].at_ms - repeats[i - 1].at_ms, 40u);
  EXPECT_SCRIPT_DONE(script);
}

// The auto-repeat clock counts only while a button is held, and the touch timer
// reads only a serial touch screen: otherwise neither needs to wake the program
// between passes.
TEST_F(Dispatcher, OnlyTimersThatCanChangeSomethingWakeTheProgram) {
  draw_buttons(buttons);
  const std::uint8_t touch_type = setup->touch_type;
  setup->touch_type = 2;
  q7test::InputScript script;
  script.wait_ms(100).press(7).hold_ms(200).release().wait_ms(100);
  wait_button(buttons);
  EXPECT_FALSE(host::timer_wakes(kTimerTick));
  EXPECT_FALSE(host::timer_wakes(kTimerTouch));
  std::int16_t r = kNoEvent;
  while (r != 7 && is_running()) r = wait_button(buttons);
  wait_button(buttons);
  EXPECT_TRUE(host::timer_wakes(kTimerTick)) << "held";
  while (r != -7 && is_running()) r = wait_button(buttons);
  wait_button(buttons);
  EXPECT_FALSE(host::timer_wakes(kTimerTick)) << "released";
  for (const std::uint8_t type : {0, 1, 5}) {
    setup->touch_type = type;
    wait_button(buttons);
    EXPECT_TRUE(host::timer_wakes(kTimerTouch)) << "touch type " << int {type};
  }
  setup->touch_type = touch_type;
  while (!script.finished() && is_running()) wait_button(buttons);
  EXPECT_SCRIPT_DONE(script);
}

TEST_F(Dispatcher, EnterInNormalModeIsASinglePress) {
  q7test::InputScript script;
  script.key(host::kVkReturn).wait_ms(1000);
  const auto events = collect(buttons, -7, 1500);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 7);
}

TEST_F(Dispatcher, TypingModeReportsCharactersAsThemselves) {
  q7test::InputScript script;
  script.type("x7 ");
  std::vector<std::int16_t> got;
  while (got.size() < 3) {
    const std::int16_t r = wait_button_norepeat(buttons);
    if (r != kNoEvent) got.push_back(r);
  }
  EXPECT_EQ(got, (std::vector<std::int16_t> {'x', '7', ' '}));
}

TEST_F(Dispatcher, CharactersAreIgnoredOutsideTypingMode) {
  q7test::InputScript script;
  script.type("x").wait_ms(200);
  EXPECT_TRUE(collect(buttons, 0, 300).empty());
}

TEST_F(Dispatcher, LiveModeHoldsKeysByBitCode) {
  set_live_input();
  q7test::InputScript script;
  script.key_down(host::kVkUp).hold_ms(600).key_up(host::kVkUp);
  const auto events = collect(live_buttons, -3);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().code, 3);
  EXPECT_EQ(events[1].code, 3 + kRepeatFlag);
  EXPECT_EQ(events.back().code, -3);
}

TEST_F(Dispatcher, EscBoundToAHiddenRowIsStillFound) {
  q7test::InputScript script;
  script.key(host::kVkEscape);
  const auto events = collect(buttons, 21, 500);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 21);
}

TEST_F(Dispatcher, AfterTheWindowIsDestroyedEveryScreenLeavesThroughItsEscRow) {
  start_tick_timer(1, 100000, kTimerPeriodic);
  host::headless::push({host::MsgType::Close});
  poll_input(0);
  ASSERT_EQ(is_running(), 0);
  EXPECT_EQ(wait_button(buttons), 21);
  EXPECT_EQ(wait_button(buttons), 21);
  ButtonDef no_esc[] = {{1, 0, 0, 10, 10, BUTTON_LABEL("X"), 'x', 9, 0}, BUTTON_TABLE_END};
  EXPECT_EQ(wait_button(no_esc), 1);
  EXPECT_EQ(tick_timer_expired(1), 1);
}

struct CapsCase {
  int repeat_mode;
  bool caps_on;
  std::int16_t want;
};

class CapsLockRule : public q7test::ScreenTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(CapsLockRule, MouseLettersFollowCapsLockInEveryMode) {
  const CapsCase c = GetParam();
  bios_kbd_flags = c.caps_on ? kCapsLockFlag : 0;
  if (c.repeat_mode == kRepeatLive) set_live_input();
  q7test::InputScript script;
  script.press(65).release();
  std::int16_t got = kNoEvent;
  while (got == kNoEvent)
    got = c.repeat_mode == kRepeatTyping ? wait_button_norepeat(buttons) : wait_button(buttons);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Modes, CapsLockRule,
                         testing::Values(CapsCase {kRepeatTyping, false, 97}, CapsCase {kRepeatTyping, true, 65},
                                         CapsCase {kRepeatNormal, false, 97}, CapsCase {kRepeatNormal, true, 65},
                                         CapsCase {kRepeatLive, false, 97}, CapsCase {kRepeatLive, true, 65}));

TEST_F(Dispatcher, TheClickThatActivatesTheWindowIsNotAPress) {
  host::Message activate {host::MsgType::Activate};
  activate.active = true;
  activate.by_click = true;
  host::headless::push(activate);
  q7test::InputScript script;
  script.press(7).release().wait_ms(100).press(7).release();
  const auto events = collect(buttons, -7, 2000);
  // The first press went to the activation; the second is a real one.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 7);
  EXPECT_GE(events[0].at_ms, 100u);
}

TEST_F(Dispatcher, CaptureArmedInAnInactiveWindowBecomesTheCaptureRow) {
  set_live_input();
  host::Message deactivate {host::MsgType::Activate};
  deactivate.active = false;
  host::headless::push(deactivate);
  EXPECT_EQ(wait_button(live_buttons), 0);  // the row labelled exactly "CAPTURE"
  // A table without such a row leaves the event as it was.
  EXPECT_EQ(wait_button(no_capture_buttons), kNoEvent);
}

TEST_F(Dispatcher, LosingTheWindowReleasesTheHeldButton) {
  q7test::InputScript script;
  script.press(7).wait_ms(100).then([] {
    host::Message m {host::MsgType::Activate};
    m.active = false;
    host::headless::push(m);
  });
  const auto events = collect(buttons, -7, 2000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].code, -7);
  EXPECT_EQ(current_input_state(), kInputIdle);
}

// A script the screen left unfinished fails its check and says where it stopped.
TEST_F(Dispatcher, UnfinishedScriptSaysWhereItStopped) {
  q7test::InputScript untouched;
  untouched.press(7).release();
  EXPECT_NONFATAL_FAILURE(EXPECT_SCRIPT_DONE(untouched),
                          "the screen returned before step 1 of 2 (press 7) happened; no step was done");

  draw_buttons(buttons);
  q7test::InputScript part;
  part.press(7).release().wait_code(99);
  collect(buttons, -7);
  EXPECT_NONFATAL_FAILURE(EXPECT_SCRIPT_DONE(part),
                          "before step 3 of 3 (wait for code 99) happened; last done: step 2 of 3 (release)");
}

TEST_F(Dispatcher, DrainInputDropsPressesUntilThreeQuietPasses) {
  q7test::InputScript script;
  script.press(7).release();
  drain_input(buttons);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(current_input_state(), kInputIdle);
}

// A quick double tap leaves its second click queued while the first one's screen
// is replaced: the new screen, whether it has its own table or draws the same
// one again, drops it. A click after the screen waits acts as usual.
TEST_F(Dispatcher, InputThatCameBeforeANewScreenWaitedIsDropped) {
  struct Case {
    const char* how;
    ButtonDef* table;
    std::int16_t code;
  };
  for (const Case c :
       {Case {"another table", next_screen_buttons, 170}, Case {"the same table drawn again", buttons, 7}}) {
    SCOPED_TRACE(c.how);
    collect(buttons, 0, 50);  // the screen before, waiting
    load_background("set_bkgd");
    draw_buttons(c.table);
    host::Message m {host::MsgType::LButtonDown};
    m.x = 150;
    m.y = 125;
    host::headless::push(m);
    m.type = host::MsgType::LButtonUp;
    host::headless::push(m);
    EXPECT_TRUE(collect(c.table, 0, 500).empty());
    q7test::InputScript script;
    script.click(c.code);
    const auto events = collect(c.table, static_cast<std::int16_t>(-c.code), 1000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, c.code);
    EXPECT_SCRIPT_DONE(script);
  }
}

// A finger's double tap: the second tap comes when the next screen already waits.
// Until a double tap's time has passed since the first, a press there is dropped
// with its release; after it, a tap is the new screen's.
TEST_F(Dispatcher, ATapSoonAfterTheOneThatChangedTheScreenIsDropped) {
  for (int gap_ms : {100, 250, 380}) {
    SCOPED_TRACE(gap_ms);
    draw_buttons(buttons);
    q7test::InputScript first;
    first.click(7);
    ASSERT_EQ(collect(buttons, -7, 1000).size(), 2u);
    const std::uint32_t released_at = host::tick_ms();
    draw_buttons(next_screen_buttons);
    q7test::InputScript second;
    second.wait_ms(gap_ms)
        .then([] {
          host::Message m {host::MsgType::LButtonDown};
          m.x = 150;
          m.y = 125;
          host::headless::push(m);
          m.type = host::MsgType::LButtonUp;
          host::headless::push(m);
        })
        .click(170);
    const auto events = collect(next_screen_buttons, -170, 3000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 170);
    EXPECT_GE(events[0].at_ms - released_at, 400u) << "the scripted click waits for the screen to take it";
    EXPECT_SCRIPT_DONE(second);
  }
}

// The press that ended one screen is still held when the next one waits: it
// gives the new screen no press, repeat or release of its own.
TEST_F(Dispatcher, APressBegunOnTheScreenBeforeCountsOnlyOnceReleased) {
  draw_buttons(buttons);
  q7test::InputScript script;
  script.press(7);
  std::int16_t first = kNoEvent;
  while (first == kNoEvent) first = wait_button(buttons);
  ASSERT_EQ(first, 7);
  const std::uint32_t pressed_at = host::tick_ms();
  script.hold_ms(1000).release().wait_ms(100).click(170);
  draw_buttons(next_screen_buttons);
  const auto events = collect(next_screen_buttons, -170, 3000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 170);
  EXPECT_GE(events[0].at_ms - pressed_at, 1100u) << "after the old press was released";
  EXPECT_EQ(events[1].code, -170);
  EXPECT_SCRIPT_DONE(script);
}

bool work_left = false;
bool has_work() { return work_left; }
bool no_work() { return false; }

// One rule for every screen: while background work is left on the table being
// waited on (or in the wait step), a pass does not wait for input at all; a
// quiet screen, a live one too, waits until something may happen, as on a
// display (here the
// 10 ms touch timer at the latest). Three passes each: a timer falling due may
// cut one wait short, not all of them.
TEST_F(Dispatcher, BackgroundWorkNeverWaitsForInputAndAQuietScreenDoes) {
  constexpr std::uint64_t kNoWait = 3 * host::kVirtualYieldMicros;
  struct Case {
    const char* what;
    ButtonDef* registered;  // the table with idle work, or none
    bool (*step_busy)();    // the wait step's answer
    bool left;              // what the screen's work says
    bool live;              // capture armed
    std::uint64_t min_us, max_us;  // over the three passes
  } cases[] = {
      {"a quiet screen waits for input", nullptr, nullptr, false, false, 10'000, 300'000},
      {"work left on this screen's table", buttons, nullptr, true, false, kNoWait, kNoWait},
      {"the work is done", buttons, nullptr, false, false, 10'000, 300'000},
      {"work left on another screen's table", next_screen_buttons, nullptr, true, false, 10'000, 300'000},
      {"the wait step is busy", nullptr, has_work, true, false, kNoWait, kNoWait},
      {"the wait step is idle", nullptr, no_work, false, false, 10'000, 300'000},
      {"a live screen waits for its line's input", nullptr, nullptr, false, true, 10'000, 300'000},
      {"a live screen with background work", buttons, nullptr, true, true, kNoWait, kNoWait},
  };
  const KitServices saved = kit_services;
  draw_buttons(buttons);
  wait_button(buttons);  // the new screen settled
  host::headless::set_display_waits(true);
  for (const Case& c : cases) {
    work_left = c.left;
    if (c.registered) set_idle_work(c.registered, has_work);
    kit_services.wait_step_busy = c.step_busy;
    if (c.live) set_live_input();
    const std::uint64_t before = host::micros();
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(wait_button(buttons), kNoEvent) << c.what;
    const std::uint64_t waited = host::micros() - before;
    EXPECT_GE(waited, c.min_us) << c.what;
    EXPECT_LE(waited, c.max_us) << c.what;
    if (c.registered) set_idle_work(c.registered, nullptr);
    set_normal_input();
    kit_services = saved;
  }
  EXPECT_FALSE(idle_work_pending());
}

// Draining looks for input already there: three quiet passes of 1 ms each, not
// three waits for input (a new screen settles so, and a screen that starts its
// background work after a drain).
TEST_F(Dispatcher, DrainingDoesNotWaitForInput) {
  draw_buttons(buttons);
  wait_button(buttons);  // the new screen settled
  host::headless::set_display_waits(true);
  const std::uint64_t before = host::micros();
  drain_input(buttons);
  EXPECT_LE(host::micros() - before, 3'000u);
  const std::uint64_t quiet = host::micros();
  wait_button(buttons);
  EXPECT_GE(host::micros() - quiet, 1'001u) << "a quiet screen after it still waits";
}

TEST(IrRemote, CodesMapToHardKeys) {
  const int want[32] = {-2, 15, 7,  -1, -1, -1, 8,  12, 18, 16, 5,  1,  -1, -1, 6,  13,
                        -1, -1, 3,  -1, -1, 14, 4,  11, 13, 20, 17, 9,  10, 2,  19, -1};
  for (int code = 0; code < 32; ++code) EXPECT_EQ(ir_hard_key(code), want[code]) << code;
  EXPECT_EQ(ir_hard_key(32), -1);
}

TEST_F(Dispatcher, BeepOnceBeepsOnceUntilTheDispatcherIsIdle) {
  const int before = host::headless::beep_count();
  beep_once();
  beep_once();
  EXPECT_EQ(host::headless::beep_count(), before + 1);
  wait_button(buttons);  // an idle pass clears the flag
  beep_once();
  EXPECT_EQ(host::headless::beep_count(), before + 2);
}

}  // namespace
