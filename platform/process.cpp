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

int spawn(const std::vector<std::string>& argv, bool search_path) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = search_path ? ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                             : ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return -1;
  return wait_for(pid);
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

}  // namespace

ProgramRun run_program_named(const std::string& path, const std::vector<std::string>& argv) {
  if (path.empty() || path.front() != '/' || argv.empty()) return {-1, EINVAL};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // glibc reports the child's failed exec here, so the caller learns why.
  if (const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args.data(), environ); rc != 0)
    return {-1, rc};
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
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = environment_with(environment);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  const BoundedWait w = wait_bounded(pid, timeout_ms);
  if (w.timed_out) return kProgramTimedOut;
  return w.reaped ? exit_code(w.status) : -1;
}

BoundedRun run_program_in(const std::string& path, const std::vector<std::string>& argv,
                          const std::string& working_dir, int timeout_ms) {
  if (path.empty() || path.front() != '/' || argv.empty() || working_dir.empty()) return {-1, EINVAL, false};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return {-1, ENOMEM, false};
  int rc = ::posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = 0;
  if (rc == 0) rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, rc, false};
  const BoundedWait w = wait_bounded(pid, timeout_ms);
  return {w.reaped ? program_exit_code(w.status) : -1, 0, w.timed_out};
}

int run_program_watched(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int timeout_ms, const ProgramOutput& on_output) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = environment_with(environment);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  ::posix_spawn_file_actions_destroy(&actions);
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
  std::vector<char*> env = environment_with(environment);
  std::string sh = "/bin/sh", dash_c = "-c", line = command_line;
  char* args[] = {sh.data(), dash_c.data(), line.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args, env.data()) != 0) return -1;
  return wait_for(pid);
}

}  // namespace host
