/*
 * Answers the I/O library's calls from one in-memory board that holds the simulated panel, the
 * call counters and the chosen failure. SusiInit has to succeed before SusiIOInitial can, and
 * reads and writes need SusiIOInitial; SusiUnInit takes both states back. Control lines act on the
 * same board under the same lock, so a test can move the panel or provoke a failure between two
 * calls.
 */
#include "devices/susi/susi_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/front_panel_sim.h"

namespace {

enum Step { kInit, kAvailable, kInitial, kRead, kWrite, kUnInit, kSteps };
constexpr const char* kStepNames[kSteps] = {"init", "available", "initial", "read", "write", "uninit"};

struct Board {
  std::mutex lock;
  host::SimFrontPanel panel;
  // Index of the step that is made to fail; -1 for none.
  int failing = -1;
  int calls[kSteps] = {};
  bool initialised = false;
  bool io_ready = false;
};

Board& board() {
  static Board b;
  return b;
}

int step_named(std::string_view name) {
  for (int i = 0; i < kSteps; ++i)
    if (name == kStepNames[i]) return i;
  return -1;
}

// True when the step goes through.
bool run_step(Board& b, Step s) {
  // Counted before the outcome is known, so failed calls show up in "calls" too.
  ++b.calls[s];
  return b.failing != s;
}

}  // namespace

SUSI_EXPORT int SusiInit() {
  Board& b = board();
  std::lock_guard guard(b.lock);
  // An unset or empty variable keeps a failure chosen earlier by a control line; an unknown word
  // gives -1 and so clears it.
  if (const char* fail = std::getenv("SUSI_SIM_FAIL"); fail && *fail) b.failing = step_named(fail);
  b.initialised = run_step(b, kInit);
  return b.initialised ? 1 : 0;
}

SUSI_EXPORT int SusiIOAvailable() {
  Board& b = board();
  std::lock_guard guard(b.lock);
  // run_step stands first so that a call made before SusiInit is still counted.
  return run_step(b, kAvailable) && b.initialised ? 1 : 0;
}

SUSI_EXPORT int SusiIOInitial(std::uint32_t) {
  Board& b = board();
  std::lock_guard guard(b.lock);
  b.io_ready = run_step(b, kInitial) && b.initialised;
  return b.io_ready ? 1 : 0;
}

SUSI_EXPORT int SusiIOReadMulti(std::uint32_t mask, std::uint32_t* value) {
  Board& b = board();
  std::lock_guard guard(b.lock);
  // A null pointer is turned away before run_step, so such a call is not counted.
  if (!value) return 0;
  if (!run_step(b, kRead) || !b.io_ready) return 0;
  *value = b.panel.read_input() & mask;
  return 1;
}

SUSI_EXPORT int SusiIOWriteMulti(std::uint32_t mask, std::uint32_t value) {
  Board& b = board();
  std::lock_guard guard(b.lock);
  if (!run_step(b, kWrite) || !b.io_ready) return 0;
  // The lines outside the mask keep their level.
  const std::uint8_t kept = static_cast<std::uint8_t>(b.panel.output() & ~mask);
  // With output 0x0F, mask 0x03 and value 0x01, kept is 0x0C and 0x0D is written.
  b.panel.write_output(static_cast<std::uint8_t>(kept | (value & mask)));
  return 1;
}

SUSI_EXPORT int SusiUnInit() {
  Board& b = board();
  std::lock_guard guard(b.lock);
  // Run for its count only: the shutdown goes through whichever step is set to fail.
  run_step(b, kUnInit);
  b.initialised = false;
  b.io_ready = false;
  return 1;
}

SUSI_EXPORT void SusiSimControl(const char* line, char* reply, int reply_size) {
  Board& b = board();
  std::lock_guard guard(b.lock);
  const std::string_view text = line ? line : "";
  std::string answer;
  if (text.rfind("fail ", 0) == 0) {
    const std::string_view what = text.substr(5);
    if (what == "none") {
      b.failing = -1;
      answer = "ok";
    } else if (const int s = step_named(what); s >= 0) {
      b.failing = s;
      answer = "ok";
    } else {
      answer = "error: no step " + std::string(what);
    }
  } else if (text == "calls") {
    char buf[160];
    std::snprintf(buf, sizeof buf, "init %d avail %d initial %d read %d write %d uninit %d", b.calls[kInit],
                  b.calls[kAvailable], b.calls[kInitial], b.calls[kRead], b.calls[kWrite], b.calls[kUnInit]);
    answer = buf;
  } else if (text == "reset") {
    b.panel = host::SimFrontPanel {};
    b.failing = -1;
    std::memset(b.calls, 0, sizeof b.calls);
    b.initialised = b.io_ready = false;
    answer = "ok";
  } else {
    answer = b.panel.apply_line(text);
  }
  if (reply && reply_size > 0) {
    // strncpy adds no terminator when the answer fills the space, hence the explicit one below; a
    // longer answer is cut.
    std::strncpy(reply, answer.c_str(), static_cast<std::size_t>(reply_size) - 1);
    reply[reply_size - 1] = '\0';
  }
}
