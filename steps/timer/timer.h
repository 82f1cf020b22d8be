// TIMER, the symptom step: up to four symptom lines of the study record, each with
// a side and a site choice, marked against the stopwatch during a timed test. It
// reads no module data; its test file carries the stopwatch's start value and
// reading and each symptom's reading, clock time and choices.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/buttons.h"
#include "records/step_records.h"
#include "steps/step_frame.h"

struct TimerProgram {
  StepFrame* frame = nullptr;
  TimerStepRecord record {};
};
extern TimerProgram timer;

inline constexpr int kTimerSymptoms = 4;

// Entry (StepArgs): the frame; returns the navigation code.
int run_timer_program(int argc, char** argv);
int run_timer_step(StepFrame& frame);
// 0 (CAPTURE), 1, 2 or 3.
int run_timer_live_screen();
// 0, 1, 3, 7 (Do Over or Reset Time confirmed) or 12.
int run_timer_review_screen();
// The panel asking whether the symptoms may be cleared: 1 Yes, 0 No.
int confirm_clear_symptoms();

// Marks symptom i with the stopwatch reading and the clock, or clears its mark.
void toggle_symptom(int i);
// RIGHT, LEFT, BOTH, RIGHT...; and the seven sites.
void cycle_symptom_side(int i);
void cycle_symptom_site(int i);
// Places the line's side and site keys (shown with `with_buttons`) and draws it.
void draw_symptom_line(int i, bool with_buttons);
void draw_timer_screen(ButtonDef* table);
// The reading "mm:ss" of the capture follows the stopwatch; true when it changed.
bool update_timer_reading();
void draw_timer_reading();

// Symptom i's text within its 31 bytes, which need not hold a NUL.
std::string_view symptom_text(const TimerStepRecord& record, int i);
// Where a symptom line goes on the 16-pixel grid, ending at column 32: the first
// column, and those of its side and site choices (-1 when the text has none).
struct SymptomLayout {
  int start = 0;
  int side = -1;
  int site = -1;
};
SymptomLayout layout_symptom_line(std::string_view text);
inline constexpr int kSymptomSideColumns = 6;
inline constexpr int kSymptomSiteColumns = 8;
inline constexpr int kSymptomEndColumn = 32;
inline constexpr int kGridColumn = 16;  // pixels

// The capture's symptom fields.
bool symptom_marked(int i);
std::string_view symptom_reading_text(int i);

enum TimerLiveRow {
  kTimerSymptom1 = 0,  // 4 rows
  kTimerSide1 = 4,     // 4 rows
  kTimerSite1 = 8,     // 4 rows
  kTimerStart = 12,
  kTimerPause,
  kTimerReset,
  kTimerCapture,
  kTimerBack,
  kTimerNext,
  kTimerExit,
  kTimerSymptomCapture,
};
extern ButtonDef timer_live_buttons[];

enum TimerReviewRow {
  kTimerReviewDoOver = 0,
  kTimerReviewReset,
  kTimerReviewBack,
  kTimerReviewNext,
  kTimerReviewSide1,   // 4 rows
  kTimerReviewSite1 = kTimerReviewSide1 + 4,
  kTimerReviewProceed = kTimerReviewSite1 + 4,
  kTimerReviewView,
  kTimerReviewExit,
};
extern ButtonDef timer_review_buttons[];
extern ButtonDef timer_confirm_buttons[];

namespace timer_event {
inline constexpr int kSymptom1 = 100;
inline constexpr int kSide1 = 104;
inline constexpr int kSite1 = 108;
inline constexpr int kReset = 112;
inline constexpr int kPause = 113;
inline constexpr int kStart = 114;
inline constexpr int kNextSymptom = 16;
}  // namespace timer_event
