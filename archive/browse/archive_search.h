// Finding archived pages: the index search, the folder scan, the study titles
// shown beside the hits, and the deletion of an archived page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The browse screen's process-wide search state. Patterns are stored wrapped in
// '*'; an empty pattern matches everything.
struct ArchiveSearch {
  char name[30] = {};
  char id[30] = {};
  char date[30] = {};
  int source = 1;        // 1: search the index, 0: scan Archive Path 1
  int results_mode = 0;  // 0: the search table shown, 1: the results
  int list_type = 1;     // 1: middle column the study title ("TYPE"), 0: the patient ID
};
extern ArchiveSearch archive_search;

// A fixed-size text field up to its NUL or its end, whichever comes first: the
// index's texts fill their fields without a terminator.
std::string_view field_text(const char* field, std::size_t size);

// What one walk over the index or the folder found; the list holds the entries.
enum class SearchOutcome { Listed, IndexMissing, IndexCorrupt };
struct SearchResult {
  SearchOutcome outcome = SearchOutcome::Listed;
  bool truncated = false;  // 100 entries were listed before the walk ended
};

// The walks themselves, without messages, filling the shared list
// (patient_list_source 0).
SearchResult find_in_index();
SearchResult find_in_folder();

// The screen's searches: the walk, its messages, and the switch to folder scans
// once the index is missing or corrupt. Return the number of entries.
int search_archive_db();
int scan_archive_folder();

// Reads the first 114 bytes of Archive Path 1 + file name into header_probe;
// false when the file cannot be opened or is shorter (the buffer is then left
// as it was).
bool probe_archive_page(std::string_view file_name);

// "*Unknown*" for 0; else the title of c:\studies\<8 digits>.sty, empty when that
// cannot be read or is no study header.
std::string study_title(int study);

// True when `name` is exactly the file name page `number` has in Archive Path 1
// ("17", or "17.<Archive Ext. 1>" when one is set), in any case.
bool is_archive_file_name(std::string_view name, int& number);

// Deletes entry `entry`'s file from Archive Path 1, then zeroes its index record,
// but only when the name is exactly the archive file name of its number: "017" or
// "17abc" are not page 17. A file already gone counts as deleted. 0, or the
// errno of the deletion (record kept).
int delete_archived_page(int entry);
