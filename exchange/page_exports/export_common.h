// What the page exports share: the common start of each call (arguments, the
// page rebuilt by IPROC), output numbers, copies that never leave half a file,
// and the outside programs they hand pages to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Result codes of the page exports (besides IPROC's own).
inline constexpr int kExportBadArguments = 1;
inline constexpr int kExportNoList = 4;
inline constexpr int kExportNoNumber = 10;
inline constexpr int kExportNoAppend = 11;

// The highest patient number an export takes: its text goes into file names.
inline constexpr int kExportPatientMax = 998;
inline constexpr int kOutputNumberLimit = 1000;

// Export Code bits of the page exports.
inline constexpr std::uint8_t kCodeKeepPatientNumber = 0x08;
inline constexpr std::uint8_t kCodeStartViewer = 0x10;
inline constexpr std::uint8_t kCodeViewerCommand = 0x20;
inline constexpr std::uint8_t kCodeMinimise = 0x80;

struct ExportStart {
  bool end = false;       // argv[1] was "END": the final phase
  int patient = 0;        // 1..998 otherwise
  std::string stem;       // argv[1]
  std::string folder;     // argv[2], the output folder (a prefix)
  std::uint8_t code = 0;  // argv[3]
};

// Checks the arguments and, for a patient, rebuilds its page with IPROC. 0 to go
// on (see `start.end`), else the call's result.
int export_common_start(int argc, char** argv, ExportStart& start);

// The output file's name without extension: the patient number with bit 0x08,
// else one above the largest leading number of the folder's names (1 when
// empty). 0, or kExportNoNumber at 1000.
int output_name(std::uint8_t code, int patient, std::string_view dos_folder, std::string& name);

// The leading decimal number of a text: blanks and one sign, then digits.
long leading_number(std::string_view text);

// The patient's page in the data folder.
std::string page_file_path(std::string_view stem);

// Copies a file whole: the target appears complete under its name or not at all.
// 0, or the failing step's errno.
int copy_file_whole(const std::string& from_dos, const std::string& to_dos);

// c:\temp\exinfo's name, study type and date columns, cut to 29, 29 and 20
// characters; all empty when fewer than `want` bytes can be read.
struct ExportInfoFields {
  std::string name, type, date;
};
ExportInfoFields read_export_info(std::size_t want);

// Outside programs: the host ones by default; tests replace them to look at the
// instrument while a program "runs".
struct OutsideRunners {
  int (*command)(const std::string& line, const std::vector<std::string>& environment);
  int (*program)(const std::vector<std::string>& argv);
};
extern OutsideRunners outside_runners;

// With bit 0x80 the main window is minimised for the object's life, then restored
// and repainted whole.
class MinimisedWhile {
 public:
  explicit MinimisedWhile(std::uint8_t code);
  ~MinimisedWhile();
  MinimisedWhile(const MinimisedWhile&) = delete;
  MinimisedWhile& operator=(const MinimisedWhile&) = delete;

 private:
  bool active_;
};
