#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace host {
namespace {

int exit_code(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return code == 127 ? -1 : code;  // 127: the child could not run the program
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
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
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), 0};
  return {-1, 0};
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return exit_code(status);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return kProgramTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return {WEXITSTATUS(status), 0, false};
      if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), 0, false};
      return {-1, 0, false};
    }
    if (r < 0 && errno != EINTR) return {-1, 0, false};
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return {-1, 0, true};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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
