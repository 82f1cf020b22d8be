// Which folders a mass delete may empty. Export folders, the import folder and
// backup targets come from configuration; a slip there (an export path set to the
// studies folder or a drive) must not take the instrument's own files with it.
#pragma once

#include <string_view>

// False for a drive, C:\STUDIES\, C:\PROGRAMS\, the data folder, the archive
// folders, and any folder that holds one of them; the refusal goes to the debug
// output with `who` as its prefix.
bool may_empty_folder(std::string_view dos_folder, const char* who);
