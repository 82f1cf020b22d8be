// The frame of the single-step screens (DOPPLER's live and review screens, the
// single-pressure program's): the background, the stopwatch's place, the step's
// side and site on the status line, and the table's buttons.
#pragma once

#include "shell/kit/buttons.h"
#include "steps/files/study_file.h"

// The stopwatch goes to the digit offset given (a full redraw).
void draw_single_step_screen(ButtonDef* table, const StudyRecord& record, int stopwatch_offset = 0);
