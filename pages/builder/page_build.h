// The page builders' working state and the services their generators share.
// One page is built at a time; the state is process-wide and started afresh by
// each run (begin_page_build), as the generators read and fill it in place: the
// record being walked, the step's capture and spectral data, the page's header
// and items. The items, their string pool, the graphic items and the lines are
// kept in memory and written with the header in one replace of the page file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "platform/files.h"
#include "records/study_file.h"
#include "records/test_capture.h"

inline constexpr std::int32_t kNoTime = 2147483647;  // the comparison time before any is known

// No page x has it: the first pair record of a run never matches.
inline constexpr int kNoPairX = 2401;

struct PageRecordKind;

struct PageBuild {
  char patient_text[12] = {};         // N as the caller passed it
  int patient = 0;                    // N as a number, 1..999
  std::string page_file;              // host path of <data><N>.pdf under the spelling it has
  host::FileTimes page_times {};      // the header file's times as the run found them
  PageFile page;                      // header, text items, pool, graphic items, lines
  char study_name[kStudyNameSize] = {};
  std::vector<std::uint8_t> study;    // the study file, header record first
  int record_count = 0;               // the study header's step count
  int record_number = 0;              // the record being walked, 1..record_count
  StudyRecord record {};              // its bytes
  std::int32_t exam_time = 0;         // creation time of 0.<N>, 0 when unknown
  std::size_t label_pool_position = 0;
  bool page_spectral = false;         // a capture with spectral data is on the page
  int last_note_y = -1;               // y of the last note or symptom line, -1 none yet
  int previous_pair_x = kNoPairX;     // SPRINT: x of the last pair record placed
};

extern PageBuild page_build;
// The capture a step record uses, and its spectral data (when its flags say so).
extern TestCapture page_capture;
extern SpectralBlock page_spectral_block;
// The page's spectral raster, filled column by column by the Doppler panels.
extern std::uint8_t page_spectral_raster[kSpectralRasterSize];

// "<data folder><name>", a DOS path.
std::string data_file_path(std::string_view name);

// A fresh state for patient N (its text and number): everything cleared, the
// spectral raster zeroed, the header buffer empty.
void begin_page_build(const char* patient_text, int patient);

// Loads the capture that step record `step` uses into page_capture (and
// page_spectral_block): the step named by `reference` when it has the same side
// and site; else, for a reference to itself or beyond the study or to another
// site, the same measurement from the patient's other page made closest in time
// to this exam; else the step's own test file. Data taken from elsewhere is
// written back as this step's test file. 1 loaded, 0 nothing to use, -1 the
// step's test file could not be rewritten (the build ends with a file error).
int load_step_data(int step, int reference, int count);

// Writes page_capture (with its spectral block when it has one), under the
// current study's name, as <data><step>.<N>, replacing the file whole; 0 or the
// errno of the failure, the old file then unchanged.
int copy_step_data(int step);

// Reads <data><step>.<page> into page_capture and page_spectral_block; sets
// `page` to 0 when it cannot.
void read_other_step_data(int step, int& page);

// The times the built page keeps: the header file's time as both its last-access
// and last-write time, so that building a page does not make it newer.
host::FileTimes keep_page_file_time(const host::FileTimes& status);

// Writes the page from the built state over the page file, replacing it whole
// with the times keep_page_file_time names. 0, or 11 when the page cannot be
// assembled or written (the file is then as it was).
int write_built_page();

// ---- The steps of a build that IPROC and SPRINT share ---------------------------

// "Generating. . ." while the page is built.
void show_progress_box();
// The header as the page starts from it: the patient's texts, and nothing of a
// page built before (marks, panels, labels, samples, pressures, counts). 0, or 9
// when <data><N>.pdf cannot be read.
int read_page_header();
// The exam's time: the creation time in 0.<N>, 0 when unknown.
void read_exam_time();
// The study that test file <data><name> names, read with its header checked: 0, or
// 10 when the test file is not whole, names no "NNNNNNNN.sty" or the study is
// missing or not of this format.
int read_study_named_in(const std::string& test_file);
// Record i of the study into page_build.record; false when the study ends before it.
bool take_study_record(int i);
// The record in page_build.record, of the kind given: a step's data loaded (by
// `reference`) and its generator run, a page item, formulas or the end record's
// page length. 0, or the code that ends the build.
int run_page_record(const PageRecordKind& kind, int reference);
// Logs the record's unknown type; the code that ends the build (11).
int unknown_record_type();
