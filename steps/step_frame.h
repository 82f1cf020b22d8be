// The frame every step program shares: check the step arguments, open the study
// file, walk the steps by the navigation codes the step core returns, and leave
// the step the program ended on in the step word for the study runner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "records/study_file.h"
#include "records/test_capture.h"

// Navigation codes of the step programs (the low four bits reach the runner).
inline constexpr int kNavNext = 0;      // also 2
inline constexpr int kNavExit = 1;
inline constexpr int kNavPastLast = 2;
inline constexpr int kNavBack = 3;
inline constexpr int kNavFailed = 4;    // bad arguments, study file, record or test file
inline constexpr int kNavDoOver = 7;
inline constexpr int kNavView = 12;

struct StepFrameOptions {
  std::uint8_t type = 0;                 // the test type whose settings are range-checked
  std::size_t record_bytes = kStudyRecordSize;  // bytes read of each record
  std::uint8_t step_mark = 1;            // byte 1 of every step record
  const LegacyFields* legacy = nullptr;  // fix-up of legacy records, when the program has one
  bool pairs = false;                    // RIGHT/LEFT record pairs, stepping by 2
  bool group_editor = false;             // exactly 6 arguments, current within the group
  // The service study folder (C:\STUDIES\DIAGS\), whose study argument names the
  // file ("dopalign"); null for c:\studies\ and a study number.
  const char* service_folder = nullptr;
};

struct StudyFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct StepFrame {
  StepFrameOptions options;
  std::int16_t first = 0;
  std::int16_t count = 0;
  std::int16_t current = 0;
  TestFileKey files;                     // patient N and the study file name
  std::unique_ptr<std::FILE, StudyFileCloser> study;
  StudyRecord record {};                 // the current step, the RIGHT record of a pair
  StudyRecord record_left {};            // the LEFT record of a pair
};

// Tells the operator that study step `step` cannot be run and why; without a word
// the run would end on the step list with nothing done.
void refuse_step(int step, std::string_view why);

// Whether a step's output value is typed as digits only: its 30-byte side-and-site
// field names the brachial site. The field need not hold a NUL.
bool site_takes_digits_only(const StudyRecord& record);

// The leading decimal number of an argument text, 0 when there is none. False when
// it does not fit 16 bits; `out` then holds -32768 or 32767, which no range check
// passes by accident.
bool read_step_argument(const char* text, std::int16_t& out);
// The same number, held at -32768 or 32767 when it does not fit.
std::int16_t step_argument_number(const char* text);

// Arguments (StepArgs) and study file: 0, or 4 before anything is read. Refused:
// fewer than 6 arguments, a number that does not fit 16 bits, a current step
// outside first..first + count (first + count - 1 for the group editor), a step
// before record 1 or a negative count, an odd count of a pair program, a study
// number that does not fit the file name, a missing study file or one shorter
// than (first + count) x 300 bytes.
int open_step_frame(StepFrame& frame, int argc, char** argv);

// Reads the current record (and the LEFT record of a pair), applies the legacy
// fix-up and checks the settings: 0, 4 for a short read, a wrong step mark or a
// setting out of range, 1 for a pair that is not RIGHT and " LEFT " of one site.
int read_step_record(StepFrame& frame);

// The step core's code: 0 and 2 go to the next step (2 past the last), 3 to the
// previous one (3 before the first), 7 deletes the current step's test file and
// redoes the step. Returns 0 to go on with frame.current, else the code to leave
// with.
int step_navigation(StepFrame& frame, int code);

// Closes the study file and leaves the current step in the step word.
void close_step_frame(StepFrame& frame);

// One step program: its frame options and its parts.
struct StepProgram {
  StepFrameOptions options;
  std::function<void(StepFrame&)> begin;    // after the study opened: module, input mode
  std::function<void(StepFrame&)> prepare;  // after each record is read: panels, module set-up
  std::function<int(StepFrame&)> step;      // the step core; returns a navigation code
  std::function<void(StepFrame&)> end;      // before leaving: background, input mode
};

// The whole frame around a program's step core; returns its navigation code.
int run_step_frame(int argc, char** argv, const StepProgram& program);

// The begin and end of a single-step program with live traces: take the
// stopwatch, stop the module's data (command 0), switch to live input and forget
// the kept gain, baseline and probe of capture_record; at the end the default
// background and normal input again.
void begin_live_steps(StepFrame& frame);
void end_live_steps(StepFrame& frame);
