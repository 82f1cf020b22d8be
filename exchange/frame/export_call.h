// The call of a record export module (DELIMEX, DICOM, VESTRA): its arguments
// checked, and the Export Code bits they read.
#pragma once

#include <cstdint>
#include <string>

struct ExportCall {
  bool end = false;          // argv[1] was "END": the final phase
  int patient = 0;           // the temporary patient otherwise
  std::string patient_text;  // its decimal text, spliced into file names
  std::string out;           // argv[2]: the output folder, a prefix
  std::uint16_t code = 0;    // argv[3]: the Export Code
};

// The patient numbers each module takes lie below its limit.
inline constexpr int kDelimexPatientLimit = 1000;
inline constexpr int kDicomPatientLimit = 999;
inline constexpr int kVestraPatientLimit = 1000;

inline constexpr std::uint16_t kExportFromStart = 0x01;  // DELIMEX: outputs written from their start
inline constexpr std::uint16_t kExportNumbered = 0x08;   // DELIMEX: <n>.ASC; VESTRA: always file "1"
inline constexpr std::uint16_t kExportSubfolder = 0x10;  // DELIMEX: the output in a folder of its own
inline constexpr std::uint16_t kExportKeyWait = 0x40;    // DICOM: a key after each file sent
inline constexpr std::uint16_t kExportConsole = 0x80;    // progress on standard output

// 0, or 1 (the "Internal error." result) for an argument count other than 4 or an
// argv[1] that is neither exactly "END" nor a plain patient number 1..limit-1:
// the number is spliced into file names, so "5abc" or "../1" is refused.
int check_export_arguments(int argc, char** argv, int limit, ExportCall& out);
