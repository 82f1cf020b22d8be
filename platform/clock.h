// One source of time for the whole program: tick counts, sleeps, window timers and
// wall time. Tests install a virtual clock under which sleeping advances time at
// once, so timing rules are checked exactly and long waits cost nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace host {

// Milliseconds since start, wrapping at 2^32 like the system tick count.
std::uint32_t tick_ms();
// Microseconds since start, monotonic.
std::uint64_t micros();
// A high-resolution counter and its counts per second (microseconds here).
std::uint64_t perf_counter();
std::uint64_t perf_frequency();
// Waits until perf_counter() reaches `target`, busy-waiting as a short delay must.
void spin_until_counter(std::uint64_t target);

// Under the virtual clock, sleep_ms(0) advances time by this much.
inline constexpr std::uint64_t kVirtualYieldMicros = 100;
void sleep_ms(std::uint32_t ms);

// Seconds since the epoch.
std::time_t wall_time();

struct LocalTime {
  int year = 0;    // e.g. 2008
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 Sunday
};
LocalTime local_time();
LocalTime to_local_time(std::time_t t);

// The virtual clock. While installed, time moves only through sleep_ms,
// spin_until_counter and advance_clock. Installing it again restarts it.
void install_virtual_clock(std::uint64_t start_micros = 0, std::time_t wall_start = 1204725600);
void remove_virtual_clock();
bool virtual_clock_installed();
void advance_clock_us(std::uint64_t us);
inline void advance_clock_ms(std::uint32_t ms) { advance_clock_us(std::uint64_t{ms} * 1000); }
// Sets the virtual wall time (the tick count keeps running from where it is).
void set_virtual_wall_time(std::time_t t);

}  // namespace host
