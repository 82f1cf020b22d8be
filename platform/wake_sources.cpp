#include "platform/wake_sources.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace host {
namespace {

// Set once the registry is destroyed at exit: a serial port held in a static
// (a fuzz target's) may close after it and must not touch it. A plain bool is
// never destroyed itself.
bool registry_gone = false;

struct Registry {
  std::mutex lock;
  std::vector<const WakeSource*> sources;
  std::map<int, std::uint32_t> wake_times;
  ~Registry() { registry_gone = true; }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void add_wake_source(const WakeSource* source) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (std::find(r.sources.begin(), r.sources.end(), source) == r.sources.end()) r.sources.push_back(source);
}

void remove_wake_source(const WakeSource* source) {
  if (registry_gone) return;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.sources.erase(std::remove(r.sources.begin(), r.sources.end(), source), r.sources.end());
}

WakeSourceState wake_source_state() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  WakeSourceState state;
  for (const WakeSource* s : r.sources) {
    const int fd = s->wake_descriptor();
    if (fd < 0) {
      state.polled = true;
    } else {
      if (const std::uint64_t from = s->watch_from_us(); from > micros())
        state.later.emplace_back(fd, from);
      else
        state.descriptors.push_back(fd);
      state.buffered = state.buffered || s->input_buffered();
    }
  }
  return state;
}

void set_wake_time(int id, std::uint32_t due_ms) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.wake_times[id] = due_ms;
}

void clear_wake_time(int id) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.wake_times.erase(id);
}

std::int64_t next_wake_in_ms(std::uint32_t now_ms) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::int64_t next = -1;
  for (auto it = r.wake_times.begin(); it != r.wake_times.end();) {
    // Differences, not values, so that the tick count may wrap.
    const std::int32_t ahead = static_cast<std::int32_t>(it->second - now_ms);
    if (ahead <= 0) {
      it = r.wake_times.erase(it);
      continue;
    }
    if (next < 0 || ahead < next) next = ahead;
    ++it;
  }
  return next;
}

}  // namespace host
