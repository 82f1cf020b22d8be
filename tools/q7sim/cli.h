// q7sim's command line and its control lines on standard input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/q7sim/sim_options.h"
#include "tools/q7sim/vascular_module.h"

namespace q7sim {

struct CliOptions {
  SimOptions sim;
  bool print_device = false;
  // Packets as fast as the program takes them: the module's clock runs ahead of
  // real time to keep the line full (implies unpaced, no line timing).
  bool flood = false;
  bool help = false;
  std::string log_path;
  // Instead of the module: a touch screen ("dynapro" or "elotouch") or the IR
  // remote ("remote"), with the calibration words that map logical points to raw.
  std::string peer;
  std::array<std::int16_t, 4> calibration = {0, 10000, 0, 10000};
  std::string image_path;
};

// False with a message in `error` for an argument it does not understand.
bool parse_arguments(int argc, const char* const* argv, CliOptions& out, std::string& error);
const char* help_text();

// Applies one control line ("pressure right 300", "fault noise on", "version 4",
// "status", "quit"); returns the reply to print (empty for none) and sets quit.
std::string apply_control_line(VascularModule& module, std::string_view line, bool& quit);

}  // namespace q7sim
