// What can end the program's wait between two passes of its input loop, besides
// the display and the window timers: descriptors whose input may be read (the
// serial ports register theirs while open), input already taken in from them,
// sources that only polling finds (an in-process peer, port I/O), and the due
// times of the timers that the program's loops poll themselves.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace host {

class WakeSource {
 public:
  virtual ~WakeSource() = default;
  // A descriptor that becomes readable when there may be input; -1 when only
  // polling finds out (each wait then lasts at most 1 ms).
  virtual int wake_descriptor() const = 0;
  // Input already taken in from the descriptor and not yet read by the program.
  virtual bool input_buffered() const { return false; }
  // The descriptor need not be watched before this time (micros()): no input
  // it could bring sooner would be enough to act on. 0: watch it now.
  virtual std::uint64_t watch_from_us() const { return 0; }
};

void add_wake_source(const WakeSource* source);
void remove_wake_source(const WakeSource* source);

// A source that only polling finds, for as long as it exists.
class PolledSource final : public WakeSource {
 public:
  PolledSource() { add_wake_source(this); }
  ~PolledSource() override { remove_wake_source(this); }
  PolledSource(const PolledSource&) = delete;
  PolledSource& operator=(const PolledSource&) = delete;
  int wake_descriptor() const override { return -1; }
};

// What the sources say now.
struct WakeSourceState {
  std::vector<int> descriptors;
  // Descriptors to watch only from their time on (micros()).
  std::vector<std::pair<int, std::uint64_t>> later;
  bool polled = false;    // some source must be polled
  bool buffered = false;  // some source holds input already
};
WakeSourceState wake_source_state();

// A polled timer `id` of the program falls due at tick `due_ms`: a wait ends
// then. A due time that has passed is forgotten, since the pass that follows
// polls it.
void set_wake_time(int id, std::uint32_t due_ms);
void clear_wake_time(int id);
// Milliseconds from `now_ms` to the earliest due time still ahead; -1 for none.
// Due times at or before `now_ms` are dropped.
std::int64_t next_wake_in_ms(std::uint32_t now_ms);

}  // namespace host
