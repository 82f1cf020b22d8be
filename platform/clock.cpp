/*
 * Answers time queries from one of two sources: the steady clock, counted from program start, or
 * an atomic microsecond counter while the virtual clock is installed. Ticks, the performance
 * counter and the waits share that source. Virtual wall time is derived from the same counter, so
 * a virtual sleep moves it too.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace host {
namespace {

using steady = std::chrono::steady_clock;

const steady::time_point g_start = steady::now();

std::atomic<bool> g_virtual{false};
std::atomic<std::uint64_t> g_virtual_us{0};
std::atomic<std::int64_t> g_virtual_wall_base{0};  // wall seconds at virtual_us == g_wall_mark_us
std::atomic<std::uint64_t> g_wall_mark_us{0};

std::uint64_t real_micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - g_start).count());
}

}  // namespace

std::uint64_t micros() { return g_virtual ? g_virtual_us.load() : real_micros(); }

std::uint32_t tick_ms() { return static_cast<std::uint32_t>(micros() / 1000); }

std::uint64_t perf_counter() { return micros(); }

std::uint64_t perf_frequency() { return 1000000; }

void spin_until_counter(std::uint64_t target) {
  if (g_virtual) {
    std::uint64_t now = g_virtual_us.load();
    // A failed exchange reloads `now`, so if another thread has already passed the target the loop
    // ends and time is not set back.
    while (now < target && !g_virtual_us.compare_exchange_weak(now, target)) {
    }
    return;
  }
  while (real_micros() < target) {
  }
}

void sleep_ms(std::uint32_t ms) {
  if (g_virtual) {
    // A zero sleep only yields; under the virtual clock it stands for the time a
    // pass of a busy loop takes, so that such loops still see time go by.
    g_virtual_us += ms ? std::uint64_t{ms} * 1000 : kVirtualYieldMicros;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::time_t wall_time() {
  if (g_virtual) {
    // Whole seconds since the mark are added to the base: base 1000, mark 5000000 and counter
    // 7500000 give 1002.
    return static_cast<std::time_t>(g_virtual_wall_base.load() +
                                    static_cast<std::int64_t>((g_virtual_us.load() - g_wall_mark_us.load()) / 1000000));
  }
  return std::time(nullptr);
}

LocalTime to_local_time(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  LocalTime lt;
  // std::tm counts years from 1900 and months from 0.
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  return lt;
}

LocalTime local_time() { return to_local_time(wall_time()); }

void install_virtual_clock(std::uint64_t start_micros, std::time_t wall_start) {
  g_virtual_us = start_micros;
  g_wall_mark_us = start_micros;
  g_virtual_wall_base = static_cast<std::int64_t>(wall_start);
  // Set last, so that a reader who sees the clock switched on finds its start values in place.
  g_virtual = true;
}

void remove_virtual_clock() { g_virtual = false; }

bool virtual_clock_installed() { return g_virtual; }

void advance_clock_us(std::uint64_t us) {
  if (g_virtual) g_virtual_us += us;
}

void set_virtual_wall_time(std::time_t t) {
  // Moving the mark to the present makes the elapsed part zero, so wall_time() gives `t` at once.
  g_wall_mark_us = g_virtual_us.load();
  g_virtual_wall_base = static_cast<std::int64_t>(t);
}

}  // namespace host
