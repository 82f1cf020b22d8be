// The study configuration (c:\studies\*.sty and *.mnu) to and from one zip on
// the diskette in A:, through the zip kit.
#pragma once

#include <string_view>

inline constexpr const char* kConfigBackupZip = "a:\\q7stybk.zip";

// True for a bare 8.3 name ending in .sty or .mnu (any case): the only entries
// a configuration restore writes.
bool is_config_entry_name(std::string_view name);

// Starts the kit, zips the configuration and stops the kit; a failure shows
// "Backup Config Failure". 0 done, 1 the kit did not start, 2 the zip failed.
int backup_study_configuration();
// Starts the kit, counts then extracts the configuration zip and stops the kit;
// failures show "Restore Config Count Failure" or "Restore Config Failure".
// 0 done, 1 the kit did not start, 2 the count failed, 3 the extract failed.
int restore_study_configuration();
