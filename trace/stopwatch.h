// The program's one stopwatch: whole seconds counted up from 0 or down to 0 (up to
// 99:59), ten alarms that beep at given seconds, and the mm:ss display that the
// step screens redraw on every pass of their loops. Screens drive it through the
// table of operations in the record; timer 107 keeps it counting while a screen is
// busy elsewhere.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kStopwatchLimit = 5999;  // 99:59
inline constexpr int kStopwatchAlarms = 10;

struct StopwatchAlarm {
  std::int16_t second = -1;  // -1: none
  std::uint8_t beeps = 0;    // 1, 2, 3 or 5
  std::uint8_t fired = 0;
};

// The operations, in the order the screens know them.
struct StopwatchOps {
  void (*show)();
  void (*hide)();
  void (*start)();
  void (*stop)();
  void (*count_up)();
  void (*count_down)();
  void (*update)();                                   // advance, and redraw what changed
  void (*set_alarm)(int index, int second, int kind);  // kind 0, 1, 2: 1, 2, 3 beeps; other: 5
  void (*clear_alarm)(int index);
  void (*set_value)(int seconds);                     // clamped to 0..5999
  void (*set_offset)(int x);                          // shifts the display; full redraw
};

// Digit indices: seconds units, seconds tens, minutes units, minutes tens.
enum StopwatchDigit { kSecondsUnits = 0, kSecondsTens = 1, kMinutesUnits = 2, kMinutesTens = 3 };

struct Stopwatch {
  std::int16_t seconds = 0;  // 0..5999
  std::array<std::uint8_t, 4> digits {};
  std::array<std::uint8_t, 4> changed {};  // redraw this digit
  std::uint8_t running = 0;
  std::uint8_t counting_up = 1;
  std::uint8_t full_redraw = 0;  // the caption and every digit
  std::uint8_t visible = 0;
  std::array<StopwatchAlarm, kStopwatchAlarms> alarms {};
  std::uint8_t digit_offset = 0;  // logical pixels
  StopwatchOps ops {};
};

// Advances the count, then returns the stopwatch.
Stopwatch& get_stopwatch();
// Stopped, hidden, at 0, counting up, no alarms, offset 0; the digit bitmap is
// cleared and holds the colon.
void reset_stopwatch();
// Hands the screen kit the stopwatch's reset (around service programs) and its
// timer-107 handler.
void install_stopwatch();

// The display's redraw rectangle in device pixels (right and bottom exclusive)
// for the digits whose change flags are set, counted from the units digit.
struct StopwatchArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
StopwatchArea stopwatch_redraw_area(const Stopwatch& sw);
