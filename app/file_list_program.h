// The file-list program ("mastermn"), reached through run_service_program: "M"
// chooses a study from the studies menu and runs it for a new temporary patient
// on the end-of-study screen, "P" opens the temporary patient files, any other
// letter the archive.
#pragma once

// argv[1] is the letter. Returns 0, or 4 when argc is not 2.
int run_mastermn_program(int argc, char** argv);
