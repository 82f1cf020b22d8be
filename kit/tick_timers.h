// Four millisecond timer slots shared by the programs, and short delays.
#pragma once

#include <cstdint>

enum TickTimerMode : std::uint16_t { kTimerOff = 0, kTimerPeriodic = 1, kTimerOneShot = 2 };

struct TickTimer {
  std::uint32_t start_ms = 0;
  std::uint32_t period_ms = 0;
  std::uint16_t mode = kTimerOff;
};

// Slots 1 to 4; other slot numbers are ignored.
void start_tick_timer(int slot, std::uint32_t period_ms, std::uint16_t mode);
// 1 when the slot's period has run out (a periodic slot then advances by one
// period, a one-shot slot switches off), else 0. A switched-off slot, a slot above
// 4 and every slot while the program stops read as expired, so timed waits end.
// A slot running when the 32-bit tick count wraps expires at the first poll after
// the wrap, even if early.
// Slot 3 also pumps the window messages once.
int tick_timer_expired(int slot);

// Waits n tenths of a millisecond, busy-waiting on the high-resolution counter.
void delay_100us(std::int16_t n);
