// Waveform panels: PVR, PPG and Doppler records put their step's trace on the page.
#include "pages/builder/panel_generators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/builder/page_items.h"
#include "pages/formula.h"
#include "platform/debug.h"

namespace {

enum class PanelKind : std::uint8_t { kPvr, kPpg, kDoppler };

// Where each kind keeps its fields in the record.
struct PanelLayout {
  PanelKind kind;
  std::size_t gain_row;      // s8, 0..3: the gain text's row
  std::size_t gain;          // s8: the step's gain setting; another capture gain is flagged
  std::size_t flags;         // copied to the panel
  std::size_t first_column;  // s16, a multiple of 8
  std::size_t label1;
  std::size_t label2;
};

constexpr PanelLayout kPvrLayout {PanelKind::kPvr, 51, 53, 55, 61, 63, 135};
constexpr PanelLayout kPpgLayout {PanelKind::kPpg, 37, 39, 41, 47, 49, 121};
constexpr PanelLayout kDopplerLayout {PanelKind::kDoppler, 39, 41, 43, 51, 53, 125};

constexpr std::size_t kLetterAt = 32;
constexpr std::size_t kXAt = 33;
constexpr std::size_t kYAt = 35;
constexpr std::size_t kTemplateSize = 72;
// PVR: the cuff pressure and the module value are flagged outside these.
constexpr std::size_t kPressureLowAt = 40;
constexpr std::size_t kPressureHighAt = 42;
constexpr std::size_t kValueLowAt = 44;
constexpr std::size_t kValueHighAt = 46;

constexpr char kFlagColour = 6;
constexpr char kNormalColour = 7;
constexpr const char* kNoGain = "N/A";
constexpr const char* kNoSweep = "**";

// Gain texts by row and gain 0..10.
constexpr const char* kGainTexts[4][11] = {
    {".50", ".75", "  1", "1.5", "  2", "  3", "  4", "  6", "  8", " 12", " 16"},
    {"768", "512", "384", "256", "192", "128", " 96", " 64", " 48", " 32", " 24"},
    {"   6", "   4", "   3", "   2", " 1.5", "   1", " .75", "  .5", ".375", " .25", ".188"},
    {"244", "N/A", "122", "N/A", " 61", "N/A", " 30", "N/A", " 15", "N/A", "7.6"},
};
constexpr int kPvrUnitRow = 2;       // " mmHg/20mm" after the gain text
constexpr int kDopplerUnitRow = 1;   // " Hz/mm"
constexpr int kDopplerSpectralRow = 3;

// Sweep speeds in mm/s, and how long one sample lasts, by sweep rate.
constexpr const char* kSweepTexts[5] = {" 1", " 2", " 5", "10", "25"};
constexpr int kSampleTicks[5] = {150, 75, 30, 15, 6};
constexpr int kTicksPerSecond = 592;

bool sweep_rate_known(int rate) { return rate >= 0 && rate <= 4; }

// The gain text's row: a Doppler row follows the capture, rows 1 (Hz/mm) and 3
// (the spectral scale) trading places with its spectral data.
int gain_row(const PanelLayout& l) {
  int row = static_cast<std::int8_t>(record_u8(l.gain_row));
  if (l.kind == PanelKind::kDoppler) {
    const bool spectral = (page_capture.flags & kCaptureSpectral) != 0;
    if (row == kDopplerSpectralRow && !spectral) row = kDopplerUnitRow;
    else if (row == kDopplerUnitRow && spectral) row = kDopplerSpectralRow;
  }
  return row;
}

const char* gain_text(int row) { return panel_gain_text(row, page_capture.gain); }

const char* sweep_text() { return sweep_speed_text(page_capture.sweep_rate); }

int pressure_at_window_end() { return page_capture.channel2[bounded_sample_index(page_capture.window_end)]; }

// A label template expanded: colour codes copied (the colour in force follows
// them), escapes replaced by their values; a flagged value stands in colour 6
// between the colour codes, any unit after them.
std::string expand_label(const PanelLayout& l, int panel, std::string_view label_template) {
  std::string out;
  char colour = kNormalColour;
  const auto add = [&](const std::string& text, bool flagged) {
    if (flagged) out += kFlagColour;
    out += text;
    if (flagged) out += colour;
  };
  for (const char c : label_template) {
    if (c >= 1 && c <= 7) {
      out += c;
      colour = c;
      continue;
    }
    switch (c) {
      case kEscapeGain: {
        const int row = gain_row(l);
        add(gain_text(row), page_capture.gain != static_cast<std::int8_t>(record_u8(l.gain)));
        if (l.kind == PanelKind::kPvr && row == kPvrUnitRow) out += " mmHg/20mm";
        if (l.kind == PanelKind::kDoppler && row == kDopplerUnitRow) out += " Hz/mm";
        continue;
      }
      case kEscapeSweep: out += sweep_text(); continue;
      case kEscapeAmplitude: out += panel_amplitude(panel); continue;
      default: break;
    }
    if (l.kind == PanelKind::kPvr && c == kEscapePressure) {
      const int v = pressure_at_window_end();
      add(three_characters(v), v > record_s16(kPressureHighAt) || v < record_s16(kPressureLowAt));
    } else if (l.kind == PanelKind::kPvr && c == kEscapeModuleValue) {
      const int v = scale_module_value(page_capture.module_value);
      add(three_characters(v), v > record_s16(kValueHighAt) || v < record_s16(kValueLowAt));
    } else if (l.kind == PanelKind::kDoppler && c == kEscapeProbe) {
      out += page_capture.probe == 16 ? '5' : page_capture.probe == 19 ? '4' : '8';
    } else {
      out += c;
    }
  }
  return out;
}

// Writes a label at the pool position and moves the position past its NUL.
std::int16_t put_label(const std::string& text) {
  std::size_t& at = page_build.label_pool_position;
  char* pool = page_build.page.header.labels;
  // A full pool: the last label's NUL serves as an empty one.
  if (at >= kPageLabelPoolSize) return static_cast<std::int16_t>(kPageLabelPoolSize - 1);
  const std::size_t n = std::min(text.size(), kPageLabelPoolSize - at - 1);
  if (n < text.size())
    host::debug_printf("iproc - record %d: a label cut, the label pool is full", page_build.record_number);
  std::memcpy(pool + at, text.data(), n);
  pool[at + n] = '\0';
  const auto offset = static_cast<std::int16_t>(at);
  at += n + 1;
  return offset;
}

// Panel k, its samples and their spectrum; the panel's column count grows with
// each sample written, up to the end of the column area.
void write_samples(int k, bool spectral) {
  PagePanel& p = page_build.page.header.panels[k];
  int c = p.first_column;
  for (int i = page_capture.window_start + 1; i <= page_capture.window_end; ++i) {
    if (i < 0) continue;
    if (i >= kCaptureSamples || c >= kPageColumns) break;
    put_column_sample(page_build.page.header, c, page_capture.channel1[i]);
    if (spectral) {
      const std::uint8_t* from = page_spectral_block.raster;
      page_spectral_raster[kSpectralEnvelopeA + c] = from[kSpectralEnvelopeA + i];
      page_spectral_raster[kSpectralEnvelopeB + c] = from[kSpectralEnvelopeB + i];
      std::memcpy(page_spectral_raster + kSpectralLevels + kSpectralColumnBytes * c,
                  from + kSpectralLevels + kSpectralColumnBytes * i, kSpectralColumnBytes);
    }
    ++c;
    ++p.columns;
  }
}

std::uint8_t spectral_panel_flags(std::uint8_t display) {
  std::uint8_t flags = 0;
  if (display & 0x01) flags |= kPanelWaveOverSpectrum;
  if (display & 0x02) flags |= kPanelEnvelopes;
  if (display & 0x04) flags |= kPanelSpectralLevels;
  if (!(display & 0x10)) flags |= kPanelGreyLevels;
  return flags;
}

void set_variable(const char* prefix, char letter, double value, const char* suffix = "") {
  set_named_variable(std::string(prefix) + letter + suffix, value);
}

// The mark's sample index, and the trace's value there when the mark lies on a sample.
void set_mark_variables(const char* prefix, char letter, int mark) {
  if (mark < 0) return;
  set_variable(prefix, letter, mark);
  if (mark < page_capture.sample_count && mark < kCaptureSamples)
    set_variable(prefix, letter, page_capture.channel1[mark], "v");
}

void set_panel_variables(const PanelLayout& l, char letter, const PagePanel& p) {
  if (l.kind == PanelKind::kPvr) {
    set_variable("c", letter, pressure_at_window_end());
    set_variable("v", letter, page_capture.module_value);
  }
  const char* gain = gain_text(gain_row(l));
  set_variable("g", letter, std::strcmp(gain, kNoGain) == 0 ? 0.0 : formula_value(gain));
  const bool rate_known = sweep_rate_known(page_capture.sweep_rate);
  if (rate_known) set_variable("s", letter, formula_value(sweep_text()));
  set_variable("w", letter, p.columns);
  set_mark_variables("m", letter, page_capture.mark1);
  set_mark_variables("n", letter, page_capture.mark2);
  std::int32_t end = 0;
  if (rate_known && trace_end_time(page_capture, end)) {
    const bool timed = page_build.exam_time > 0 && page_capture.capture_time > 0;
    set_variable("tw", letter, timed ? static_cast<double>(end) - page_build.exam_time : 0.0);
  }
}

int emit_panel(const PanelLayout& l) {
  if (page_capture.flags & kCaptureNoResult) return 0;
  const char letter = static_cast<char>(record_u8(kLetterAt));
  const int first = record_s16(l.first_column);
  // The header has twelve panels and 2960 columns: a record that names others
  // would write past them.
  if (letter < 'A' || letter > 'L' || first < 0 || first % 8 != 0 || first > kPageLastFirstColumn) {
    host::debug_printf("iproc - record %d: panel %d at column %d is not on the page, left out",
                       page_build.record_number, letter, first);
    return 0;
  }
  const int k = letter - 'A';
  PagePanel& p = page_build.page.header.panels[k];
  p = PagePanel {};
  p.x = record_s16(kXAt);
  p.y = record_s16(kYAt);
  p.first_column = static_cast<std::int16_t>(first);
  p.baseline = static_cast<std::uint8_t>(page_capture.baseline & 0xFF);
  p.flags = record_u8(l.flags);
  p.mark1 = page_capture.mark1;
  p.mark2 = page_capture.mark2;
  const bool spectral = l.kind == PanelKind::kDoppler && (page_capture.flags & kCaptureSpectral);
  write_samples(k, spectral);
  if (spectral) {
    p.flags |= spectral_panel_flags(page_spectral_block.display_flags);
    page_build.page_spectral = true;
  }
  p.label1 = put_label(expand_label(l, k, record_text(l.label1, kTemplateSize)));
  p.label2 = put_label(expand_label(l, k, record_text(l.label2, kTemplateSize)));
  set_panel_variables(l, letter, p);
  return 0;
}

std::int16_t expand_with(const PanelLayout& l, std::string_view label_template) {
  const char letter = static_cast<char>(record_u8(kLetterAt));
  const int k = letter >= 'A' && letter <= 'L' ? letter - 'A' : 0;
  return put_label(expand_label(l, k, label_template.substr(0, std::min(label_template.size(), kTemplateSize))));
}

}  // namespace

