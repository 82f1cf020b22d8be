// Waveform and spectral panels on the page: heights, widths, the level rows, the
// grid, baselines, marks, overflow, the spectral frame and levels, and panels cut
// at the page's right edge.
#include <gtest/gtest.h>

#include <algorithm>

#include "pages/raster/panel_painter.h"
#include "tests/pages/raster/raster_fixture.h"

namespace {

using namespace rastertest;

constexpr int kX = 400, kY = 500;

// The rows of a waveform panel (relative to its top) whose pixel `k` is black.
std::vector<int> black_rows(const Raster& r, int k, int x = kX, int y = kY) {
  std::vector<int> rows;
  for (int row = 0; row < 480; ++row)
    if (r.at(x + k, y + row) == kInkBlack) rows.push_back(row);
  return rows;
}

TEST(WaveformPanel, Is473RowsHighWhateverItsBaseline) {
  for (int baseline : {-1, 0, 1, 2, 128, 242, 243, 255}) {
    PageFile p;
    p.header.panels[0] = panel(kX, kY, 0, 10, baseline < 0 ? 0 : kPanelBaseline, std::max(baseline, 0), 2);
    fill_columns(p.header, 0, 10, 60);
    Raster r;
    ASSERT_EQ(render(p, r), kRenderDone);
    EXPECT_EQ(r.rows_not_white(kX + 6), std::pair(kY, kY + kWaveformRows - 1)) << baseline;  // the mark
  }
}

TEST(WaveformPanel, LevelsTakeTwoRowsButOneAtEachSkipEntry) {
  // A flat trace at level L is black on the rows painted at L, and on a row that
  // stands for two levels when the upper one is L.
  struct Case {
    int level;
    std::vector<int> rows;
  } cases[] = {
      {255, {0, 1}},     {244, {22, 23}},   {243, {24, 25}},  // 0xF3: its second row also stands for 242
      {242, {25, 26}},   {236, {37, 38}},   {235, {38, 39}},  {2, {468, 469}},
      {1, {470, 471}},   {0, {471, 472}},
  };
  for (const Case& c : cases) {
    PageFile p;
    p.header.panels[0] = panel(kX, kY, 0, 4, kPanelPlain);
    fill_columns(p.header, 0, 4, c.level);
    Raster r;
    ASSERT_EQ(render(p, r), kRenderDone);
    EXPECT_EQ(black_rows(r, 4), c.rows) << c.level;
  }
}

TEST(WaveformPanel, TheBaselineKeepsBothItsRows) {
  struct Case {
    int baseline;
    std::vector<int> rows;
  } cases[] = {{243, {24, 25}}, {242, {25, 26}}, {236, {37, 38}}, {128, {}}, {1, {470, 471}}, {0, {471, 472}}};
  for (const Case& c : cases) {
    PageFile p;
    p.header.panels[0] = panel(kX, kY, 0, 10, kPanelBaseline | kPanelPlain, c.baseline);
    fill_columns(p.header, 0, 10, 200);
    Raster r;
    ASSERT_EQ(render(p, r), kRenderDone);
    std::vector<int> full;  // rows black across the whole panel
    for (int row = 0; row < kWaveformRows; ++row) {
      bool all = true;
      for (int k = 0; k < 30 && all; ++k) all = r.at(kX + k, kY + row) == kInkBlack;
      if (all) full.push_back(row);
    }
    ASSERT_FALSE(full.empty()) << c.baseline;
    if (c.baseline == 128) {
      ASSERT_EQ(full.size(), 2u);
      EXPECT_EQ(full[1], full[0] + 1);
    } else {
      EXPECT_EQ(full, c.rows) << c.baseline;
    }
    EXPECT_EQ(r.at(kX - 1, kY + full[0]), kInkWhite);
    EXPECT_EQ(r.at(kX + 30, kY + full[0]), kInkWhite);
  }
}

TEST(WaveformPanel, TwoColumnsAreSixPixelsWide) {
  for (int columns : {2, 0, 1}) {  // fewer than two are read as two
    PageFile p;
    p.header.panels[0] = panel(kX, kY, 0, 2, kPanelBaseline, 100);
    Bytes image = image_of(p);
    std::memcpy(image.data() + offsetof(PageHeader, panels) + 6, &columns, 2);
    Raster r;
    ASSERT_EQ(render_bytes(image, r), kRenderDone);
    const int row = kY + black_rows(r, 0).front();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.at(kX + k, row), kInkBlack) << columns << " " << k;
    EXPECT_EQ(r.at(kX + 6, row), kInkWhite) << columns;
    EXPECT_EQ(r.at(kX - 1, row), kInkWhite) << columns;
  }
}

