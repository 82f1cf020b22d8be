// The built-in programs keep the calling convention of stand-alone programs: an
// argument count and text arguments, the first being the program's path. This
// module builds those arguments, finds the linked-in program by its path, calls it
// in-process and turns its result into the message text callers show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/program_registry.h"

// The current study run, as decimal texts: the step programs' and page builders'
// first two arguments.
extern char current_study_text[12];
extern char current_patient_text[12];

// The test type of a study step (byte 0 of its record) selects the program.
enum TestType : std::uint8_t {
  kTestDualPvr = 1,
  kTestOnePres = 2,
  kTestDualPpg = 5,
  kTestDoppler = 6,
  kTestOnePvr = 8,
  kTestOnePpg = 9,
  kTestLineEdit = 10,
  kTestDualPres = 11,
  kTestVrt = 12,
  kTestThermo = 14,
  kTestTimer = 16,
};

inline constexpr const char* kDualPvrPath = "C:\\PROGRAMS\\DUALPVR";
inline constexpr const char* kOnePresPath = "C:\\PROGRAMS\\ONEPRES";
inline constexpr const char* kDualPpgPath = "C:\\PROGRAMS\\DUALPPG";
inline constexpr const char* kDopplerPath = "C:\\PROGRAMS\\DOPPLER";
inline constexpr const char* kLineEditPath = "C:\\PROGRAMS\\LINEEDIT";
inline constexpr const char* kDualPresPath = "C:\\PROGRAMS\\DUALPRES";
inline constexpr const char* kTimerPath = "C:\\PROGRAMS\\TIMER";
inline constexpr const char* kIprocPath = "C:\\PROGRAMS\\IPROC";
inline constexpr const char* kSprintPath = "C:\\PROGRAMS\\SPRINT";
inline constexpr const char* kVprocPath = "C:\\PROGRAMS\\VPROC";
inline constexpr const char* kDicomPath = "C:\\PROGRAMS\\DICOM";
inline constexpr const char* kVestraPath = "C:\\KESP\\VESTRA";
inline constexpr const char* kDelimexPath = "C:\\PROGRAMS\\DELIMEX";
inline constexpr const char* kVelmvexPath = "C:\\PROGRAMS\\VELMVEX";
inline constexpr const char* kSmtpexPath = "C:\\PROGRAMS\\SMTPEX";
inline constexpr const char* kVelmpdfPath = "C:\\PROGRAMS\\VELMPDF";

// What starts a built-in program (the kind column of builtin_program_list.h).
enum class ProgramKind : std::uint8_t {
  kStep,         // run_study_step by the step's test type, run_internal_program by path
  kPageBuilder,  // run_iproc and run_sprint
  kExport,       // run_export_module, by the prefix of Exp. Control
  kImport,       // the import control service
  kService,      // run_service_program, by code
};

// The program path of a test type, or null for a type without one.
const char* test_type_program(std::uint8_t type);
// Types 1, 5 and 11: RIGHT and LEFT steps come in pairs.
bool is_pair_test_type(std::uint8_t type);

// Arguments of a step program: path, study number, patient number, first step,
// step count, current step.
struct StepArgs {
  StepArgs(std::string_view path, std::string_view study, std::string_view patient, int first, int count,
           int current);
  StepArgs(const StepArgs&) = delete;
  StepArgs& operator=(const StepArgs&) = delete;
  static constexpr int argc = 6;
  std::array<std::string, 6> text;
  std::array<char*, 7> argv {};  // ends with a null pointer
};

// Arguments of an export module: Exp. Control, the page file's stem or "END",
// Export Path, Export Code.
struct ExportArgs {
  ExportArgs(std::string_view control, std::string_view stem, std::string_view path, int code);
  ExportArgs(const ExportArgs&) = delete;
  ExportArgs& operator=(const ExportArgs&) = delete;
  static constexpr int argc = 4;
  std::array<std::string, 4> text;
  std::array<char*, 5> argv {};
};

// Runs the step program of `type` (low byte) for steps first..first + count - 1
// from `current`, which a pair program gets aligned to its pair's RIGHT step.
// 0 for a type without a program path; -1 when no linked-in program has the path.
std::int16_t run_study_step(std::int16_t type, std::int16_t first, std::int16_t count, std::int16_t current);
// The step program whose path matches exactly (case matters), or -1.
std::int16_t run_internal_program(std::string_view path, std::string_view study, std::string_view patient,
                                  std::int16_t first, std::int16_t count, std::int16_t current);

// The page builders on the page file <N>.PDF; message_text receives "iproc
// error:" and the result's text, and on the next line the cause the builder
// noted (below) when there is one. A name too short to hold a stem and its
// four-character extension gives 11 ("File error.").
std::int16_t run_iproc(std::string_view page_file_name);
std::int16_t run_sprint(std::string_view page_file_name, std::int16_t step);
// The viewer on the page file in the data folder (non-zero flag) or in archive
// folder 1; returns 0 and leaves the message text alone.
std::int16_t run_vproc(std::string_view page_file_name, int data_folder);

// One export destination as the export screen holds it.
struct ExportDestination {
  std::string control;  // Exp. Control: the module's path, compared as a prefix
  std::string path;     // Export Path
  std::uint8_t code = 0;
};
// The export module whose path begins the destination's Exp. Control (any case),
// on the page file <N>.PDF or "END.END" at the end of a batch; 11 when either text
// is empty or no module matches. message_text receives "export error:" and the
// result's text.
std::int16_t run_export_module(std::string_view page_file_name, const ExportDestination& destination);

// What made a built-in program fail beyond its result code: the errno of the
// file call that failed ("No space left on device"), noted by the program just
// before it returns its code. Each run of a page builder starts with none.
void note_program_failure_cause(int error_number);

// The results of the page builders and export modules that callers tell apart.
inline constexpr int kResultInternalError = 1;
inline constexpr int kResultNoPatientName = 9;
inline constexpr int kResultNoData = 10;
inline constexpr int kResultFileError = 11;

// `prefix` and the text of a program's result: -1 becomes "DOS <-error> ." and the
// result the negated error number; 1, 9, 10 and 11 have their texts; any other
// result adds nothing.
std::string program_result_text(std::string_view prefix, int& result, int error_number);
// The print job's text: "pproc error:" and " <code> .", or "DOS <-error> ." for -1.
std::string print_job_error_text(int code, int error_number);
