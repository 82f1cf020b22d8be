// Pressure frame boxes: a built-in run-length image of 72 rows of 138 pixels,
// written opaque (its white runs included) in palette index 3.
#pragma once

#include <cstdint>
#include <span>

#include "pages/raster/draw_records.h"

inline constexpr int kBoxWidth = 138;
inline constexpr int kBoxHeight = 72;

struct BoxRun {
  std::uint8_t colour;  // palette index
  std::uint8_t length;
};

// The runs of box image row 0..71, left to right.
std::span<const BoxRun> box_row_runs(int row);

// A box with its top-left corner at (left, top).
void setup_box_record(DrawRecord& record, int left, int top);