TEST(WaveformPanel, TheCurveJoinsWidenedSamples) {
  // Samples 0 and 90: the pixel values 0, 30, 60, 90, so the rise is drawn in
  // three 3-pixel steps, each across the levels between its two values.
  EXPECT_EQ(widen_samples(std::vector<std::uint8_t> {0, 90}), (std::vector<std::int16_t> {0, 30, 60, 90}));
  EXPECT_EQ(widen_samples(std::vector<std::uint8_t> {90, 0, 1}), (std::vector<std::int16_t> {90, 60, 30, 0, 0, 0, 1}));
  EXPECT_EQ(widen_samples(std::vector<std::uint8_t> {10, 12}), (std::vector<std::int16_t> {10, 10, 11, 12}));
  EXPECT_EQ(widen_samples(std::vector<std::uint8_t> {12, 10}), (std::vector<std::int16_t> {12, 12, 11, 10}));
  std::uint8_t row[12];
  std::fill_n(row, 12, kInkWhite);
  paint_curve_row(row, 12, {0, 30, 60, 90}, 45, false);  // only the pair 30..60 crosses 45
  EXPECT_EQ(std::count(row, row + 12, kInkBlack), 3);
  EXPECT_EQ(row[1], kInkBlack);
  EXPECT_EQ(row[3], kInkBlack);
  std::fill_n(row, 12, kInkWhite);
  paint_curve_row(row, 2, {50, 50, 50, 50}, 50, false);  // held to the width given
  EXPECT_EQ(row[2], kInkWhite);
  EXPECT_EQ(row[1], kInkBlack);
}

TEST(WaveformPanel, TheGridFollowsThePhaseTable) {
  // 600 columns: 1800 pixels, wider than the 1-mm positions reach. Samples at 0
  // keep the curve off every row but the last ones.
  PageFile p;
  p.header.panels[0] = panel(100, kY, 0, 600);
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  for (int row = 0; row < 470; ++row) {
    const int type = kGridPhaseRows[static_cast<std::size_t>((58 - row % 59 + 59) % 59)];
    std::vector<int> want;
    if (type == kGridDotted)
      for (int k = 0; k < 1800; ++k)
        if (k % 4 < 2) want.push_back(k);
    if (type == kGridMillimetre || type == kGridFiveMm)
      for (std::size_t i = 0; i < kGridMillimetres.size(); i += type == kGridFiveMm ? 5 : 1) want.push_back(kGridMillimetres[i]);
    std::vector<int> blue;
    for (int k = -2; k < 1802; ++k) {
      const std::uint8_t v = r.at(100 + k, kY + row);
      if (v == kInkBlue) blue.push_back(k);
      else ASSERT_EQ(v, kInkWhite) << row << " " << k;
    }
    ASSERT_EQ(blue, want) << "row " << row << " type " << type;
  }
  // Rows 0, 59, 118 ... are dotted lines; 1-mm dots every 11 or 12 rows.
  EXPECT_EQ(r.at(100, kY + 59), kInkBlue);
  EXPECT_EQ(r.at(102, kY + 59), kInkWhite);
  EXPECT_EQ(r.at(111, kY + 12), kInkBlue);
  EXPECT_EQ(r.at(111, kY + 3), kInkWhite);
  EXPECT_EQ(r.at(159, kY + 3), kInkBlue);
}

