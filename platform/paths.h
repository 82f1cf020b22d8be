// Drives and paths: the program speaks DOS paths ("C:\STUDIES\setup.hdw"); this
// module maps them onto the host file system under the instrument root.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The folder that holds the instrument's drives and host.ini. Taken from Q7_ROOT,
// else ~/.local/share/q7win. Tests set it directly.
const std::string& root();
void set_root(std::string path);

// Host folder of a drive letter: [drives] in host.ini (relative to the root when
// not absolute), else <root>/<letter in lower case>.
std::string drive_folder(char letter);

// The DOS folder that relative paths start from (the program's working folder).
const std::string& current_dos_dir();
void set_current_dos_dir(std::string dos_dir);

// Maps a DOS path to a host path: the drive letter to its folder, '\' to '/', and
// each component matched without regard to case against what exists. Components
// that do not exist keep the case they were given, so new files are named as asked.
// ".." never climbs above the drive's folder.
std::string host_path(std::string_view dos_path);

// A relative DOS path ("_bmp\glbl_exit_n.bmp") below a host folder, each component
// matched without regard to case as host_path does; ".." never climbs above it.
std::string host_path_below(const std::string& host_folder, std::string_view relative_dos_path);

// DOS wildcard match, case-insensitive: '*' any run, '?' one character, and a
// pattern ending in ".*" also matches a name that has no dot ("*.*" matches all).
bool wildcard_match(std::string_view pattern, std::string_view name);

struct DirEntry {
  std::string name;      // whole name, never cut
  bool is_dir = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
};

// The entries of the folder named by a DOS pattern ("C:\TEMP\*.*") whose names
// match its last component, "." and ".." left out, sorted by name without regard
// to case as an NTFS folder lists them (callers rely on a stable scan order).
// A missing folder gives no entries.
std::vector<DirEntry> find_entries(std::string_view dos_pattern);
// The same names and whether each is a folder, from the folder's listing alone:
// no file is looked at (size and mtime are 0), for scans of large folders that
// need only the names.
std::vector<DirEntry> find_names(std::string_view dos_pattern);

// True when text taken from a file or outside input can safely become one path
// component: not empty, not "." or "..", no separator, no drive colon, no control
// characters.
bool is_plain_component(std::string_view name);

// Whether a mass delete may empty the DOS folder: never a drive's folder, nor a
// folder that holds one (the instrument root, /), nor one of `kept` (DOS folders
// the program keeps its own data in) or a folder that holds one of them. Links are
// followed, so a second name for a kept folder is refused too.
bool may_empty_folder(std::string_view dos_folder, std::span<const std::string_view> kept);

// Splits "C:\A\B.TXT" into "C:\A\" and "B.TXT".
std::string_view dos_dir_part(std::string_view dos_path);
std::string_view dos_name_part(std::string_view dos_path);

}  // namespace host
