// The location picker of the single-step programs: the operator browses the
// study's steps of the running program by their side and site, and OK moves the
// capture to the step shown (its test file is then written under that step).
#pragma once

#include "kit/buttons.h"
#include "steps/step_frame.h"

// 0 after OK (frame.current is the chosen step and the record buffer carries its
// side and site), 1 after Cancel or when a record could not be read (frame.current
// is the step the picker started from).
int pick_site_name(StepFrame& frame);

// "loc_ind_more_" at (0, 241)-(100, 395) for steps before and after the current.
void draw_more_indicator(const StepFrame& frame);
// The same for a picker that browses current within first..last.
void draw_more_indicator(int current, int first, int last);
// Up where there is a step before the current one, down where there is one after
// (the frame also runs the step just past the last).
void set_picker_buttons(const StepFrame& frame);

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
