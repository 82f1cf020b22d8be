// Outside programs the setup screens start: the menu builder with the operator's
// options, and the host's own date and time program.
#pragma once

#include <string>

#include "platform/process.h"

inline constexpr const char* kDaxomnuPath = "C:\\PROGRAMS\\VCONFIG\\DAXOMNU";

// Runs the menu builder with argv {"DAXOMNU", option_text}, the window minimised
// meanwhile.
host::ProgramRun run_daxomnu(const std::string& option_text);

// The operator's words for a start that failed with errno `err`; the buffer holds
// the text of an error without one of its own.
const char* daxomnu_start_message(int err, char (&buffer)[32]);

// Runs host.ini's [programs] date_time (an absolute path) with date_time.1,
// date_time.2, ... as its arguments, one entry each, and waits. -1 when none is
// configured or the path is not absolute: the caller then only redraws.
int run_date_time_program();
