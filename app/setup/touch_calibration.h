// Touch calibration: eight targets around the screen, the controller's raw
// readings averaged per edge into an offset and a scale per axis, shown back as
// crosses, and saved into the record's touch words on Save.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kit/buttons.h"

struct TouchTarget {
  std::int16_t x, y;          // logical
  std::int16_t raw_x, raw_y;  // what the controller reported there
};

// The record's first four touch words, in their order.
struct TouchFit {
  std::int16_t x_offset, x_scale, y_offset, y_scale;
};

extern ButtonDef touch_target_buttons[];
extern ButtonDef touch_verify_buttons[];

inline constexpr std::int16_t kTouchSave = 1, kTouchRetry = 2, kTouchAbort = 3;

// The targets in the order they are shown, raw readings zero.
std::array<TouchTarget, 8> touch_targets_to_show();

// The offsets and scales of eight readings; none when an axis has no extent or a
// scale would not fit its 16-bit word (the calibration then starts again).
std::optional<TouchFit> fit_touch_calibration(const std::array<TouchTarget, 8>& targets);

// Where a target's raw reading lands through a fit.
std::array<int, 2> touch_cross_point(const TouchTarget& target, const TouchFit& fit);

// Always 0: whether anything was saved shows in the record.
std::int16_t calibrate_touch();
// The service program's entry (its arguments are not used).
int run_calibrate_touch_program(int argc, char** argv);
