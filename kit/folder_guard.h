// Which folders a mass delete may empty. Export folders, the import folder and
// backup targets come from configuration; a slip there (an export path set to the
// studies folder or a drive) must not take the instrument's own files with it.
#pragma once

#include <string_view>

// False for a drive, C:\STUDIES\, C:\PROGRAMS\, C:\GRAPHIC\, the data folder, the
// archive folders, and any folder that holds one of them; the refusal goes to the
// debug output with `who` as its prefix.
bool may_empty_folder(std::string_view dos_folder, const char* who);

// Deletes every file of a configured folder ("*.*" below it) once
// may_empty_folder allows it, sparing the names `spare` answers true for. Returns
// the number deleted, or -1 when the folder was refused (nothing is deleted).
int empty_configured_folder(std::string_view dos_folder, const char* who,
                            bool (*spare)(std::string_view name) = nullptr);

// Empties C:\TEMP, the work folder of the page builders and exports, sparing the
// files the kit's services say are still wanted (queued print jobs).
void empty_temp_folder();
