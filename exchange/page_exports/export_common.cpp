/*
 * Shared steps of the page exports. export_common_start turns the four arguments into an
 * ExportStart and, unless the call is "END", has IPROC rebuild the patient's page before anything
 * is copied. The exports then pick a number, copy the page from the data folder and read the study
 * columns from exinfo. MinimisedWhile ties the window's state to a scope.
 */
#include "exchange/page_exports/export_common.h"

#include <cctype>
#include <cerrno>

#include "records/patient_list.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"

OutsideRunners outside_runners = {host::run_command_line_env, host::run_program};

// Text without leading digits gives 0, so a file named "abc.vlx" does not raise the largest number
// in output_name.
long leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1000000000L) break;  // far above any limit that reads it
  }
  return negative ? -value : value;
}

int export_common_start(int argc, char** argv, ExportStart& start) {
  if (argc != 4 || !argv[1] || !argv[2] || !argv[3]) return kExportBadArguments;
  start.stem = argv[1];
  start.folder = argv[2];
  // The code is a decimal text holding bits: "136" is 0x88, which keeps the patient number and
  // minimises the window.
  start.code = static_cast<std::uint8_t>(leading_number(argv[3]));
  start.end = start.stem == "END";
  // The final phase has no patient, so it leaves before the number check and IPROC.
  if (start.end) return 0;
  // Only a plain number: it becomes part of file names.
  start.patient = parse_patient_number(start.stem);
  if (start.patient < 1 || start.patient > kExportPatientMax) return kExportBadArguments;
  const ProgramEntry iproc = find_program(kIprocPath);
  if (!iproc) return kResultInternalError;
  // Program arguments are writable char pointers, so the path constant is copied into a string
  // that lives through the call.
  std::string path = kIprocPath;
  char* iproc_argv[] = {path.data(), start.stem.data(), nullptr};
  return iproc(2, iproc_argv);
}

int output_name(std::uint8_t code, int patient, std::string_view dos_folder, std::string& name) {
  if (code & kCodeKeepPatientNumber) {
    name = std::to_string(patient);
    return 0;
  }
  long largest = 0;
  for (const host::DirEntry& e : host::find_entries(std::string(dos_folder) + "*.*")) {
    if (e.is_dir) continue;
    largest = std::max(largest, leading_number(e.name));
  }
  // Gaps are not refilled: 7.vlx and 12.vlx give 13. With 999 present the next would be 1000,
  // which is refused.
  if (largest + 1 >= kOutputNumberLimit) return kExportNoNumber;
  name = std::to_string(largest + 1);
  return 0;
}

std::string page_file_path(std::string_view stem) {
  return std::string(text_of(hardware_setup.data_folder)) + std::string(stem) + ".PDF";
}

int copy_file_whole(const std::string& from_dos, const std::string& to_dos) {
  const auto bytes = host::read_file(host::host_path(from_dos));
  // EIO stands in when errno is 0, so a failed read cannot be returned as success.
  if (!bytes) return errno ? errno : EIO;
  return host::write_file_atomic(host::host_path(to_dos), *bytes);
}

ExportInfoFields read_export_info(std::size_t want) {
  ExportInfoFields f;
  const auto bytes = host::read_file(host::host_path("c:\\temp\\exinfo"));
  // `want` is both the smallest size accepted and the limit for the columns, so it must be at
  // least 80 for a whole date (60 to 79).
  if (!bytes || bytes->size() < want) return f;
  auto column = [&](std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = at; i < at + width && i < want && (*bytes)[i] != 0; ++i)
      text.push_back(static_cast<char>((*bytes)[i]));
    return text;
  };
  f.name = column(0, 29);
  f.type = column(30, 29);
  f.date = column(60, 20);
  return f;
}

MinimisedWhile::MinimisedWhile(std::uint8_t code) : active_((code & kCodeMinimise) != 0) {
  if (active_) host::minimise_window();
}

// Being a destructor, this also runs when the caller returns early.
MinimisedWhile::~MinimisedWhile() {
  if (!active_) return;
  host::restore_window();
  mark_dirty(kDirtyWindow);
}
