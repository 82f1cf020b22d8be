// Starting outside programs. A program is started with an argument vector, never
// through a shell; only a configured command line (the shutdown command, a
// configured viewer or mail command) goes to the command processor.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Starts argv[0] (a host path, or a name looked up on PATH) and waits for it.
// Returns its exit code, 128 + the signal when one ended it, or -1 when it could
// not be started.
int run_program(const std::vector<std::string>& argv);

// How a run of run_program_named ended: the exit code (128 + the signal for a
// killed program; 127 is the program's own, as a failed start is reported apart),
// or -1 with the errno of the start (ENOENT, ENOEXEC, E2BIG, ...) when the program
// could not be started, which callers turn into their own messages.
struct ProgramRun {
  int exit_code = -1;
  int start_error = 0;
};

// Starts the program at the absolute host path `path` with `argv` as its whole
// argument vector (argv[0] need not be the path) and waits for it. Nothing is
// looked up on PATH; a relative path is refused with EINVAL.
ProgramRun run_program_named(const std::string& path, const std::vector<std::string>& argv);

// Starts the program at the absolute host path `path` with `argv` as its whole
// argument vector in the folder `working_dir` (the child changes into it; the
// caller's own folder stays), and waits at most `timeout_ms`: a program still
// running then is stopped (SIGKILL) and `timed_out` set. Nothing is looked up on
// PATH; a relative path is refused with EINVAL; a failed start, including a
// missing or unusable folder, comes back as its errno in `start_error`.
struct BoundedRun {
  int exit_code = -1;
  int start_error = 0;
  bool timed_out = false;
};
BoundedRun run_program_in(const std::string& path, const std::vector<std::string>& argv,
                          const std::string& working_dir, int timeout_ms);

// As run_program, with each of `environment` ("NAME=value") set for the child,
// stopped (SIGKILL) when it runs longer than `timeout_ms`: then kProgramTimedOut.
inline constexpr int kProgramTimedOut = -2;
int run_program_bounded(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int timeout_ms);

// As run_program_bounded, with the program's standard output and error read while
// it runs: `on_output` gets each piece as it comes (a line may come in pieces),
// on the caller's thread, so that the caller can show it. What the program's own
// children still write once it has ended is not waited for.
using ProgramOutput = std::function<void(std::string_view)>;
int run_program_watched(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int timeout_ms, const ProgramOutput& on_output);

// Hands a configured command line to /bin/sh -c and waits: the exit code as above.
int run_command_line(const std::string& command_line);
// As run_command_line, with each of `environment` ("NAME=value") set for the shell.
int run_command_line_env(const std::string& command_line, const std::vector<std::string>& environment);

}  // namespace host
