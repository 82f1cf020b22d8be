// What the Restore Archive screen does to files: its log, the staging folder one
// disk's entries are unpacked into, the names it accepts from a zip, and the copy
// of an unpacked page into the archive that never leaves a partial page behind.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// One disk's accepted entries, and nothing else: the copy walk lists this folder
// alone, so that other files of C:\TEMP (print jobs, the backup's zip, logs) are
// never taken for pages nor deleted.
inline constexpr const char* kRestoreStaging = "C:\\TEMP\\RESTORE\\";
inline constexpr const char* kRestoreLogPath = "C:\\TEMP\\LOG\\restore.log";
inline constexpr const char* kRestoreLogFolder = "C:\\TEMP\\LOG";

// Appends to the restore log, making its folder when the file cannot be created
// at first; failures are ignored.
void restore_log(std::string_view text);

// True for the name of an archive file: a number 1..65535 without leading zeros,
// optionally with an extension of 1-3 letters or digits ("17", "17.VLX"). The
// number goes to `number`.
bool is_restore_entry_name(std::string_view name, int& number);

// Empties the staging folder (making it when missing).
void clear_temp_folder();

// Copies the DOS file `from` to the DOS path `to` and deletes `from` once the copy
// is whole under its name. Without overwrite an existing `to` is never replaced
// (EEXIST); with it, `to` is replaced in one rename, so that a power loss leaves
// the old or the new file. 0 or errno; `from` stays when the copy failed.
int move_file(const std::string& from, const std::string& to, bool overwrite);

// The smallest number above `from` (at most 65535) whose page of Archive Path 1
// does not exist and that is not in `held`; 0 when there is none.
int next_free_number(int from, const std::set<int>& held);

// Free bytes of a drive less one cluster; 0 when it cannot be asked.
std::int64_t drive_free_bytes(char letter);
