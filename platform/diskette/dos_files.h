// Whole-file operations on DOS paths that work the same on a folder drive and on
// the root folder of a diskette in A: or B: (through the FAT12 layer), for the
// backup and the zip kit. Each change passes the crash points.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

// "A:\NAME.EXT" on a diskette drive in use: the drive and the file name; else false.
bool diskette_file(std::string_view dos, char& drive, std::string& name);

// True when the file can be opened for reading.
bool dos_exists(std::string_view dos_path);

// Why a file cannot be read: 0 when it can; ENOENT, ENOTUNIQ when a diskette's
// root folder lists the name more than once, EBADMSG when the diskette or the
// file's clusters are damaged, or another errno.
int dos_read_error(std::string_view dos_path);

// The cause of dos_read_error as one line of a message, the path in capitals
// ("A:\VLX_0001.ZIP is on the disk twice."); empty when the file can be read or
// is not there.
std::string dos_read_problem(std::string_view dos_path);

// Whether a drive's files can be listed: 0, or for a diskette drive the errno of
// opening or mounting its diskette (EBADMSG: no FAT12 diskette the layer takes).
int dos_drive_error(char letter);

// Deletes a file; 0, ENOENT when it is not there, or errno.
int dos_remove(std::string_view dos_path);

// Renames a file on the same drive. With `replace` an existing `to` is replaced
// in the same step (a power loss leaves the old or the new file under `to`);
// without it an existing `to` gives EEXIST and nothing changes. 0 or errno.
int dos_rename(std::string_view from, std::string_view to, bool replace);

// The free space of a drive: a diskette's from its FAT, a folder drive's from
// the file system holding its folder. false when the drive cannot be asked.
struct DosDiskFree {
  std::uint64_t sectors_per_cluster = 0;
  std::uint64_t bytes_per_sector = 0;
  std::uint64_t free_clusters = 0;
  std::uint64_t total_clusters = 0;
};
bool dos_disk_free(char letter, DosDiskFree& out);

// Test seam: a drive too small to be had in a test folder. Called first with the
// drive letter and what the system answered (or false with `out` empty); its
// answer is taken instead. Null removes it.
using DiskFreeHook = std::function<bool(char letter, bool answered, DosDiskFree& out)>;
void set_disk_free_hook(DiskFreeHook hook);

}  // namespace host
