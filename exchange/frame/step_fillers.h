// The export step fillers: each study step becomes fields of the patient's
// export record and formula variables, its waveform or pressure laid into the
// working page header as the page builder lays it, so that later steps' formulas
// find the same variables. One family each for DELIMEX and DICOM; they differ in
// field range, text padding, text conditions and DUALPRES's result length.
// VESTRA's family writes its own stream instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/frame/export_work.h"

// A filler: (the loader's result) -> 0, or 1 for a notes step in mode 2.
using ExportFiller = int (*)(ExportWork& work, int loaded);

// The filler of a test type in a family; null for a type without one.
ExportFiller export_filler(std::uint8_t type, ExportFamily family);

// Whether a step's export byte names a field of step results: 1..200 and, for
// DELIMEX, 210..239.
bool export_field_in_range(ExportFamily family, int field);

int fill_delimex_dualpvr(ExportWork& work, int loaded);
int fill_delimex_onepvr(ExportWork& work, int loaded);
int fill_delimex_dualppg(ExportWork& work, int loaded);
int fill_delimex_oneppg(ExportWork& work, int loaded);
int fill_delimex_vrt(ExportWork& work, int loaded);
int fill_delimex_doppler(ExportWork& work, int loaded);
int fill_delimex_onepres(ExportWork& work, int loaded);
int fill_delimex_dualpres(ExportWork& work, int loaded);
int fill_delimex_text(ExportWork& work, int loaded);
int fill_delimex_formulas(ExportWork& work, int loaded);
int fill_delimex_lineedit(ExportWork& work, int loaded);
int fill_delimex_thermo(ExportWork& work, int loaded);

int fill_dicom_dualpvr(ExportWork& work, int loaded);
int fill_dicom_onepvr(ExportWork& work, int loaded);
int fill_dicom_dualppg(ExportWork& work, int loaded);
int fill_dicom_oneppg(ExportWork& work, int loaded);
int fill_dicom_vrt(ExportWork& work, int loaded);
int fill_dicom_doppler(ExportWork& work, int loaded);
int fill_dicom_onepres(ExportWork& work, int loaded);
int fill_dicom_dualpres(ExportWork& work, int loaded);
int fill_dicom_text(ExportWork& work, int loaded);
int fill_dicom_formulas(ExportWork& work, int loaded);
int fill_dicom_lineedit(ExportWork& work, int loaded);
int fill_dicom_thermo(ExportWork& work, int loaded);

// VESTRA's: a waveform step adds its sample run and header to the patient's
// free-data bytes, a pressure step sets its slot; other types add nothing.
int fill_vestra_waveform(ExportWork& work, int loaded);
int fill_vestra_pressure(ExportWork& work, int loaded);

int fill_export_lines(ExportWork& work, int loaded);
int fill_export_graphic(ExportWork& work, int loaded);
int fill_export_timer(ExportWork& work, int loaded);

// DELIMEX, after each filler but TIMER's and lines': "<step>.<N>" appended to
// field f as a new string behind its last non-empty one while that lies below
// byte 70; f 240..249 also selects template f - 240.
void add_delimex_file_ref(ExportWork& work, int f, int step);
// DICOM, before each filler: f 240..249 selects template f - 240.
void select_dicom_template(ExportWork& work, int f);

// Shared by the fillers' files.
namespace export_fill {
std::uint8_t u8(const ExportWork& work, std::size_t at);
std::int16_t s16(const ExportWork& work, std::size_t at);
std::string_view text(const ExportWork& work, std::size_t at, std::size_t size);
std::string_view result_text(const ExportWork& work);
std::string_view label_text(const ExportWork& work);
// The step's export byte, or 0 for a type without one.
int export_byte(const ExportWork& work);
// Seconds from the exam to the test's creation; 0 when either is 0 or less.
double seconds_since_exam(const ExportWork& work);
// "<prefix><letter><suffix>" set, for a letter A..Z only.
void set_letter_variable(const char* prefix, char letter, double value, const char* suffix = "");
std::string_view trim_leading_blanks(std::string_view s);
}  // namespace export_fill
