// The location picker of the single-step programs: the operator browses the
// study's steps of the running program by their side and site, and OK moves the
// capture to the step shown (its test file is then written under that step).
#pragma once

#include <cstddef>
#include <span>

#include "kit/buttons.h"
#include "steps/step_frame.h"

// 0 after OK (frame.current is the chosen step and the record buffer carries its
// side and site), 1 after Cancel or when a record could not be read (frame.current
// is the step the picker started from).
int pick_site_name(StepFrame& frame);

// "loc_ind_more_" at (0, 241)-(100, 395) for steps before and after the current,
// which a picker browses within first..last.
void draw_more_indicator(int current, int first, int last);
// Up where there is a step before the current one, down where there is one after
// (the frame also runs the step just past the last).
void set_picker_buttons(const StepFrame& frame);

// What a picker browses: every `stride`th step from frame.current within
// first..last, each shown by the text at `site_at` of its study record. The text
// is read `read_bytes` long from the study file and kept in a field of
// `field_bytes` (its last byte a NUL), which OK writes into each of `chosen`.
inline constexpr std::size_t kSitePickerField = 30;
struct SitePicker {
  int stride = 1;
  int last = 0;
  std::size_t site_at = 0;
  std::size_t read_bytes = 0;   // at most field_bytes
  std::size_t field_bytes = 0;  // at most kSitePickerField
  int title_x = 320;            // the centre of the shown text
  std::span<StudyRecord* const> chosen;
};

// The picker's loop over location_picker_buttons: 0 after OK (frame.current is
// the chosen step), 1 after Cancel or when a record could not be read
// (frame.current is the step it started from).
int run_site_picker(StepFrame& frame, const SitePicker& picker);

enum LocationPickerRow { kPickerUp = 0, kPickerDown, kPickerOk, kPickerCancel, kPickerKeyOut };
extern ButtonDef location_picker_buttons[];

// Event codes of the picker's table.
namespace picker_event {
inline constexpr int kOk = 0;
inline constexpr int kCancel = 1;
inline constexpr int kUp = 102;
inline constexpr int kDown = 103;
inline constexpr int kKeyOut = 139;
}  // namespace picker_event
