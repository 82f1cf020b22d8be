// The backup menu: the archive's backup and restore screens and the study
// configuration's backup and restore.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

// The Restore Archive screen lives beside this menu but is linked in by the
// program table; while it is null its button says it is not available yet.
struct BackupMenuServices {
  void (*restore_archive)() = nullptr;
};
extern BackupMenuServices backup_menu_services;

extern ButtonDef backup_menu_buttons[];

inline constexpr std::int16_t kBackupMenuArchive = 100, kBackupMenuRestore = 101, kBackupMenuConfig = 102,
                              kBackupMenuConfigRestore = 103, kBackupMenuExit = 104;

void run_backup_menu();
