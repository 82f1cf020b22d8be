// The backup menu: the archive's backup and restore screens and the study
// configuration's backup and restore.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

extern ButtonDef backup_menu_buttons[];

inline constexpr std::int16_t kBackupMenuArchive = 100, kBackupMenuRestore = 101, kBackupMenuConfig = 102,
                              kBackupMenuConfigRestore = 103, kBackupMenuExit = 104;

void run_backup_menu();
