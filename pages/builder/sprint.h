// SPRINT, the one-step page builder: the page of a single step of the study (or
// both halves of a paired step) for the quick printout of the end-of-study
// screen. It builds <data><N>.pdf as IPROC does, with the same generators, from
// the step's records only, placed at the top of the page.
#pragma once

// argv[1] is N, argv[2] the step's record number k. The codes are IPROC's: 0 built;
// 1 wrong arguments or a generator's refusal; 9 the page header cannot be read;
// 10 the step's own test file, the study or a record it needs is missing; 11 a
// record of an unknown type or a file that cannot be written. A failing run leaves
// every file as it was.
int run_sprint_program(int argc, char** argv);

// Puts the record in page_build.record at its place on a one-step page (its y;
// its x stays the record's), following the pair records placed before it.
void place_sprint_record();