TEST(WaveformPanel, APlainPanelHasNoGridAndTheWaveformIsTransparent) {
  PageFile p;
  p.header.panels[0] = panel(kX, kY, 0, 100, kPanelPlain);
  p.header.panels[1] = panel(kX, 1200, 0, 100);
  p.header.pressures[0] = {kX + 19, 1200 + 11, kPressureBox, {}};  // a box under the second panel
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  for (int row = 0; row < 470; ++row)
    for (int k = 0; k < 300; ++k) ASSERT_EQ(r.at(kX + k, kY + row), kInkWhite);
  EXPECT_EQ(r.at(kX + 50, 1201), kInkCyan);  // a row with no grid: the box shows
  EXPECT_EQ(r.at(kX + 0, 1200), kInkBlue);   // the dotted line over it
  EXPECT_EQ(r.at(kX + 2, 1200), kInkCyan);
}

TEST(WaveformPanel, MarksAreDrawnOnlyInsideThePanel) {
  struct Case {
    int mark;
    int pixel;  // the first black pixel from the panel's left, -1 none
  } cases[] = {{0, 0}, {9, 27}, {10, -1}, {2900, -1}, {-1, -1}, {-5, -1}};
  for (const Case& c : cases) {
    PageFile p;
    p.header.panels[0] = panel(kX, kY, 0, 10, kPanelPlain, 0, c.mark);
    fill_columns(p.header, 0, 10, 200);
    Raster r;
    ASSERT_EQ(render(p, r), kRenderDone);
    const int row = kY + 200;  // away from the curve
    int first = -1;
    for (int x = 0; x < kRasterWidth && first < 0; ++x)
      if (r.at(x, row) != kInkWhite) first = x - kX;
    EXPECT_EQ(first, c.pixel) << c.mark;
    if (c.pixel >= 0) {
      EXPECT_EQ(r.at(kX + c.pixel + 2, row), kInkBlack);
      EXPECT_EQ(r.at(kX + c.pixel + 3, row), kInkWhite);
      EXPECT_EQ(r.rows_not_white(kX + c.pixel + 1), std::pair(kY, kY + kWaveformRows - 1));
    }
  }
}

TEST(WaveformPanel, OverflowColumnsAreRedOnTheFirstAndLastTwoRows) {
  PageFile p;
  p.header.panels[0] = panel(kX, kY, 0, 10, kPanelPlain);
  const int samples[10] = {256, 256, 256, 255, 255, 300, 300, 0, 0, 0};
  for (int c = 0; c < 10; ++c) put_column_sample(p.header, c, samples[c]);
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  struct Probe {
    int k, row, want;
  } probes[] = {
      {0, 0, kInkRed},     {4, 1, kInkRed},     {9, 0, kInkBlack},  {10, 1, kInkBlack},  // 256: 0xFF and the bit
      {0, 2, kInkWhite},   {18, 472, kInkRed},  {18, 471, kInkRed}, {18, 470, kInkWhite},
      {24, 472, kInkBlack}, {27, 471, kInkBlack},                                           // 0 without the bit
  };
  for (const Probe& pr : probes) EXPECT_EQ(r.at(kX + pr.k, kY + pr.row), pr.want) << pr.k << "," << pr.row;
}

TEST(WaveformPanel, FlagsOfASpectralPanelWithoutASpectralBlockDrawAWaveform) {
  PageFile p;
  p.header.panels[0] = panel(kX, kY, 0, 10, kPanelSpectralLevels | kPanelEnvelopes, 0, 1);
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.rows_not_white(kX + 3), std::pair(kY, kY + kWaveformRows - 1));
  EXPECT_EQ(r.at(kX + 1, kY), kInkBlue);   // a dotted grid line, not the spectral frame
  EXPECT_EQ(r.at(kX + 7, kY), kInkWhite);
  EXPECT_EQ(r.at(kX + 8, kY + 1), kInkWhite);
}

// A spectral panel of 20 columns at (kX, kY) with the given flags.
PageFile spectral_page(int flags, int baseline = 0) {
  PageFile p;
  p.header.panels[0] = panel(kX, kY, 8, 20, flags, baseline);
  p.spectral.assign(kSpectralRasterSize, 0);
  std::uint8_t* column5 = p.spectral.data() + kSpectralLevels + kSpectralColumnBytes * (8 + 5);
  column5[77] = 0x21;  // rows 0..2 level 1, rows 3..5 level 2
  column5[76] = 0x43;
  column5[0] = 0x05;   // the last rows, level 5 then 0
  return p;
}

