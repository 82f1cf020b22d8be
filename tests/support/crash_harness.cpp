/*
 * Runs an operation in forked children and kills it at crash point 1, then 2, and so on, until a
 * run gets through unharmed. After each kill the operation runs again with no kill planned, and
 * the caller's hooks check what was left. Memory changes die with the child, so only outside state
 * such as files carries over.
 */
#include "tests/support/crash_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace q7test {

namespace {

// Gathers text until end of file, which comes only once every write end is closed; a read error
// other than EINTR also ends it.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

}  // namespace

ChildRun run_in_child(const std::function<int()>& operation, host::CrashPlan plan) {
  ChildRun run;
  int err_pipe[2], count_pipe[2];
  if (::pipe(err_pipe) != 0 || ::pipe(count_pipe) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  // Text still buffered at the fork would be copied into the child and could come out twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "no fork";
    return run;
  }
  if (child == 0) {
    ::close(err_pipe[0]);
    ::close(count_pipe[0]);
    ::dup2(err_pipe[1], 2);
    host::arm_crash_points(plan);
    const int result = operation();
    const std::string count = std::to_string(host::crash_points_passed());
    if (::write(count_pipe[1], count.data(), count.size()) < 0) ::_exit(254);
    ::_exit(result & 0xFF);
  }
  ::close(err_pipe[1]);
  ::close(count_pipe[1]);
  // Both pipes are drained before waitpid: a child blocked on a full stderr pipe would never exit.
  const std::string err = read_all(err_pipe[0]);
  const std::string count = read_all(count_pipe[0]);
  ::close(err_pipe[0]);
  ::close(count_pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.points = count.empty() ? 0 : std::stoi(count);
  // The seam's own line: "crash point <n>: kill before <call> <path>".
  const std::string mark = "crash point " + std::to_string(plan.point) + ": ";
  // The mark's closing ": " keeps point 1 from matching the line of point 12.
  if (const std::size_t at = err.find(mark); at != std::string::npos) {
    const std::size_t end = err.find('\n', at);
    run.where = err.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
  }
  return run;
}

// An operation with 4 points is killed in rounds 1 to 4 and completes in round 5, so max_points
// must be at least 5 and 4 kills are returned.
std::vector<ChildRun> CrashHarness::run() {
  std::vector<ChildRun> kills;
  for (int n = 1; n <= max_points; ++n) {
    // Done before the kill run only; the second run must start from what the kill left.
    reset();
    ChildRun torn = run_in_child(operation, {n, 0});
    if (!torn.killed) {
      EXPECT_EQ(torn.exit_status, 0) << "the run with nothing in its way, " << torn.points << " points";
      EXPECT_LT(torn.points, n) << "a run that passed point " << n << " without being killed";
      return kills;
    }
    EXPECT_FALSE(torn.where.empty()) << "kill point " << n << " not named";
    std::printf("kill point %d: %s\n", n, torn.where.c_str());
    after_kill(torn);
    const ChildRun again = run_in_child(operation, {});
    EXPECT_FALSE(again.killed);
    EXPECT_EQ(again.exit_status, 0) << "the run after kill point " << n << " (" << torn.where << ")";
    end_state(torn);
    kills.push_back(torn);
    if (testing::Test::HasFatalFailure()) break;
  }
  ADD_FAILURE() << "the operation did not complete within " << max_points << " points";
  return kills;
}

}  // namespace q7test
