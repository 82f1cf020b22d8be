// The waveform generators: a captured trace becomes a panel of the page header,
// its samples in the shared column area, two label lines expanded from the
// record's templates, and the panel's variables for later formulas. PVR (record
// types 1 and 8), PPG (5, 9, 12) and Doppler (6) share the scheme and differ in
// where their fields lie, the label escapes they know and the variables they set;
// a Doppler panel also carries its spectrum into the page's spectral raster.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/page_file.h"
#include "records/test_capture.h"

// Label escapes: bytes 1..7 set the colour of the rest; the others stand for a
// value of the capture.
inline constexpr char kEscapeGain = 9;
inline constexpr char kEscapePressure = 10;      // PVR
inline constexpr char kEscapeSweep = 11;
inline constexpr char kEscapeModuleValue = 12;   // PVR
inline constexpr char kEscapeProbe = 13;         // Doppler
inline constexpr char kEscapeAmplitude = 14;

// Each expands a template into the label pool at its position, ends it with a
// NUL and moves the position past it; returns the label's offset. A label that
// does not fit in the pool is cut and still terminated; a full pool gives an
// empty label.
std::int16_t expand_pvr_label(std::string_view label_template);
std::int16_t expand_ppg_label(std::string_view label_template);
std::int16_t expand_doppler_label(std::string_view label_template);

// The two-digit amplitude of panel `panel` (0..11) over its sample bytes, at the
// capture's sweep rate; "**" when the rate or the panel's width gives none.
std::string panel_amplitude(int panel);

// The same over any page header's panel and a sweep rate (the exports lay their
// own working header).
std::string header_panel_amplitude(const PageHeader& header, int panel, int sweep_rate);

// The gain text of a row (0..3) and gain (0..10), "N/A" outside the table; the
// sweep speed of a rate (0..4), "**" outside. Padded to the page's widths.
const char* panel_gain_text(int row, int gain);
const char* sweep_speed_text(int rate);

// A module value on a 0..1000 scale: min(v, 2692) x 1000 / 2692, rounded.
int scale_module_value(int v);

// The time the trace's window ended: the capture time less the time the trace ran
// on after it. False for a sweep rate outside 0..4, which has no sample duration.
bool trace_end_time(const TestCapture& capture, std::int32_t& out);

// A number as three characters, held to 0..999: leading zero digits as blanks.
std::string three_characters(int value);
