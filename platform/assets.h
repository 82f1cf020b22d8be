// The program's own files: the pictures it draws and its private font come with
// the program, not with the instrument, so that it opens on any root. Their
// folder (the one that holds "_bmp") is the first of:
//   - $Q7_ASSETS;
//   - the program's own folder (the build puts "_bmp" beside q7win);
//   - <program folder>/../share/q7win (an installation).
// An instrument may keep its own copy of any of them in its working folder
// (C:\PROGRAMS\_bmp\), and that copy is the one used.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The folder that holds the program's "_bmp", without a trailing '/'; empty when
// none does. Found once.
const std::string& asset_folder();
// Tests point it elsewhere (empty: none).
void set_asset_folder(std::string folder);

// The host path of a file the program names relative to its working folder
// ("_bmp\glbl_exit_n.bmp"): the working folder's copy when there is one, else the
// program's own, else the working folder's path (where it was looked for first).
std::string program_file(std::string_view relative_dos_path);

}  // namespace host