int emit_pvr_panel() { return emit_panel(kPvrLayout); }
int emit_ppg_panel() { return emit_panel(kPpgLayout); }
int emit_doppler_panel() { return emit_panel(kDopplerLayout); }

std::int16_t expand_pvr_label(std::string_view label_template) { return expand_with(kPvrLayout, label_template); }
std::int16_t expand_ppg_label(std::string_view label_template) { return expand_with(kPpgLayout, label_template); }
std::int16_t expand_doppler_label(std::string_view label_template) {
  return expand_with(kDopplerLayout, label_template);
}

const char* panel_gain_text(int row, int gain) {
  if (row < 0 || row > 3 || gain < 0 || gain > 10) return kNoGain;
  return kGainTexts[row][gain];
}

const char* sweep_speed_text(int rate) { return sweep_rate_known(rate) ? kSweepTexts[rate] : kNoSweep; }

std::string panel_amplitude(int panel) {
  return header_panel_amplitude(page_build.page.header, panel, page_capture.sweep_rate);
}

std::string header_panel_amplitude(const PageHeader& header, int panel, int sweep_rate) {
  int window = 0;
  switch (sweep_rate) {
    case 2: window = 15; break;
    case 3: window = 30; break;
    case 4: window = 75; break;
    default: return "**";
  }
  if (panel < 0 || panel >= kPagePanels) return "**";
  const PagePanel& p = header.panels[panel];
  const int columns = std::min<int>(p.columns, kPageColumns - p.first_column);
  if (p.first_column < 0 || columns < 3 * window) return "**";
  const std::uint8_t* samples = header.columns + p.first_column;
  int top = window;
  for (int j = window; j < columns; ++j)
    if (samples[j] > samples[top]) top = j;
  const int max = samples[top];
  int min = max, rising = 0;
  // Back from the peak to the foot of its upstroke: the lowest sample before the
  // trace has risen for a third of the window.
  for (int j = top; j >= 0; --j) {
    const int v = samples[j];
    if (v > max) break;
    if (v > min) {
      if (++rising >= window / 3) break;
    } else if (v < min) {
      min = v;
      rising = 0;
    }
  }
  const int scaled = (max - min) * 5;
  char text[8];
  std::snprintf(text, sizeof text, "%02d", scaled / 32 + (scaled % 32 >= 16 ? 1 : 0));
  return text;
}

int scale_module_value(int v) {
  const long long m = std::min(v, 2692);
  const long long q = m * 1000 / 2692;
  return static_cast<int>(m * 1000 % 2692 > 1347 ? q + 1 : q);
}

bool trace_end_time(const TestCapture& capture, std::int32_t& out) {
  const int rate = capture.sweep_rate;
  if (!sweep_rate_known(rate)) return false;
  const long long after = (static_cast<long long>(capture.sample_count) - 1 - capture.window_end) * kSampleTicks[rate];
  long long end = static_cast<long long>(capture.capture_time) - after / kTicksPerSecond;
  if (after % kTicksPerSecond > kTicksPerSecond / 2) --end;
  out = static_cast<std::int32_t>(std::clamp<long long>(end, INT32_MIN, INT32_MAX));
  return true;
}

std::string three_characters(int value) {
  const int v = std::clamp(value, 0, 999);
  const int hundreds = v / 100, tens = v / 10 % 10;
  std::string out(3, ' ');
  if (hundreds != 0) out[0] = static_cast<char>('0' + hundreds);
  if (hundreds != 0 || tens != 0) out[1] = static_cast<char>('0' + tens);
  out[2] = static_cast<char>('0' + v % 10);
  return out;
}
