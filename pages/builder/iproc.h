// IPROC, the page builder: turns temporary patient N's page header, study file
// and test files into its page file <data><N>.pdf. A built-in program with the
// calling convention of a stand-alone one, reached through the program dispatch
// (run_iproc) whenever a page is to be viewed, printed, archived or exported.
#pragma once

// argv[1] is N, the page file's name without its extension. Returns 0 when the
// page was built; 1 for a wrong argument or a generator's refusal; 9 when the
// page header cannot be read; 10 when the test files or the study file are
// missing or unreadable; 11 for a record of an unknown type, or a test file or the
// page that cannot be written. A page or test file is only ever replaced whole:
// whatever the result, each is either as it was or complete.
int run_iproc_program(int argc, char** argv);
