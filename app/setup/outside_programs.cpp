/*
 * Starts programs by absolute path with an argument list built here, one string per argument, and
 * waits for how they ended. The menu builder runs while the window is minimised, and a failed
 * start is put into words by a separate call. The date and time program comes wholly from the
 * settings, so a missing, empty or relative path starts nothing.
 */
#include "app/setup/outside_programs.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/window.h"

host::ProgramRun run_daxomnu(const std::string& option_text) {
  const std::string path = std::filesystem::absolute(host::host_path(kDaxomnuPath)).lexically_normal().string();
  host::minimise_window();
  const host::ProgramRun run = host::run_program_named(path, {"DAXOMNU", option_text});
  host::restore_window();
  return run;
}

const char* daxomnu_start_message(int err, char (&buffer)[32]) {
  switch (err) {
    case ENOENT: return "DaxoMNU.EXE not found";
    case E2BIG: return "Argument list is too big";
    case ENOEXEC: return "Bad file format";
    case ENOMEM: return "Not enough memory";
    case EINVAL: return "Invalid Mode";
    default: std::snprintf(buffer, sizeof buffer, "Error code: %d", err); return buffer;
  }
}

int run_date_time_program() {
  const std::optional<std::string> program = host::setting("programs", "date_time");
  if (!program || program->empty() || !std::filesystem::path(*program).is_absolute()) {
    host::debug_out("setup - no date and time program configured");
    return -1;
  }
  std::vector<std::string> argv{*program};
  // Arguments are numbered from 1 without gaps: the first missing number ends the list, so with
  // date_time.1 and date_time.3 set, only the first is passed.
  for (int i = 1;; ++i) {
    const std::optional<std::string> arg = host::setting("programs", "date_time." + std::to_string(i));
    if (!arg) break;
    argv.push_back(*arg);
  }
  const host::ProgramRun run = host::run_program_named(*program, argv);
  if (run.start_error != 0) host::debug_out("setup - date and time program not started: errno " + std::to_string(run.start_error));
  return run.exit_code;
}