TEST(SpectralPanel, Is468RowsOfLevelsUnderAFrame) {
  Raster r;
  ASSERT_EQ(render(spectral_page(kPanelSpectralLevels | kPanelBaseline, 128), r), kRenderDone);
  EXPECT_EQ(r.rows_not_white(kX + 1), std::pair(kY, kY + kSpectralRows - 1));
  const int base = kColourLevels, blue = kInkBlue;
  struct Probe {
    int k, row, want;
  } probes[] = {
      {0, 0, blue},        {1, 0, base},        {3, 0, blue},        {4, 0, blue},       {59, 0, blue},
      {15, 0, base + 1},   {17, 2, base + 1},   {15, 3, base + 2},   {16, 6, base + 3},  {16, 9, base + 4},
      {16, 12, base},      {19, 0, blue},       {18, 0, base},
      {0, 1, base},        {0, 4, blue},        {59, 4, blue},       {58, 4, base},      {0, 5, base},  // edges when c mod 4 is 0 or 3
      {0, 58, base},       {1, 58, blue},       {2, 58, blue},       {3, 58, base},      {21, 58, blue},
      {22, 58, blue},      {23, 58, base},      {58, 58, blue},      {57, 58, blue},     {56, 58, base},
      {38, 58, blue},      {36, 58, base},                                                              // ticks
      {0, 467, blue},      {1, 467, base},      {3, 467, blue},      {15, 464, base + 5}, {15, 467, blue},
      {30, 234, kInkGreen}, {0, 235, kInkGreen}, {30, 233, base},    {30, 236, base},                   // 128 * 233 / 255 = 116
  };
  for (const Probe& pr : probes) EXPECT_EQ(r.at(kX + pr.k, kY + pr.row), pr.want) << pr.k << "," << pr.row;
  EXPECT_EQ(r.at(kX + 60, kY + 4), kInkWhite);
}

TEST(SpectralPanel, GreyLevelsAndAPlainPanel) {
  Raster r;
  ASSERT_EQ(render(spectral_page(kPanelSpectralLevels | kPanelGreyLevels | kPanelPlain), r), kRenderDone);
  EXPECT_EQ(r.at(kX, kY), kGreyLevels);       // no frame
  EXPECT_EQ(r.at(kX + 3, kY + 4), kGreyLevels);
  EXPECT_EQ(r.at(kX + 15, kY), kGreyLevels + 1);
  EXPECT_EQ(r.at(kX + 16, kY + 9), kGreyLevels + 4);
}

TEST(SpectralPanel, EnvelopesAndWaveformAreBlackCurves) {
  PageFile p = spectral_page(kPanelEnvelopes | kPanelWaveOverSpectrum | kPanelPlain);
  for (int c = 8; c < 28; ++c) {
    p.spectral[kSpectralEnvelopeA + static_cast<std::size_t>(c)] = 78;   // (78 - 1) * 233 / 155 = 115
    p.spectral[kSpectralEnvelopeB + static_cast<std::size_t>(c)] = 156;  // 155 * 233 / 155 = 233
    put_column_sample(p.header, c, 110);                                 // 110 * 233 / 255 = 100
  }
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  std::vector<int> rows;
  for (int row = 0; row < kSpectralRows; ++row)
    if (r.at(kX + 30, kY + row) == kInkBlack) rows.push_back(row);
  // Level c / 2 on the row whose counter is c = 467 - row.
  EXPECT_EQ(rows, (std::vector<int> {0, 1, 467 - 231, 467 - 230, 467 - 201, 467 - 200}));
  EXPECT_EQ(r.at(kX + 15, kY + 50), kColourLevels);  // levels are not drawn without their flag
}

TEST(SpectralPanel, SetsItsWholeAreaOverWhatIsBelow) {
  PageFile p = spectral_page(kPanelSpectralLevels | kPanelPlain);
  p.header.pressures[0] = {kX + 19, kY + 11, kPressureBox, {}};
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.at(kX + 2, kY + 2), kColourLevels);
  EXPECT_EQ(r.at(kX + 60, kY + 2), kInkCyan);  // the box beyond the panel's 60 pixels
}

