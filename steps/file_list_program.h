// The file-list program ("mastermn"), reached through run_service_program: "M"
// the studies, "L" the archive, "P" the temporary patient files. For now only the
// studies are here: the menu chooses a study, which the operator is shown, since
// the study runner comes with the end-of-study screen.
#pragma once

// argv[1] is the letter. Returns the chosen study's number for "M" (or -1), and
// 0 for the lists that are not here yet.
int run_mastermn_program(int argc, char** argv);
