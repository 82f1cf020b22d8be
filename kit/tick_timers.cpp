#include "kit/tick_timers.h"

#include <array>

#include "platform/clock.h"
#include "platform/wake_sources.h"
#include "kit/input.h"

namespace {
std::array<TickTimer, 5> g_timers {};  // slot 0 unused

// A loop that polls a slot gets a pass when it runs out, however quiet the rest is.
constexpr int kWakeId = 0x7100;
void note_due_time(int slot) {
  const TickTimer& t = g_timers[static_cast<std::size_t>(slot)];
  if (t.mode == kTimerOff)
    host::clear_wake_time(kWakeId + slot);
  else
    host::set_wake_time(kWakeId + slot, t.start_ms + t.period_ms);
}
}  // namespace

void start_tick_timer(int slot, std::uint32_t period_ms, std::uint16_t mode) {
  if (slot < 1 || slot > 4) return;
  g_timers[static_cast<std::size_t>(slot)] = TickTimer {host::tick_ms(), period_ms, mode};
  note_due_time(slot);
}

int tick_timer_expired(int slot) {
  if (!is_running() || slot < 1 || slot > 4) return 1;
  TickTimer& t = g_timers[static_cast<std::size_t>(slot)];
  if (t.mode == kTimerOff) return 1;
  if (slot == 3) poll_input(0);
  const std::uint32_t now = host::tick_ms();
  // |now - start|, not the wrapped difference: a slot running when the tick count
  // wraps reads about 2^32 ms and expires then, early.
  const std::uint32_t elapsed = now >= t.start_ms ? now - t.start_ms : t.start_ms - now;
  if (elapsed < t.period_ms) return 0;
  if (t.mode == kTimerOneShot)
    t.mode = kTimerOff;
  else
    t.start_ms += t.period_ms;  // not reset to now, so the average rate holds
  note_due_time(slot);
  return 1;
}

void delay_100us(std::int16_t n) {
  static const std::uint64_t frequency = host::perf_frequency();
  if (frequency == 0) {
    host::sleep_ms(static_cast<std::uint32_t>(n < 0 ? 0 : n));
    return;
  }
  std::uint64_t counts = frequency * static_cast<std::uint64_t>(n < 0 ? 0 : n) / 10000;
  if (counts == 0) counts = 10;
  host::spin_until_counter(host::perf_counter() + counts);
}
