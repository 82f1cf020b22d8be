// The crash harness: runs an operation in a child process that kills itself
// just before its n-th file-changing call (platform/crash_points.h), for
// n = 1, 2, ... until a run completes. After each kill the invariants are
// checked on what the killed run left, then the operation runs again in full and
// the end state is checked. Every run starts from reset().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/crash_points.h"

namespace q7test {

struct ChildRun {
  bool killed = false;    // by SIGKILL at the armed point
  int exit_status = -1;   // when it ended by itself: the status it exited with
  int points = 0;         // points passed when it ended by itself
  std::string where;      // the point it was killed before, as the seam named it
};

// Runs `operation` in a forked child under `plan`; the child exits with the
// operation's result (0..255) when it returns.
ChildRun run_in_child(const std::function<int()>& operation, host::CrashPlan plan);

struct CrashHarness {
  std::function<void()> reset;                               // the starting files
  std::function<int()> operation;                            // 0 when it did all it should
  std::function<void(const ChildRun& killed)> after_kill;    // invariants of a torn run
  std::function<void(const ChildRun& killed)> end_state;     // after the operation ran again
  int max_points = 5000;

  // The kills checked, in order. Fails the test when the operation never
  // completes within max_points or a run ends another way.
  std::vector<ChildRun> run();
};

}  // namespace q7test
