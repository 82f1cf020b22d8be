// The files of its working folder the program cannot run without: its private
// font and every bitmap its tables and screens name. They are checked before the
// window opens, so that a missing one is named instead of showing up as a blank
// screen or a red key in the middle of a study.
#pragma once

#include <string>
#include <vector>

// Each file once, relative to the working folder ("_bmp\glbl_exit_n.bmp"), the
// private font first.
std::vector<std::string> needed_program_files();

// The first missing file, where it was looked for and how many more are missing,
// in words for the operator; empty when every file is there.
std::string missing_program_files_text();
