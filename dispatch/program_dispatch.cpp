/*
 * Calls linked-in programs as if each were started with a command line. The table built from the
 * program list gives test types their paths and, at compile time, two ordered lists of paths: step
 * programs are matched exactly, export modules by prefix. Page builders and export modules go
 * through call_program, which keeps the error number beside the result, then through
 * program_result_text into message_text; step programs and the viewer set no message here. A page
 * builder may note a cause through note_program_failure_cause while it runs, and the text picks it
 * up afterwards.
 */
#include "dispatch/program_dispatch.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dispatch/builtin_program_list.h"
#include "platform/debug.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/study_file.h"

char current_study_text[12] = {};
char current_patient_text[12] = {};

namespace {

// The dispatcher's columns of the program list.
struct ProgramRow {
  const char* path;
  ProgramKind kind;
  std::uint8_t test_type;
  int order;
};

// The list's entry column is dropped here: programs are found by path when they are called.
#define Q7_DISPATCH_ROW(path, entry, kind, type, order) ProgramRow {path, ProgramKind::kind, type, order},
constexpr ProgramRow kProgramRows[] = {Q7_BUILTIN_PROGRAMS(Q7_DISPATCH_ROW)};
#undef Q7_DISPATCH_ROW

constexpr std::size_t dispatched_count(ProgramKind kind) {
  std::size_t n = 0;
  // An order of 0 keeps a program out of the dispatch lists, though its test type can still be
  // looked up.
  for (const ProgramRow& r : kProgramRows) n += r.kind == kind && r.order > 0;
  return n;
}

// The paths of one kind in the order the dispatcher compares them. An order
// beyond the count stops the compile; one given twice leaves a hole, below.
template <ProgramKind kind>
constexpr std::array<const char*, dispatched_count(kind)> in_dispatch_order() {
  // With three programs ordered 1, 2 and 2 the array has three places, the second is written twice
  // and the third stays null, which without_holes reports.
  std::array<const char*, dispatched_count(kind)> paths {};
  for (const ProgramRow& r : kProgramRows)
    if (r.kind == kind && r.order > 0) paths[static_cast<std::size_t>(r.order - 1)] = r.path;
  return paths;
}

template <std::size_t n>
constexpr bool without_holes(const std::array<const char*, n>& paths) {
  for (const char* p : paths)
    if (!p) return false;
  return true;
}

constexpr bool test_types_are_unique() {
  // Type 0 means none and may repeat; any other type must name one program, since
  // test_type_program returns the first match.
  for (const ProgramRow& a : kProgramRows)
    for (const ProgramRow& b : kProgramRows)
      if (&a != &b && a.test_type != 0 && a.test_type == b.test_type) return false;
  return true;
}

// The step programs run_internal_program knows, and the export modules in the
// order their paths are tried against Exp. Control.
constexpr auto kStepPrograms = in_dispatch_order<ProgramKind::kStep>();
constexpr auto kExportModules = in_dispatch_order<ProgramKind::kExport>();
static_assert(without_holes(kStepPrograms) && without_holes(kExportModules), "a dispatch order given twice");
static_assert(test_types_are_unique(), "a test type with two programs");

constexpr std::size_t kExportTextMax = 63;

// The results of the page builders and export modules that have a text of their
// own; -1 (a failure with the runtime's error number) is spelled out apart.
struct ProgramResult {
  int code;
  const char* text;
};
constexpr ProgramResult kProgramResults[] = {
    {kResultInternalError, "Internal error."},
    {kResultNoPatientName, "No patient name, etc..."},
    {kResultNoData, "No waveforms or pressures."},
    {kResultFileError, "File error."},
};

// The caller shows it with show_message_text when the result is not 0.
void set_message(const std::string& text) { set_text(message_text, text); }

int g_failure_cause = 0;

// The name without its four-character extension ("3.PDF" -> "3", "END.END" ->
// "END"), built apart so that the caller's name is never cut; none when nothing
// would be left.
std::optional<std::string> page_file_stem(std::string_view name) {
  if (name.size() <= 4) return std::nullopt;
  return std::string(name.substr(0, name.size() - 4));
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// Calls a registered program; a program that is not linked in fails as starting a
// missing program file does.
int call_program(const char* path, int argc, char** argv, int& error_number) {
  const ProgramEntry entry = find_program(path);
  if (!entry) {
    host::debug_printf("program dispatch - %s is not linked in", path);
    error_number = ENOENT;
    return -1;
  }
  // errno keeps its old value when calls succeed, so it is cleared first and read at once after
  // the call. A result of 65535 is narrowed to 16 bits and counts as -1.
  errno = 0;
  const int result = static_cast<std::int16_t>(entry(argc, argv));
  error_number = errno;
  return result;
}

std::int16_t run_page_builder(const char* path, std::string_view name, const std::string* step) {
  int result = kResultFileError;
  int error_number = 0;
  if (auto stem = page_file_stem(name)) {
    std::string args[3] = {path, *stem, step ? *step : std::string()};
    char* argv[4] = {args[0].data(), args[1].data(), step ? args[2].data() : nullptr, nullptr};
    // A cause noted by an earlier run or outside a page builder is cleared first, so it cannot be
    // shown for this one.
    g_failure_cause = 0;
    result = call_program(path, step ? 3 : 2, argv, error_number);
  } else {
    host::debug_printf("program dispatch - page file name \"%.*s\" has no stem", static_cast<int>(name.size()),
                       name.data());
  }
  // A result of -1 is changed here: with error number 2 it becomes -2, and that is what the caller
  // gets. It is then negative, so the cause below joins only positive codes.
  std::string text = program_result_text("iproc error:", result, error_number);
  // The code's text stays as it always read; the cause goes on its own line.
  if (result > 0 && g_failure_cause > 0) text += "\r" + std::string(std::strerror(g_failure_cause)) + ".";
  g_failure_cause = 0;
  set_message(text);
  return static_cast<std::int16_t>(result);
}

}  // namespace

void note_program_failure_cause(int error_number) { g_failure_cause = error_number; }

const char* test_type_program(std::uint8_t type) {
  // Rows without a test type hold 0, so a search for 0 would return the first of those.
  if (type == 0) return nullptr;
  for (const ProgramRow& r : kProgramRows)
    if (r.test_type == type) return r.path;
  return nullptr;
}

bool is_pair_test_type(std::uint8_t type) {
  return type == kTestDualPvr || type == kTestDualPpg || type == kTestDualPres;
}

StepArgs::StepArgs(std::string_view path, std::string_view study, std::string_view patient, int first, int count,
                   int current)
    : text {std::string(path), std::string(study), std::string(patient), std::to_string(first),
            std::to_string(count), std::to_string(current)} {
  // argv points into this object's own strings, and short ones may keep their characters inside
  // the object; a copy would point back into the original, hence the deleted copies. The last argv
  // entry stays null from its initialiser.
  for (std::size_t i = 0; i < text.size(); ++i) argv[i] = text[i].data();
}

ExportArgs::ExportArgs(std::string_view control, std::string_view stem, std::string_view path, int code)
    : text {std::string(control.substr(0, kExportTextMax)), std::string(stem),
            std::string(path.substr(0, kExportTextMax)), std::to_string(code)} {
  for (std::size_t i = 0; i < text.size(); ++i) argv[i] = text[i].data();
}

std::int16_t run_study_step(std::int16_t type, std::int16_t first, std::int16_t count, std::int16_t current) {
  const auto t = static_cast<std::uint8_t>(type & 0xFF);
  const char* path = test_type_program(t);
  if (!path) return 0;
  // A pair starts at the steps with the parity of `first`: with first 3, current 6 differs in bit
  // 0 and becomes 5, while current 5 stays.
  if (is_pair_test_type(t)) current = static_cast<std::int16_t>(current - ((first ^ current) & 1));
  return run_internal_program(path, text_of(current_study_text), text_of(current_patient_text), first, count,
                             current);
}

std::int16_t run_internal_program(std::string_view path, std::string_view study, std::string_view patient,
                                  std::int16_t first, std::int16_t count, std::int16_t current) {
  // Only listed step programs can be run this way, so a path of another kind gives -1 even when it
  // is registered.
  for (const char* known : kStepPrograms) {
    if (path != known) continue;
    const ProgramEntry entry = find_program(known);
    if (!entry) {
      host::debug_printf("run_internal_program - %s is not linked in", known);
      return -1;
    }
    StepArgs args(path, study, patient, first, count, current);
    return static_cast<std::int16_t>(entry(StepArgs::argc, args.argv.data()));
  }
  return -1;
}

std::int16_t run_iproc(std::string_view page_file_name) { return run_page_builder(kIprocPath, page_file_name, nullptr); }

std::int16_t run_sprint(std::string_view page_file_name, std::int16_t step) {
  const std::string step_text = std::to_string(step);
  return run_page_builder(kSprintPath, page_file_name, &step_text);
}

std::int16_t run_vproc(std::string_view page_file_name, int data_folder) {
  std::string path(data_folder ? text_of(hardware_setup.data_folder) : text_of(hardware_setup.archive_path_1));
  path += page_file_name;
  const ViewerEntry viewer = registered_viewer();
  if (!viewer) {
    host::debug_printf("run_vproc - %s is not linked in", kVprocPath);
    return 0;
  }
  std::string args[2] = {kVprocPath, path};
  char* argv[3] = {args[0].data(), args[1].data(), nullptr};
  const int colour = (hardware_setup.view_printout & 1) ? 0 : 1;
  viewer(2, argv, colour);
  return 0;
}

std::int16_t run_export_module(std::string_view page_file_name, const ExportDestination& dest) {
  int result = kResultFileError;
  int error_number = 0;
  const auto stem = page_file_stem(page_file_name);
  const std::string_view control = std::string_view(dest.control).substr(0, kExportTextMax);
  if (stem && !control.empty() && !dest.path.empty()) {
    for (const char* module : kExportModules) {
      // The first match wins, so where one module's path begins another's, their order in the
      // program list decides. The text after the path is not lost: the module gets the whole Exp.
      // Control up to 63 characters.
      if (!starts_with_nocase(control, module)) continue;
      ExportArgs args(control, *stem, dest.path, dest.code);
      result = call_program(module, ExportArgs::argc, args.argv.data(), error_number);
      break;
    }
  }
  set_message(program_result_text("export error:", result, error_number));
  return static_cast<std::int16_t>(result);
}

std::string program_result_text(std::string_view prefix, int& result, int error_number) {
  std::string text(prefix);
  // Error number 28 gives result -28 and "DOS -28 ." after the prefix; a result of 0 or one not in
  // the table leaves the prefix alone.
  if (result == -1) {
    // An error number of 0 would turn the failure into a success.
    if (error_number <= 0) error_number = 1;
    result = -error_number;
    return text + "DOS " + std::to_string(result) + " .";
  }
  for (const ProgramResult& r : kProgramResults)
    if (r.code == result) return text + r.text;
  return text;
}

std::string print_job_error_text(int code, int error_number) {
  // Unlike program_result_text this leaves the code itself alone: -1 with error number 5 reads
  // "pproc error:DOS -5 .", code 3 reads "pproc error: 3 .".
  if (code == -1) return "pproc error:DOS " + std::to_string(-(error_number <= 0 ? 1 : error_number)) + " .";
  return "pproc error: " + std::to_string(code) + " .";
}
