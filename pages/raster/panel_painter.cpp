/*
 * Draws signal panels one pixel row at a time into the shared row buffer. The setup functions turn
 * a panel into a draw record: they clip its width, widen its samples to three pixels a column and
 * store the row painter, which the render then calls once per page row. The painters keep their
 * place in the record's payload, counting down from the top, so rows cannot be skipped or
 * repeated. Within a row later layers cover earlier ones: grid or spectral levels first, curves
 * over them.
 */
#include "pages/raster/panel_painter.h"

#include <algorithm>
#include <cstring>

#include "pages/raster/page_raster.h"

// Read from the high entries towards the low ones as the level falls, so the entries from 1 on
// have to ascend. 256 levels of two rows less 39 dropped rows give the 473 rows of a panel.
const std::array<std::uint8_t, 40> kLevelSkip = {
    0xFF, 0x01, 0x07, 0x0D, 0x13, 0x1A, 0x20, 0x26, 0x2D, 0x33, 0x3A, 0x40, 0x46, 0x4D,
    0x53, 0x5A, 0x60, 0x66, 0x6D, 0x73, 0x7A, 0x80, 0x86, 0x8D, 0x93, 0x9A, 0xA0, 0xA6,
    0xAD, 0xB3, 0xBA, 0xC0, 0xC6, 0xCD, 0xD3, 0xDA, 0xE0, 0xE6, 0xEC, 0xF3};

const std::array<std::uint8_t, 59> kGridPhaseRows = {
    4, 4, 3, 3, 4, 4, 3, 3, 4, 4, 3, 2, 4, 4, 3, 3, 4, 4, 3, 3, 4, 4, 3, 2, 4, 4, 3, 3, 4, 4,
    3, 3, 4, 4, 2, 3, 4, 4, 3, 3, 4, 4, 3, 3, 4, 4, 2, 3, 4, 4, 3, 3, 4, 4, 3, 3, 4, 4, 1};

// The positions have to ascend, because paint_grid_row stops at the first one outside the width.
const std::array<std::int16_t, 151> kGridMillimetres = {
    0,    11,   23,   35,   47,   59,   70,   82,   94,   106,  118,  130,  141,  153,  165,  177,  189,  200,
    212,  224,  236,  248,  260,  271,  283,  295,  307,  319,  330,  342,  354,  366,  378,  390,  401,  413,
    425,  437,  449,  460,  472,  484,  496,  508,  520,  531,  543,  555,  567,  579,  590,  602,  614,  626,
    638,  650,  661,  673,  685,  697,  709,  721,  732,  744,  756,  768,  780,  791,  803,  815,  827,  839,
    851,  862,  874,  886,  898,  910,  922,  933,  945,  957,  969,  981,  993,  1004, 1016, 1028, 1040, 1052,
    1063, 1075, 1087, 1099, 1111, 1123, 1134, 1146, 1158, 1170, 1182, 1194, 1205, 1217, 1229, 1241, 1253, 1264,
    1276, 1288, 1300, 1312, 1324, 1335, 1347, 1359, 1371, 1383, 1394, 1406, 1418, 1430, 1442, 1454, 1465, 1477,
    1489, 1501, 1513, 1524, 1536, 1548, 1560, 1572, 1584, 1595, 1607, 1619, 1631, 1643, 1654, 1666, 1678, 1690,
    1702, 1714, 1725, 1737, 1749, 1761, 1773};

