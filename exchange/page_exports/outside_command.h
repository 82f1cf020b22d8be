// Configured command lines of the page exports (the mail sender's in dosmtp.bat,
// the viewer's in VELMVIEW.CMD), made ready for /bin/sh: the program named
// after "c:\programs\" becomes its host path, and every value put into the line
// is quoted so that it stays one word whatever it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// 'text' for the shell, with each ' written as '\''.
std::string shell_quote(std::string_view text);

// The line up to its first CR or LF.
std::string_view first_line(std::string_view text);

// A line whose first word begins with "c:\programs\" (any case) gets that word
// as the quoted host path of the program; the rest stays as written.
std::string host_command_line(std::string_view line);

// %1..%4 replaced by the quoted values; any other '%' stays as written.
std::string expand_viewer_command(std::string_view line, const std::vector<std::string>& values);

// The environment of outside commands: PATH with C:\PROGRAMS's host folder
// first, and the instrument root, so that they find its drives as it does.
std::vector<std::string> outside_program_env();

// The host path of a DOS folder, ending in '/' when the folder ends in '\'.
std::string host_folder_path(std::string_view dos_folder);
