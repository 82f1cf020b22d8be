// The shared patient list behind every list screen (temporary files, archive,
// archive search, print, export): up to 100 page files with a display line each,
// the five visible rows and the selection. It holds either the temporary
// patients of the data folder or archive search results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

inline constexpr int kPatientListSize = 100;
inline constexpr int kPatientListRows = 5;        // rows shown at a time
inline constexpr int kPatientListTop = 66;        // y of the first row
inline constexpr int kPatientListRowHeight = 42;
inline constexpr std::size_t kDisplayLineSize = 81;  // 80 characters and NUL
inline constexpr std::size_t kDateColumn = 60;        // where the exam date starts in a display line
inline constexpr std::size_t kHeaderProbeSize = 114;  // a page's first bytes: marks to exam date
inline constexpr char kColumnSeparator = '\xB3';

#pragma pack(push, 1)
struct PatientListEntry {
  char file_name[13];                   // "<N>.PDF" in the data folder, or an archive file name
  char display_line[kDisplayLineSize];  // name, study title (or patient ID), exam date
};
#pragma pack(pop)
static_assert(sizeof(PatientListEntry) == 94);

struct PatientList {
  std::int16_t top = 0;       // entry shown in the first row
  std::int16_t count = 0;     // 0..100
  std::int16_t selected = 0;
  PatientListEntry* entries = nullptr;  // 100 entries
};

extern PatientList patient_list;

// What the list holds.
inline constexpr std::int16_t kListArchive = 0;
inline constexpr std::int16_t kListTempFiles = 1;
extern std::int16_t patient_list_source;

// The first bytes of the page being listed (marks, texts up to the exam date).
extern std::uint8_t header_probe[kHeaderProbeSize];

// ---- Names of a temporary patient's files ----

// N of a decimal text 1..999 without leading zeros or sign, else 0. Only such a
// number names a temporary patient, so no name found on a drive can stand for a
// pattern or a path.
int parse_patient_number(std::string_view text);
// N when the name is "<N>.pdf" in any case, else 0.
int page_file_patient(std::string_view name);
// The temporary patient a data folder file belongs to by its name: N for
// "<N>.pdf", "<N>.imp", "<N>.exp" and "<step>.<N>" in any case; 0 for another.
int temp_file_patient(std::string_view name);
// True for the identification file 0.<N> and the test files <step>.<N>: digits,
// one '.', then exactly N's decimal text.
bool belongs_by_extension(std::string_view name, int patient);

// ---- Building and changing the list ----

// "%-29s\263%-29s\263%-20s": every column padded with blanks and cut to its width,
// control characters shown as blanks.
void format_display_line(char (&line)[kDisplayLineSize], std::string_view name, std::string_view title,
                         std::string_view date);

// The 12-character key that orders lists by exam date ("MM/dd/yyyy hh:mm tt"):
// year, month, day, hour and minute from fixed positions, 12 o'clock as " 0" and
// afternoon hours shifted past the morning ones.
void patient_date_key(std::string_view date_column, char (&key)[12]);
// Sorts entries 0..count-1 by their date keys, oldest first.
void sort_patient_list();

// The study column of a patient whose study file no longer exists.
inline constexpr std::string_view kStudyMissingTitle = "(study file missing)";

// Rebuilds the list from the data folder and deletes the orphans: files of
// patients whose page is gone, and pages with no identification or test file. A
// patient whose study file no longer exists is listed with kStudyMissingTitle and
// kept. Pages whose files cannot be read are left alone and not listed. Sorts by
// date and keeps selected within the list; top stays. Returns the count.
int build_temp_file_list();

// Deletes every "*.<N>" of the data folder (the identification and test files),
// matching extensions literally.
void delete_files_by_extension(int patient);

// Deletes "<N>.PDF", "<N>.imp", "<N>.exp" and every "*.<N>" of the data folder,
// matching names literally. A name that is not "<N>.pdf" deletes nothing:
// returns 1 for it, 0 otherwise. Missing files are no error. The files that
// are there and could not be deleted are named into `left` when given one.
int delete_temp_patient(std::string_view page_file_name, std::vector<std::string>* left = nullptr);
// The same from a listing of the data folder taken before (the whole folder, or
// the part of it that holds this patient's files): an action over many
// patients lists the folder once.
int delete_temp_patient(std::string_view page_file_name, const std::vector<host::DirEntry>& entries,
                        std::vector<std::string>* left);

// ---- Drawing and the shared scrolling rules ----

void draw_patient_list();
void draw_selected_row();
void draw_unselected_row();

// Up and Down move the selection one entry, scrolling the rows to keep it shown;
// a touch at logical y selects the row under it. Each returns true when the
// selection moved.
bool patient_list_up();
bool patient_list_down();
bool patient_list_touch(int y);