namespace {

constexpr int kSpectralTop = kSpectralRows - 1;  // 467: the counter of the first row

std::uint8_t* panel_row(int x) { return page_row_buffer.data() + x; }

// The pixels of a panel 3n wide that lie on the row.
int row_width(int x, int columns) { return std::clamp(kRasterWidth - x, 0, 3 * columns); }

std::span<const std::uint8_t> panel_samples(const PageRender& render, const PagePanel& panel) {
  return {render.page.header.columns + panel.first_column, static_cast<std::size_t>(panel.columns)};
}

// The leftmost column is the top bit of its byte: column 10 is tested in byte 1 with mask 0x20.
bool column_overflows(const PageHeader& h, int column) {
  return (h.overflow[column / 8] & (0x80 >> (column % 8))) != 0;
}

void waveform_row(DrawRecord& record, PageRender& render, int) {
  auto& w = std::get<WaveformDraw>(record.payload);
  // At a skipped level such as 243 the first row is drawn as usual and the next already stands for
  // 242, with both_levels set; 242 then gets its own second row, so the two levels take three rows
  // instead of four.
  if (w.second_row && w.level == w.level_skip[static_cast<std::size_t>(w.skip_index)]) {
    // This row stands for the second row of the level and the first of the next.
    --w.skip_index;
    --w.level;
    w.both_levels = true;
    w.second_row = false;
  }
  std::uint8_t* row = panel_row(w.x);
  if (w.level == w.baseline) {
    std::memset(row, kInkBlack, static_cast<std::size_t>(w.width));
  } else {
    if (w.grid) paint_grid_row(row, w.width, kGridPhaseRows[static_cast<std::size_t>(w.grid_phase)]);
    paint_curve_row(row, w.width, w.values, w.level, w.both_levels);
  }
  // Repeated on each row of the panel, so a mark becomes a vertical line three pixels wide.
  for (int m : w.marks) {
    if (m < 0 || m >= w.columns) continue;  // a mark outside the panel is not drawn
    for (int k = 3 * m; k < 3 * m + 3 && k < w.width; ++k) row[k] = kInkBlack;
  }
  // Only the top two and bottom two rows are touched, and only pixels already black turn red, so
  // this has to follow the curve and the marks.
  if (w.row < 2 || w.row >= kWaveformRows - 2) {
    const PageHeader& h = render.page.header;
    for (int i = 0; i < w.columns && 3 * i < w.width; ++i) {
      if (!column_overflows(h, w.first_column + i)) continue;
      for (int k = 3 * i; k < 3 * i + 3 && k < w.width; ++k)
        if (row[k] == kInkBlack) row[k] = kInkRed;
    }
  }
  w.grid_phase = w.grid_phase == 0 ? 58 : w.grid_phase - 1;
  w.both_levels = false;
  ++w.row;
  if (w.second_row) {
    --w.level;
    w.second_row = false;
  } else {
    w.second_row = true;
  }
  // Done after the rows of level 0. A baseline at level 1 keeps both its rows and
  // level 0 then has one: the panel stays 473 rows high.
  if (w.level < 0 || w.row == kWaveformRows) record.state = kDrawFinished;
}

void spectral_row(DrawRecord& record, PageRender& render, int) {
  auto& s = std::get<SpectralDraw>(record.payload);
  const int c = s.counter;
  std::uint8_t* row = panel_row(s.x);
  const int w = s.width, full = 3 * s.columns;
  // Fills with the colour of level 0 first, which lets the loop below skip zero levels.
  std::memset(row, s.base, static_cast<std::size_t>(w));
  if (s.frame) {
    if (c == kSpectralTop || c == 0) {
      for (int k = 0; k < w; ++k)
        if (k % 4 == 0 || k % 4 == 3) row[k] = kInkBlue;
    } else {
      if (c % 4 == 0 || c % 4 == 3) {
        row[0] = kInkBlue;
        if (full - 1 < w) row[full - 1] = kInkBlue;
      }
      // Ticks fall every 58.5 rows, worked in tenths: c = 58 gives 590 % 585 = 5 and c = 116 gives
      // 0, both less than one row.
      if ((c + 1) * 10 % 585 / 10 == 0) {
        for (int t = 1; t < 23; t += 4)
          for (int k : {t, t + 1, full - 1 - t, full - 2 - t})
            if (k >= 0 && k < w && k < full) row[k] = kInkBlue;
      }
    }
  }
  if (c / 2 == s.baseline) std::memset(row, kInkGreen, static_cast<std::size_t>(w));
  if (s.levels) {
    // A byte holds two bins of three rows, the low half shown above the high half. Row 4 from the
    // top reads the high half of byte 77; row 7 reads the low half of byte 76.
    const int from_top = kSpectralTop - c;
    const std::size_t byte = static_cast<std::size_t>(77 - from_top / 6);
    const bool high = from_top % 6 >= 3;
    const std::uint8_t* levels = render.page.spectral.data() + kSpectralLevels;
    for (int i = 0; i < s.columns && 3 * i < w; ++i) {
      const std::uint8_t b = levels[static_cast<std::size_t>(s.first_column + i) * kSpectralColumnBytes + byte];
      const int level = high ? b >> 4 : b & 0x0F;
      if (level == 0) continue;
      for (int k = 3 * i; k < 3 * i + 3 && k < w; ++k) row[k] = static_cast<std::uint8_t>(s.base + level);
    }
  }
  // Curves come last so that they stay visible over the levels; two rows share one curve level,
  // 233 down to 0.
  if (s.envelopes) {
    paint_curve_row(row, w, s.envelope_a, c / 2, false);
    paint_curve_row(row, w, s.envelope_b, c / 2, false);
  }
  if (s.waveform) paint_curve_row(row, w, s.values, c / 2, false);
  if (--s.counter < 0) record.state = kDrawFinished;
}

}  // namespace

