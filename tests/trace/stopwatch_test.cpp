// The stopwatch: counting both ways with its limits, the alarms and their beeps,
// set value and its clamp, and the mm:ss display in the digit bitmap.
#include "trace/stopwatch.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/clock.h"
#include "platform/window.h"
#include "kit/display.h"
#include "tests/support/screen.h"

namespace {

// Drives the stopwatch through its table of operations on a clock that the tests move by hand,
// then reads back its seconds, digits, beeps and redraw area. Moving the clock counts nothing by
// itself: the count catches up when the screen's update, a call to get_stopwatch or the window
// timer looks at it. Each test starts from a reset stopwatch.
struct StopwatchTest : q7test::ScreenTest {
  Stopwatch* sw = nullptr;
  void SetUp() override {
    q7test::ScreenTest::SetUp();
    reset_stopwatch();
    sw = &get_stopwatch();
  }
  // One second and a millisecond, then the screen's pass.
  void second() {
    host::advance_clock_ms(1001);
    sw->ops.update();
  }
  int beeps() const { return host::headless::beep_count(); }
  std::array<int, 4> digits() const {
    return {sw->digits[kMinutesTens], sw->digits[kMinutesUnits], sw->digits[kSecondsTens], sw->digits[kSecondsUnits]};
  }
};

// 5998 is 99:58, one second short of the largest display. The count then rests on the alarm's own
// second for five more passes, and the alarm must not sound again.
TEST_F(StopwatchTest, CountingUpFrom5998StopsAt9959AndItsAlarmSoundsOnce) {
  sw->ops.set_alarm(0, 5999, 0);
  sw->ops.set_value(5998);
  sw->ops.start();
  const int before = beeps();
  second();
  EXPECT_EQ(sw->seconds, 5999);
  EXPECT_EQ(digits(), (std::array<int, 4> {9, 9, 5, 9}));
  EXPECT_EQ(beeps() - before, 1);
  for (int i = 0; i < 5; ++i) second();
  EXPECT_EQ(sw->seconds, 5999);
  EXPECT_EQ(digits(), (std::array<int, 4> {9, 9, 5, 9}));
  EXPECT_EQ(beeps() - before, 1);
}

TEST_F(StopwatchTest, CountingDownReachesZeroAndStaysThere) {
  sw->ops.set_value(61);
  EXPECT_EQ(digits(), (std::array<int, 4> {0, 1, 0, 1}));
  sw->ops.count_down();
  sw->ops.start();
  second();
  second();
  EXPECT_EQ(sw->seconds, 59);
  EXPECT_EQ(digits(), (std::array<int, 4> {0, 0, 5, 9}));
  // Only 59 seconds are left, so the last eleven passes find the count already at zero.
  for (int i = 0; i < 70; ++i) second();
  EXPECT_EQ(sw->seconds, 0);
  EXPECT_EQ(digits(), (std::array<int, 4> {0, 0, 0, 0}));
}

TEST_F(StopwatchTest, AlarmKindsBeepOnConsecutiveSeconds) {
  struct Case {
    int kind;
    std::array<int, 5> beeps_at_9_to_13;  // beeps sounded in each of seconds 9..13
  } cases[] = {
      {0, {0, 1, 0, 0, 0}},
      {1, {0, 1, 1, 0, 0}},  // two beeps
      {2, {0, 1, 1, 1, 0}},  // three beeps on 10, 11 and 12
      {7, {0, 1, 1, 1, 1}},  // any other kind: five
  };
  for (const Case& c : cases) {
    // Clears the count and the alarm of the case before. The pointer taken in SetUp is used on, so
    // the reset has to keep the same object.
    reset_stopwatch();
    sw->ops.set_alarm(3, 10, c.kind);
    sw->ops.start();
    // Eight passes bring the count to 8, so pass i of the next loop lands on second 9 + i.
    for (int s = 1; s < 9; ++s) second();
    for (int i = 0; i < 5; ++i) {
      // The beep count is a running total, so each second is judged by the difference.
      const int before = beeps();
      second();
      EXPECT_EQ(beeps() - before, c.beeps_at_9_to_13[static_cast<std::size_t>(i)]) << "kind " << c.kind << " second " << sw->seconds;
    }
  }
}

TEST_F(StopwatchTest, AlarmOutsideItsRangeChangesNothing) {
  sw->ops.set_alarm(10, 5, 0);
  sw->ops.set_alarm(0, 6000, 0);
  sw->ops.set_alarm(-1, 5, 0);
  // A second of -1 marks an unused alarm. Slots 10 and -1 and second 6000 are all refused, while
  // slot 9 is accepted below.
  for (const StopwatchAlarm& a : sw->alarms) EXPECT_EQ(a.second, -1);
  sw->ops.set_alarm(9, 2, 0);
  sw->ops.clear_alarm(9);
  sw->ops.start();
  const int before = beeps();
  // Four seconds carry the count past second 2, where the cleared alarm would have sounded.
  for (int i = 0; i < 4; ++i) second();
  EXPECT_EQ(beeps(), before);
}

TEST_F(StopwatchTest, SetValueIsClampedToTheDisplay) {
  struct Case {
    int value, seconds;
    std::array<int, 4> digits;
  } cases[] = {
      {61, 61, {0, 1, 0, 1}}, {6000, 5999, {9, 9, 5, 9}}, {32000, 5999, {9, 9, 5, 9}},
      {-5, 0, {0, 0, 0, 0}},  {599, 599, {0, 9, 5, 9}},   {600, 600, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    sw->ops.set_value(c.value);
    EXPECT_EQ(sw->seconds, c.seconds) << c.value;
    EXPECT_EQ(digits(), c.digits) << c.value;
  }
  // From a clamped start the count goes on from the display's value.
  sw->ops.set_value(6000);
  sw->ops.count_down();
  sw->ops.start();
  second();
  EXPECT_EQ(sw->seconds, 5998);
  EXPECT_EQ(digits(), (std::array<int, 4> {9, 9, 5, 8}));
}

TEST_F(StopwatchTest, StoppedNothingChangesAndTheTimerKeepsItCounting) {
  sw->ops.set_value(12);
  for (int i = 0; i < 5; ++i) second();
  EXPECT_EQ(sw->seconds, 12);
  sw->ops.start();
  // One look after 3.5 seconds adds all three whole seconds at once: 12 + 3 = 15.
  host::advance_clock_ms(3500);
  get_stopwatch();  // as timer 107 does
  EXPECT_EQ(sw->seconds, 15);
  sw->ops.stop();
  host::advance_clock_ms(5000);
  get_stopwatch();
  EXPECT_EQ(sw->seconds, 15);
}

// A screen busy elsewhere does not look at the stopwatch; the window's 250 ms
// timer, dispatched by the message pump, keeps it counting.
TEST_F(StopwatchTest, TheWindowTimerAdvancesTheCount) {
  sw->ops.start();
  host::advance_clock_ms(2100);
  EXPECT_EQ(sw->seconds, 0) << "nothing has advanced it yet";
  int stopwatch_timers = 0;
  host::Message m;
  while (host::peek_message(m)) {
    stopwatch_timers += m.type == host::MsgType::Timer && m.timer_id == kTimerStopwatch;
    host::dispatch_message(m);
  }
  // 2100 ms span eight periods of 250 ms, yet a single timer message is waiting; the count still
  // reaches 2 because it follows the clock and not the number of messages.
  EXPECT_EQ(stopwatch_timers, 1);
  EXPECT_EQ(sw->seconds, 2);
}

TEST_F(StopwatchTest, DisplayDrawsOnlyWhileVisibleAndOnlyWhatChanged) {
  const host::Colour grey = host::rgb(button_colours.text_grey, button_colours.text_grey, button_colours.text_grey);
  auto digit_pixels = [&](int left, int right) {
    int n = 0;
    for (int y = 209; y <= 240; ++y)
      for (int x = left; x <= right; ++x) n += pixel(x, y) == grey;
    return n;
  };
  sw->ops.set_offset(0);
  sw->ops.update();
  EXPECT_EQ(digit_pixels(204, 307), 0) << "hidden";
  sw->ops.show();
  sw->ops.update();
  EXPECT_GT(digit_pixels(204, 228), 0) << "every digit after a full redraw";
  EXPECT_GT(digit_pixels(285, 307), 0);
  save_screen("stopwatch_00_00");

  sw->ops.set_value(9);
  sw->ops.update();
  sw->ops.start();
  second();  // 00:10: the units and the tens changed
  EXPECT_EQ(sw->seconds, 10);
  // The update inside second() has drawn the changed digits and cleared their marks, which leaves
  // an area of no width.
  const StopwatchArea none = stopwatch_redraw_area(*sw);
  EXPECT_EQ(none.left, none.right) << "drawn and done";
  // The marks run from the seconds' units leftwards, so this is a carry into the tens. The area
  // grows by one 24-pixel digit, from 285 to 261, and its right edge 308 lies one past the last
  // digit pixel.
  sw->changed = {1, 1, 0, 0};
  const StopwatchArea two = stopwatch_redraw_area(*sw);
  EXPECT_EQ(two.left, 285 - 24);
  EXPECT_EQ(two.right, 308);
  EXPECT_EQ(two.top, 209);
  sw->changed = {1, 0, 1, 1};  // a change that did not come from the units ends there
  EXPECT_EQ(stopwatch_redraw_area(*sw).left, 285);
  sw->ops.set_offset(16);
  // A new offset asks for every digit again: the left edge goes from 285 to 204 + 16 = 220,
  // although the marks set above reached only the units.
  const StopwatchArea shifted = stopwatch_redraw_area(*sw);
  EXPECT_EQ(shifted.left, 204 + 16);
  EXPECT_EQ(shifted.top, 209 - 8);
}

}  // namespace
