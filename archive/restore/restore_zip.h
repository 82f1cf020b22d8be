// The disk's zip, one entry per step: each entry whose name is an archive file's
// is checked and unpacked into the staging folder; any other is skipped and
// logged. Minizip's unzip reads through the shared file-function table, so a
// diskette drive's zip is read from its image.
#pragma once

#include <set>
#include <string>

struct RestoreZip {
  int entries = 0;            // the count the zip declares
  int taken = 0;              // entries looked at
  int unpacked = 0;           // entries now staged
  bool all_taken = false;
  std::set<int> staged_numbers;  // archive numbers of the staged entries
};
extern RestoreZip restore_zip;

// Closes a zip still open and opens `dos_path`: its entry count, -1 when it cannot
// be opened, -2 when its global information cannot be read.
int restore_zip_open(const std::string& dos_path);
// 0 when every entry has been taken; else unpacks the current entry and moves to
// the next: 1, -1 when unpacking failed, -2 when moving on failed.
int restore_zip_next();
// Unpacks the current entry into the staging folder, or skips it with a log line:
// 0, or -1 when an entry it accepted could not be unpacked whole (no file left).
int restore_zip_extract();
// Closes the current entry and the zip (nothing when none is open).
void restore_zip_close();
