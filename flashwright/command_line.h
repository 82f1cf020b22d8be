// The firmware file name is the whole command line after the program name, taken
// as it stands: the arguments joined with blanks, quotes and all.
#pragma once

#include <string>

std::string JoinCommandLine(int argc, const char* const* argv);
