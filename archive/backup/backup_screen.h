// The Backup Archive screen: drive and disk options, the progress panel, and the
// state machine of backup_run.h stepped whenever the input is idle.
#pragma once

#include "kit/buttons.h"

extern ButtonDef backup_buttons[];
extern ButtonDef backup_overwrite_buttons[];

// Runs the screen until Exit in state 1 or 6.
void backup_archive_screen();
// Draws the whole screen from the backup state.
void draw_backup_screen();
