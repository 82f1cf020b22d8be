// The end-of-study screen and the study runner: the study's step list, the runs
// of its steps and the actions on the finished study.
#pragma once

#include <string_view>

// Loads the study file's step list: the number of entries, -1 when the file
// cannot be opened, is too short or a read fails, -2 on a checksum error. A
// non-zero `compute_status` also reads each step's status from its test file.
int load_study_steps(std::string_view path, int compute_status);

// Runs the end-of-study screen for `study` and temporary patient `patient` (0
// starts a new patient): 4 when the patient or the study cannot be set up, 8 when
// it is left by Exit or by archiving.
int run_end_of_study_screen(int study, int patient);
