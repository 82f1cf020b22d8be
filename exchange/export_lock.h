// The export folder lock: one batch at a time per export folder, also between
// instruments that share the folder. The lock is lock.fil in the folder, held
// open under an exclusive lock from lock_export_folder to end_export_batch.
#pragma once

#include <string_view>

#include "kit/buttons.h"
#include "dispatch/program_dispatch.h"

inline constexpr int kExportLockTries = 20;
inline constexpr unsigned kExportLockWaitMs = 500;

// Takes the lock of the destination's folder, pumping `screen` while another
// holder has it; then, with bit 0 of the Export Code, empties the folder except
// its lock files, and empties C:\TEMP. 1 when held; 0 after showing
// "Export in use; try again later.".
int lock_export_folder(const ExportDestination& destination, ButtonDef* screen);
// Runs the destination's module with "END.END" (its message shown when it
// fails) and gives the lock up. The module's result.
int end_export_batch(const ExportDestination& destination);
bool export_folder_locked();
// The names bit 0 spares: those holding "lock.fil" in any case.
bool is_export_lock_name(std::string_view name);
