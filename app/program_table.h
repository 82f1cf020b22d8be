// The entries of the built-in programs (one row each in
// dispatch/builtin_program_list.h), and the services the lower layers are handed
// instead of including the layers above them.
#pragma once

#include <span>
#include <string_view>

#include "kit/program_registry.h"

struct BuiltinProgram {
  std::string_view path;
  ProgramEntry entry;
};

// The step programs, page programs, export modules and service programs that are
// built, by the path they are started under: the rows of the list that have an
// entry.
std::span<const BuiltinProgram> builtin_programs();

// Registers every built-in program, hands the screen kit, the study runner and
// the end-of-study screen the services of the layers above them, and the screen
// kit the list of button tables and bitmaps. The program does
// this once before its body runs; screen tests do it to run the real program.
void install_builtin_programs();
