// The study runner: runs the step list group by group through the step programs.
// A group is a run of consecutive entries of one test type with consecutive step
// numbers (the dual programs get their RIGHT and LEFT records as one group); the
// step word tells where the program stopped, and its navigation code where to go
// next.
#pragma once

// Runs from list position `position` (clamped into the list) until a program
// stops the run or the list ends; returns the position to show next, or -1 after
// Back from the first step.
int run_study_steps(int position, int count);

// The group around position p: its first entry and its size.
struct StepGroup {
  int first = 0;
  int size = 0;
};
StepGroup step_group_at(int p, int count);
