#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace host {
namespace {

// The program's own exit code, 128 + the signal that killed it, or -1.
int program_exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int exit_code(int status) {
  const int code = program_exit_code(status);
  return code == 127 ? -1 : code;  // 127: the child could not run the program
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code(status);
}

struct BoundedWait {
  bool reaped = false;  // false: waitpid failed
  bool timed_out = false;
  int status = 0;
};

// Waits for the child at most `timeout_ms`; one still running then is killed
// and reaped.
BoundedWait wait_bounded(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return {true, false, status};
    if (r < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return {false, true, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The program's own environment, with the given entries replacing their names;
// the pointers stay valid while `environment` and environ do.
std::vector<char*> environment_with(const std::vector<std::string>& environment) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& mine : environment) {
      const std::size_t eq = mine.find('=');
      if (eq != std::string::npos && std::strncmp(*e, mine.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& mine : environment) env.push_back(const_cast<char*>(mine.c_str()));
  env.push_back(nullptr);
  return env;
}

// How a child is started: the program, its arguments and what it inherits.
struct Start {
  const char* path = nullptr;  // the program, or with search_path a name looked up on PATH
  const std::vector<std::string>* argv = nullptr;
  bool search_path = false;
  const std::vector<std::string>* environment = nullptr;  // entries replacing the program's own
  const char* working_dir = nullptr;                       // null: ours
  int output_fd = -1;                                      // stdout and stderr, when >= 0
};

// The one place a child is started: posix_spawn's result (0, or the error number,
// which glibc also gives for a failed exec) and the child's pid.
int start_program(const Start& s, pid_t& pid) {
  std::vector<char*> args;
  args.reserve(s.argv->size() + 1);
  for (const std::string& a : *s.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (s.environment) env = environment_with(*s.environment);
  char* const* envp = s.environment ? env.data() : environ;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  int rc = s.working_dir ? ::posix_spawn_file_actions_addchdir_np(&actions, s.working_dir) : 0;
  if (rc == 0 && s.output_fd >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, s.output_fd, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, s.output_fd, STDERR_FILENO);
  }
  if (rc == 0) {
    rc = s.search_path ? ::posix_spawnp(&pid, s.path, &actions, nullptr, args.data(), envp)
                       : ::posix_spawn(&pid, s.path, &actions, nullptr, args.data(), envp);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int spawn(const std::vector<std::string>& argv, bool search_path) {
  if (argv.empty() || argv[0].empty()) return -1;
  pid_t pid = 0;
  if (start_program({.path = argv[0].c_str(), .argv = &argv, .search_path = search_path}, pid) != 0) return -1;
  return wait_for(pid);
}

}  // namespace

ProgramRun run_program_named(const std::string& path, const std::vector<std::string>& argv) {
  if (path.empty() || path.front() != '/' || argv.empty()) return {-1, EINVAL};
  pid_t pid = 0;
  // glibc reports the child's failed exec here, so the caller learns why.
  if (const int rc = start_program({.path = path.c_str(), .argv = &argv}, pid); rc != 0) return {-1, rc};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {-1, 0};
  }
  return {program_exit_code(status), 0};
}

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  return spawn(argv, argv[0].find('/') == std::string::npos);
}

int run_program_bounded(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int timeout_ms) {
  if (argv.empty() || argv[0].empty()) return -1;
  pid_t pid = 0;
  if (start_program({.path = argv[0].c_str(), .argv = &argv, .environment = &environment}, pid) != 0) return -1;
  const BoundedWait w = wait_bounded(pid, timeout_ms);
  if (w.timed_out) return kProgramTimedOut;
  return w.reaped ? exit_code(w.status) : -1;
}

BoundedRun run_program_in(const std::string& path, const std::vector<std::string>& argv,
                          const std::string& working_dir, int timeout_ms) {
  if (path.empty() || path.front() != '/' || argv.empty() || working_dir.empty()) return {-1, EINVAL, false};
  pid_t pid = 0;
  if (const int rc = start_program({.path = path.c_str(), .argv = &argv, .working_dir = working_dir.c_str()}, pid);
      rc != 0)
    return {-1, rc, false};
  const BoundedWait w = wait_bounded(pid, timeout_ms);
  return {w.reaped ? program_exit_code(w.status) : -1, 0, w.timed_out};
}

int run_program_watched(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int timeout_ms, const ProgramOutput& on_output) {
  if (argv.empty() || argv[0].empty()) return -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = 0;
  const int rc =
      start_program({.path = argv[0].c_str(), .argv = &argv, .environment = &environment, .output_fd = fds[1]}, pid);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  bool open = true;
  char buffer[4096];
  // Everything waiting in the pipe now; false once it has ended.
  auto drain = [&] {
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        if (on_output) on_output(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  int result = -1;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result = exit_code(status);
      break;
    }
    if (r < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result = kProgramTimedOut;
      break;
    }
    // Output wakes the wait at once; the program's end is seen within 20 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p {fds[0], POLLIN, 0};
    if (open && ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) > 0) open = drain();
    else if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 2)));
  }
  if (open) drain();
  ::close(fds[0]);
  return result;
}

int run_command_line(const std::string& command_line) {
  return spawn({"/bin/sh", "-c", command_line}, false);
}

int run_command_line_env(const std::string& command_line, const std::vector<std::string>& environment) {
  const std::vector<std::string> argv = {"/bin/sh", "-c", command_line};
  pid_t pid = 0;
  if (start_program({.path = "/bin/sh", .argv = &argv, .environment = &environment}, pid) != 0) return -1;
  return wait_for(pid);
}

}  // namespace host
