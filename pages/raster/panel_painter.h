// Waveform and spectral panels. A waveform panel is 473 rows high: levels 255
// down to 0, two rows a level, one row fewer at each entry of the level-skip
// table, over a 1-mm grid. A spectral panel is 468 rows: 156 frequency bins of
// three rows each, with its envelopes and waveform over the levels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pages/raster/draw_records.h"

inline constexpr int kWaveformRows = 473;
inline constexpr int kSpectralRows = 468;

// Levels whose second row is dropped (the row after stands for both); entry 0
// never matches.
extern const std::array<std::uint8_t, 40> kLevelSkip;

// Grid row types by grid phase 0..58, and the row types.
extern const std::array<std::uint8_t, 59> kGridPhaseRows;
enum GridRow : std::uint8_t {
  kGridDotted = 1,       // groups of four pixels, the first two set
  kGridMillimetre = 2,   // the 1-mm positions
  kGridFiveMm = 3,       // every fifth 1-mm position
  kGridNone = 4,
  kGridSolid = 5,        // every pixel black
};
// Pixel positions of the 1-mm grid from a panel's left edge (none beyond 1773).
extern const std::array<std::int16_t, 151> kGridMillimetres;

// n samples widened to 3n - 2 pixel values: s, s + d/3, s + 2d/3 for each pair of
// neighbours (d = t - s, truncated toward zero), then the last sample.
std::vector<std::int16_t> widen_samples(std::span<const std::uint8_t> samples);

// The curve rule: pixels k..k+2 are on the curve at `level` when the pixel values
// at k and k+1 straddle it, or are equal to it (or to level + 1 on a row that
// stands for two levels). Sets those pixels of row[0..width) to black.
void paint_curve_row(std::uint8_t* row, int width, const std::vector<std::int16_t>& values, int level, bool both_levels);

// Paints one grid row of a panel `width` pixels wide by the row type.
void paint_grid_row(std::uint8_t* row, int width, int row_type);

void setup_waveform_panel(DrawRecord& record, const PageRender& render, const PagePanel& panel);
void setup_spectral_panel(DrawRecord& record, const PageRender& render, const PagePanel& panel);
