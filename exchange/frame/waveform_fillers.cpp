// Waveform steps: PVR (types 1, 8), PPG and VRT (5, 9, 12) and Doppler (6).
#include <algorithm>
#include <cstring>
#include <string>

#include "exchange/frame/step_fillers.h"
#include "pages/builder/panel_generators.h"
#include "pages/formula.h"
#include "dispatch/program_dispatch.h"

using namespace export_fill;

namespace {

// Places in the step record that lay_panel reads for the panel's x and y. The other positions
// (first column, letter, flags, gain scale) come from the step's ExportStepBytes, while these two
// are the same for every step filled here.
constexpr std::size_t kXAt = 33, kYAt = 35;
constexpr int kLastGainScale = 2;  // the gain-scale rows the exports know
constexpr int kModuleValueCap = 999;

// The mark's index and, when it lies on a sample, the trace's value there.
void set_mark(const ExportWork& work, const char* prefix, char letter, int mark) {
  // A negative mark sets neither the index nor the value variable.
  if (mark < 0) return;
  set_letter_variable(prefix, letter, mark);
  // A mark at or past sample_count keeps its index variable but gets no value, and the second test
  // keeps the read inside channel1.
  if (mark < work.test.sample_count && mark < kCaptureSamples)
    set_letter_variable(prefix, letter, work.test.channel1[mark], "v");
}

// Lays the window's samples into panel k; false when the record puts the panel
// where the header has none.
bool lay_panel(ExportWork& work, const ExportStepBytes& b, char letter, PagePanel*& laid) {
  const int first = s16(work, static_cast<std::size_t>(b.first_column_at));
  // These tests run before the header is touched, so a refused record leaves it and `laid` as they
  // were. The letter is checked here because it indexes the panels below, and the first column
  // must be a multiple of 8: 16 passes, 20 does not.
  if (letter < 'A' || letter > 'L' || first < 0 || first % 8 != 0 || first > kPageLastFirstColumn) return false;
  PagePanel& p = work.header.panels[letter - 'A'];
  // Starting from a fresh panel matters because the loop below counts up p.columns.
  p = PagePanel {};
  p.x = s16(work, kXAt);
  p.y = s16(work, kYAt);
  p.first_column = static_cast<std::int16_t>(first);
  p.baseline = static_cast<std::uint8_t>(work.test.baseline & 0xFF);
  p.flags = u8(work, static_cast<std::size_t>(b.panel_flags_at));
  p.mark1 = work.test.mark1;
  p.mark2 = work.test.mark2;
  int c = first;
  // The window excludes its start and includes its end: start 100 and end 340 give 240 columns
  // when they all fit. A negative index is skipped without using up a column.
  for (int i = work.test.window_start + 1; i <= work.test.window_end; ++i) {
    if (i < 0) continue;
    // Stops at the end of the capture or at the page's right edge, so p.columns holds what was
    // really laid and may be less than the window's length.
    if (i >= kCaptureSamples || c >= kPageColumns) break;
    put_column_sample(work.header, c, work.test.channel1[i]);
    ++c;
    ++p.columns;
  }
  laid = &p;
  return true;
}

// DICOM slots keep the leading blanks of the padded gain and speed texts; the other family gets
// them trimmed.
std::string texts_for(ExportFamily family, const char* padded) {
  return family == ExportFamily::kDicom ? std::string(padded) : std::string(trim_leading_blanks(padded));
}

int fill_waveform(ExportWork& work, int loaded, ExportFamily family) {
  if (!loaded || (work.test.flags & kCaptureNoResult)) return 0;
  const ExportStepBytes* b = export_step_bytes(work.record.bytes[0]);
  // A negative first_column_at ends the step here; lay_panel casts it to an unsigned offset.
  if (!b || b->first_column_at < 0) return 0;
  const char letter = static_cast<char>(u8(work, static_cast<std::size_t>(b->letter_at)));
  PagePanel* panel = nullptr;
  // The return value is not needed: a refused panel leaves `panel` null, which gives the amplitude
  // "**" and a width of 0, while the slot and the other variables are still filled.
  lay_panel(work, *b, letter, panel);

  // The byte is read as signed, so 0xFF becomes -1. Scales of 3 and above are replaced by the pair
  // -1 and 0 on the next line.
  const int scale = static_cast<std::int8_t>(u8(work, static_cast<std::size_t>(b->gain_scale_at)));
  const char* gain = scale <= kLastGainScale ? panel_gain_text(scale, work.test.gain) : panel_gain_text(-1, 0);
  const char* speed = sweep_speed_text(work.test.sweep_rate);
  const bool pvr = std::strcmp(b->kind, "PVR") == 0;
  const int pressure = work.test.channel2[bounded_sample_index(work.test.window_end)];

  const int f = export_byte(work);
  if (export_field_in_range(family, f)) {
    const std::string amplitude =
        panel ? header_panel_amplitude(work.header, letter - 'A', work.test.sweep_rate) : std::string("**");
    std::string c, v, p;
    if (pvr) {
      // The cap of 999 applies to the slot texts only: a pressure of 1200 prints as 999, while the
      // "c" variable below gets 1200. The "v" variable likewise takes the module value unscaled
      // and uncapped.
      c = std::to_string(std::min(pressure, kModuleValueCap));
      v = std::to_string(std::min(scale_module_value(work.test.module_value), kModuleValueCap));
      p = "PVR";
    } else if (std::strcmp(b->kind, "PPG") == 0) {
      p = "PPG";
    } else {
      p = work.test.probe == 16 ? "DP5" : "DP8";
    }
    set_slot_strings(work.record_out.slot(f),
                     {texts_for(family, gain), texts_for(family, speed), amplitude, c, v, p});
  }

  if (pvr) {
    set_letter_variable("c", letter, pressure);
    set_letter_variable("v", letter, work.test.module_value);
  }
  // "N/A" is no number for formula_value, so it is stored as 0.
  set_letter_variable("g", letter, std::strcmp(gain, "N/A") == 0 ? 0.0 : formula_value(gain));
  if (work.test.sweep_rate >= 0 && work.test.sweep_rate <= 4) set_letter_variable("s", letter, formula_value(speed));
  set_letter_variable("w", letter, panel ? panel->columns : 0);
  set_mark(work, "m", letter, work.test.mark1);
  set_mark(work, "n", letter, work.test.mark2);
  set_letter_variable("tw", letter, seconds_since_exam(work));
  return 0;
}

}  // namespace

// The twelve entry points differ only in the family they pass. The kind of step comes from the
// record's first byte, not from which function is called.
int fill_delimex_dualpvr(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_delimex_onepvr(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_delimex_dualppg(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_delimex_oneppg(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_delimex_vrt(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_delimex_doppler(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDelimex); }
int fill_dicom_dualpvr(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
int fill_dicom_onepvr(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
int fill_dicom_dualppg(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
int fill_dicom_oneppg(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
int fill_dicom_vrt(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
int fill_dicom_doppler(ExportWork& work, int loaded) { return fill_waveform(work, loaded, ExportFamily::kDicom); }
