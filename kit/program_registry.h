// The built-in programs by path. Each keeps the calling convention of a
// stand-alone program (an argument count and text arguments, the first being its
// path); they are listed one row each in dispatch/builtin_program_list.h, and the
// top of the program registers them at start-up, so that the layers that start
// them never include them.
#pragma once

#include <string_view>

using ProgramEntry = int (*)(int argc, char** argv);
using ViewerEntry = int (*)(int argc, char** argv, int colour);

// A null entry removes the path's program.
void register_program(std::string_view path, ProgramEntry entry);
// The program registered under exactly this path (case matters), or null.
ProgramEntry find_program(std::string_view path);

void register_viewer(ViewerEntry entry);
ViewerEntry registered_viewer();
