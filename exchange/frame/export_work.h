// One call of a record export module: the working page header, the step's test,
// the study and the patient's export record, held for exactly that call. The
// per-patient loading and the patient fields, and the step bytes each test type
// keeps in its study record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/frame/export_call.h"
#include "exchange/frame/export_record.h"
#include "records/page_file.h"
#include "records/study_file.h"
#include "records/test_capture.h"

enum class ExportFamily : std::uint8_t { kDelimex, kDicom, kVestra };

struct VestraPatientStream;

// Where a test type keeps its export bytes in a 300-byte study record; -1 for a
// byte the type does not have. `pvr`, `ppg` and `doppler` tell the waveform
// kinds apart (their summary strings differ).
struct ExportStepBytes {
  std::uint8_t type;
  std::int16_t export_at;
  std::int16_t reference_at;
  std::int16_t letter_at;
  std::int16_t gain_scale_at;
  std::int16_t first_column_at;
  std::int16_t panel_flags_at;
  const char* kind;  // "PVR", "PPG", "DP" or ""
};
// The row of `type`, or null for a type no export knows (0 among them). TIMER
// (16) and lines (20) have no export byte; 255 ends the study.
const ExportStepBytes* export_step_bytes(std::uint8_t type);

inline constexpr int kExportNoTime = 2147483647;

struct ExportWork {
  ExportCall call;
  // The packed records sit aligned, as everywhere else: their 16-bit fields
  // are read in place.
  alignas(8) PageHeader header {};  // the working header, never written back
  alignas(8) TestCapture test {};  // the step's test
  std::vector<std::uint8_t> study;  // the whole study file, its header record first
  int step_count = 0;
  alignas(8) StudyRecord record {};  // the step record being walked
  int step = 0;                     // its number
  std::int32_t exam_time = 0;
  ExportRecord record_out {kDelimexRecord};
  int record_index = 0;
  std::uint32_t newest_dos_time = 0;  // the dated loader's newest test file time
  std::string data_folder;            // the run-time data folder at the call
  VestraPatientStream* vestra = nullptr;  // VESTRA: the patient's part of the free-data stream

  // A file of the data folder ("<data><name>").
  std::string data_path(std::string_view name) const { return data_folder + std::string(name); }
  std::string_view header_text(std::size_t at, std::size_t size) const;
};

// The first capture of <dos_path> (a spectral block may follow it): false when
// the file is missing or shorter. The caller makes its indices safe before it
// indexes samples.
bool read_whole_capture(const std::string& dos_path, TestCapture& out);

// A fresh work for a call: the data folder from the hardware setup.
void begin_export_work(ExportWork& work, const ExportCall& call, const ExportRecordKind& kind);

// The steps of the per-patient loading, also alone for VESTRA, which zeroes the
// page marks too, evaluates no formulas and opens its files between them:
// <data><N>.pdf whole (false: missing or short) with the body zeroed;
bool read_working_header(ExportWork& work, bool zero_marks);
// the creation time of <data>0.<N> when it reads whole, else 0;
void read_exam_time(ExportWork& work);
// the study the first test file of the patient names, and its header record:
// 0, or 10.
int read_patient_study(ExportWork& work);
// All of them with the formula variables reset: 0, 9 (no header) or 10.
int load_export_patient(ExportWork& work);

// Study record i (1..step count) into work.record; false when the study holds
// no whole record there.
bool take_export_record(ExportWork& work, int i);

// The patient fields 201..209 from the working header. DELIMEX fills each only
// while it is empty (the first page of a patient wins); DICOM fills the name
// only while empty and rewrites the others from every page.
void fill_delimex_patient_fields(ExportWork& work);
void fill_dicom_patient_fields(ExportWork& work);