// Samples 10 and 20 give 10, 13, 16, 20. The early return for no samples also keeps the unsigned 3
// * size - 2 from wrapping.
std::vector<std::int16_t> widen_samples(std::span<const std::uint8_t> samples) {
  std::vector<std::int16_t> out;
  if (samples.empty()) return out;
  out.reserve(3 * samples.size() - 2);
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    const int s = samples[i], d = samples[i + 1] - s;
    out.push_back(static_cast<std::int16_t>(s));
    out.push_back(static_cast<std::int16_t>(s + d / 3));
    out.push_back(static_cast<std::int16_t>(s + 2 * d / 3));
  }
  out.push_back(samples.back());
  return out;
}

// The lower value of a sloping pair is left out and the upper one kept: 10 to 13 paints levels 11,
// 12 and 13, whichever way it runs. A flat pair paints only its own level, so both_levels gives it
// back the row that the skip took. Fewer than two values paint nothing.
void paint_curve_row(std::uint8_t* row, int width, const std::vector<std::int16_t>& values, int level, bool both_levels) {
  const int pairs = static_cast<int>(values.size()) - 1;
  for (int k = 0; k < pairs && k < width; ++k) {
    const int a = values[static_cast<std::size_t>(k)], b = values[static_cast<std::size_t>(k) + 1];
    const bool on = (a < level && level <= b) || (b < level && level <= a) ||
                    (a == b && (b == level || (both_levels && b == level + 1)));
    if (!on) continue;
    for (int p = k; p < k + 3 && p < width; ++p) row[p] = kInkBlack;
  }
}

void paint_grid_row(std::uint8_t* row, int width, int row_type) {
  switch (row_type) {
    case kGridDotted:
      for (int k = 0; k < width; k += 4) {
        row[k] = kInkBlue;
        if (k + 1 < width) row[k + 1] = kInkBlue;
      }
      break;
    case kGridMillimetre:
    case kGridFiveMm: {
      const std::size_t every = row_type == kGridFiveMm ? 5 : 1;
      for (std::size_t i = 0; i < kGridMillimetres.size() && kGridMillimetres[i] < width; i += every)
        row[kGridMillimetres[i]] = kInkBlue;
      break;
    }
    case kGridSolid: std::memset(row, kInkBlack, static_cast<std::size_t>(width)); break;
    default: break;
  }
}

void setup_waveform_panel(DrawRecord& record, const PageRender& render, const PagePanel& panel) {
  WaveformDraw w;
  w.x = panel.x;
  w.columns = panel.columns;
  w.first_column = panel.first_column;
  w.width = row_width(panel.x, panel.columns);
  w.baseline = panel.flags & kPanelBaseline ? panel.baseline : -1;
  w.marks = {panel.mark1, panel.mark2};
  w.grid = !(panel.flags & kPanelPlain);
  // Each record has its own copy, because the change below depends on this panel's baseline. With
  // baseline 64 the entry 64 becomes 63, so level 63 gives up the row instead.
  w.level_skip = kLevelSkip;
  // The baseline keeps both its rows: an entry equal to it moves one level down.
  if (w.baseline >= 0)
    for (std::uint8_t& e : w.level_skip)
      if (e == w.baseline) --e;
  w.values = widen_samples(panel_samples(render, panel));
  record.start_row = panel.y;
  record.state = kDrawWaiting;
  record.painter = waveform_row;
  record.payload = std::move(w);
}

void setup_spectral_panel(DrawRecord& record, const PageRender& render, const PagePanel& panel) {
  SpectralDraw s;
  s.x = panel.x;
  s.columns = panel.columns;
  s.first_column = panel.first_column;
  s.width = row_width(panel.x, panel.columns);
  s.base = panel.flags & kPanelGreyLevels ? kGreyLevels : kColourLevels;
  s.levels = panel.flags & kPanelSpectralLevels;
  s.envelopes = panel.flags & kPanelEnvelopes;
  s.waveform = panel.flags & kPanelWaveOverSpectrum;
  s.frame = !(panel.flags & kPanelPlain);
  // Scaled to the panel's curve levels: 255 lands on the top level 233, and 128 on 116.
  s.baseline = panel.flags & kPanelBaseline ? panel.baseline * 233 / 255 : -1;
  // Needs the page's spectral data; build_draw_lists comes here only when there is some.
  const std::uint8_t* raster = render.page.spectral.data();
  const auto n = static_cast<std::size_t>(panel.columns);
  const auto first = static_cast<std::size_t>(panel.first_column);
  s.envelope_a = widen_samples({raster + kSpectralEnvelopeA + first, n});
  s.envelope_b = widen_samples({raster + kSpectralEnvelopeB + first, n});
  s.values = widen_samples(panel_samples(render, panel));
  record.start_row = panel.y;
  record.state = kDrawWaiting;
  record.painter = spectral_row;
  record.payload = std::move(s);
}