// Panels, marks and boxes that would reach past the row, the column area or the
// spectral raster are cut where they end.
TEST(PanelClipping, APanelAtTheRightEdgeIsCutThere) {
  // 2960 columns from x 2000: 8880 pixels, of which the row holds 400.
  PageFile p;
  p.header.panels[0] = panel(2000, kY, 0, kPageColumns, kPanelBaseline, 100, 2959, 100);
  for (int c = 0; c < kPageColumns; ++c) put_column_sample(p.header, c, c % 300);
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.at(2396, kY), kInkBlue);  // the dotted line, pixel 396
  EXPECT_EQ(r.at(2397, kY), kInkBlue);
  EXPECT_EQ(r.at(2398, kY), kInkWhite);
  EXPECT_EQ(r.at(2399, kY), kInkWhite);
  EXPECT_EQ(r.rows_not_white(2300), std::pair(kY, kY + kWaveformRows - 1));  // mark 100
  EXPECT_EQ(r.at(0, kY + 1), kInkWhite);  // nothing wraps onto the next row

  PageFile s = p;
  s.header.panels[0].flags = kPanelSpectralLevels | kPanelEnvelopes | kPanelWaveOverSpectrum;
  s.spectral.assign(kSpectralRasterSize, 0x77);
  std::fill_n(s.spectral.begin(), 2 * kPageColumns, 100);  // both envelopes: (100 - 1) * 233 / 155 = 148
  ASSERT_EQ(render(s, r), kRenderDone);
  EXPECT_EQ(r.at(2399, kY + 100), kColourLevels + 7);
  EXPECT_EQ(r.at(2399, kY + 467 - 297), kInkBlack);
  EXPECT_EQ(r.at(2399, kY + 467 - 298), kColourLevels + 7);
  EXPECT_EQ(r.at(0, kY + 1), kInkWhite);
}

TEST(PanelClipping, ColumnsPastTheColumnAreaAreNotRead) {
  // 100 columns from 2952: only the eight that exist, 24 pixels.
  PageFile p;
  p.header.panels[0] = panel(kX, kY, 2952, 8, kPanelBaseline | kPanelPlain, 100);
  Bytes image = image_of(p);
  const std::int16_t columns = 100;
  std::memcpy(image.data() + offsetof(PageHeader, panels) + 6, &columns, 2);
  Raster r;
  ASSERT_EQ(render_bytes(image, r), kRenderDone);
  const int row = kY + black_rows(r, 0).front();
  EXPECT_EQ(r.at(kX + 23, row), kInkBlack);
  EXPECT_EQ(r.at(kX + 24, row), kInkWhite);
  // The same as a spectral panel: its levels and envelopes stay in the raster.
  PageFile s = p;
  s.header.panels[0].flags = kPanelSpectralLevels | kPanelEnvelopes;
  s.spectral.assign(kSpectralRasterSize, 0x33);
  image = image_of(s);
  std::memcpy(image.data() + offsetof(PageHeader, panels) + 6, &columns, 2);
  ASSERT_EQ(render_bytes(image, r), kRenderDone);
  EXPECT_EQ(r.at(kX + 23, kY + 100), kColourLevels + 3);
  EXPECT_EQ(r.at(kX + 24, kY + 100), kInkWhite);
}

TEST(PanelClipping, ABoxAtTheRightEdgeIsCutThere) {
  PageFile p;
  p.header.pressures[0] = {2399, 1011, kPressureBox, {}};
  Raster r;
  ASSERT_EQ(render(p, r), kRenderDone);
  EXPECT_EQ(r.at(2379, 1000), kInkWhite);
  EXPECT_EQ(r.at(2380, 1000), kInkCyan);
  EXPECT_EQ(r.at(2399, 1000), kInkCyan);
  EXPECT_EQ(r.at(2399, 1020), kInkWhite);  // column 19 of the box: its white inside
  EXPECT_EQ(r.at(2388, 1020), kInkCyan);
  EXPECT_EQ(r.at(0, 1001), kInkWhite);     // nothing wraps onto the next row
}

}  // namespace
