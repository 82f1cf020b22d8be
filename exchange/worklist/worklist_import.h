// The worklist import module (C:\PROGRAMS\DICOMMWL): up to three query buttons
// run the query program C:\PROGRAMS\VelmMWL.exe, which leaves one set of result
// files per worklist entry in C:\TEMP; the operator picks an entry, whose import
// and export files become the import folder's import.dat and export.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "kit/buttons.h"

inline constexpr const char* kQueryProgramPath = "C:\\PROGRAMS\\VelmMWL.exe";
inline constexpr int kWorklistMaxEntries = 50;
inline constexpr int kWorklistRows = 19;

// Event codes of the screen.
inline constexpr std::int16_t kWorklistUp = 100;
inline constexpr std::int16_t kWorklistDown = 101;
inline constexpr std::int16_t kWorklistSelect = 103;
inline constexpr std::int16_t kWorklistQuery1 = 104;  // 105, 106 for buttons 2, 3
inline constexpr std::int16_t kWorklistCancel = 107;
inline constexpr std::int16_t kWorklistInfo = 108;
inline constexpr std::int16_t kWorklistTouch = 109;

extern ButtonDef worklist_buttons[];

struct WorklistEntry {
  std::string name;  // the .scr file's name without its extension
  std::string line;  // its first 80 bytes
};
struct WorklistList {
  std::vector<WorklistEntry> entries;
  int index = 0;  // the selected entry
  int top = 0;    // the first visible entry
};
// The list as the screen shows it.
const WorklistList& worklist_list();

// Built-in program entry: argv[1] import folder, argv[2] a number whose bit 7
// clears the console after each query, argv[3] (and more) the third column's
// title. 1 with fewer than four arguments or without impbtns.dat, else 0.
int worklist_import(int argc, char** argv);

// The query program's status, -2 for a button that is not configured, 0 when the
// operator cancelled an input, or the start error (negative).
int run_worklist_query(int id);

void read_worklist_results();

// The list's third column title from the arguments.
std::string worklist_title(int argc, char** argv);

// A result name that names one file in C:\TEMP and nothing beyond it.
bool plain_result_name(const std::string& name);

// The query program's output as the screen shows it while the query runs: rows
// of at most 80 characters, a longer line going on in the next row (broken
// between words where it has a blank), tabs as blanks, carriage returns and other control characters dropped; the latest
// `kept` ended rows kept.
class QueryOutputRows {
 public:
  explicit QueryOutputRows(std::size_t kept) : kept_(kept) {}
  // Takes more output; the rows it ended, in order.
  std::vector<std::string> take(std::string_view text);
  const std::deque<std::string>& ended() const { return rows_; }
  const std::string& current() const { return current_; }

 private:
  std::size_t kept_;
  std::deque<std::string> rows_;
  std::string current_;
};

// How long a query may run before it is stopped and reported (milliseconds).
void set_worklist_query_timeout_ms(int ms);
