/*
 * Counts file-changing calls and makes the armed one fail or kill the process. Callers pass
 * crash_point before their change and give up when it returns an errno. The plan comes from the
 * environment at the first call, unless arm_crash_points has set one before.
 */
#include "platform/crash_points.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace host {

namespace {

struct State {
  bool loaded = false;  // the environment was read
  CrashPlan plan;
  int passed = 0;
};
State g_state;

void load_from_environment() {
  if (g_state.loaded) return;
  g_state.loaded = true;
  if (const char* text = std::getenv("Q7_CRASH_POINT")) g_state.plan = parse_crash_plan(text);
}

// Plain write(2): the heap and stdio may be in any state when a point is reached.
void say(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

const char* file_call_name(FileCall call) {
  switch (call) {
    case FileCall::Create: return "create";
    case FileCall::Write: return "write";
    case FileCall::Flush: return "flush";
    case FileCall::Rename: return "rename";
    case FileCall::Truncate: return "truncate";
    case FileCall::Delete: return "delete";
    case FileCall::SectorWrite: return "sector write";
  }
  return "?";
}

CrashPlan parse_crash_plan(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view number = text.substr(0, colon);
  // Nine digits at most keep the number, up to 999999999, within an int.
  if (number.empty() || number.size() > 9) return {};
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return {};
    n = n * 10 + (c - '0');
  }
  if (n <= 0) return {};
  // With no colon, `number` was the whole text and the plan is a kill: "7" gives {7, 0}, while
  // "7:EIO" gives {7, EIO}.
  if (colon == std::string_view::npos) return {n, 0};
  const std::string_view name = text.substr(colon + 1);
  if (name == "ENOSPC") return {n, ENOSPC};
  if (name == "EIO") return {n, EIO};
  if (name == "EROFS") return {n, EROFS};
  return {};
}

void arm_crash_points(CrashPlan plan) {
  // Counts as loaded, so that the next crash_point does not put the environment's plan over this
  // one.
  g_state.loaded = true;
  g_state.plan = plan;
  g_state.passed = 0;
}

int crash_points_passed() { return g_state.passed; }

int crash_point(FileCall call, std::string_view path) {
  load_from_environment();
  const int n = ++g_state.passed;
  // The count is raised before the comparison, so the first call is 1 and an unarmed plan, point
  // 0, does not match.
  if (g_state.plan.point != n) return 0;
  const std::string where = std::to_string(n) + ": " + (g_state.plan.error ? "fail " : "kill before ") +
                            file_call_name(call) + " " + std::string(path) + "\n";
  say("crash point " + where);
  if (g_state.plan.error == 0) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
  }
  // Set after the message, because the write in say() may change errno itself.
  errno = g_state.plan.error;
  return g_state.plan.error;
}

}  // namespace host
