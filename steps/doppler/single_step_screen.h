// The frame of the single-step screens (DOPPLER's live and review screens, the
// single-pressure program's): the background, the stopwatch's place, the step's
// side and site on the status line, and the table's buttons; and the one-trace
// strip both programs keep: the ring insert, the review's window and its scrolling;
// and the step core both run: review the step's capture or take a new one.
#pragma once

#include <cstdint>

#include "kit/buttons.h"
#include "records/study_file.h"
#include "records/test_capture.h"

struct StepFrame;

// The stopwatch goes to the digit offset given (a full redraw).
void draw_single_step_screen(ButtonDef* table, const StudyRecord& record, int stopwatch_offset = 0);

// Mute and UnMute share one place: the label's separator says which is enabled
// ('^' on, '|' off). A label without the separator it should have keeps its row
// as it is and says so on the debugger output; `name` is the one the message uses.
void set_mute_label(ButtonDef* row, bool enable, const char* name);

// The first trace panel of a single-step screen: its visible width and the row of
// its baseline.
struct SingleTrace {
  int width;
  int baseline_row;
};

// A filtered sample into capture_record's ring as the newest (channel 1), plotted
// in the newest column and scrolled into the panel; `previous` is the sample drawn
// before it. Returns the ring index it went to.
int push_single_trace_sample(const SingleTrace& trace, int sample, std::int16_t& previous);

// The review's window of capture_record from the panel's left edge (the samples
// after window end - width), flushed.
void draw_single_trace_window(const SingleTrace& trace);
// One sample back (the strip moves right) or forward; false and nothing moves at
// the oldest or the newest sample.
bool single_trace_step_back(const SingleTrace& trace);
bool single_trace_step_forward(const SingleTrace& trace);

// The screens and set-up of a single-capture step program.
struct SingleCaptureStep {
  void (*start_new_capture)(StepFrame&);  // the record's and the kept settings to the module
  int (*live)();
  int (*review)();
  void (*after_live)();  // when the live screen closes, whatever it returns; may be null
};

// One step after the program's own checks: the step's test file is reviewed when
// it is valid, else a new capture starts and is taken on the live screen, then
// reviewed; the review's way out decides whether the capture is written.
int run_single_capture_step(StepFrame& f, const SingleCaptureStep& s);
