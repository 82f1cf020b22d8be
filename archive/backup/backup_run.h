// The Backup Archive screen's work, without its drawing: the state machine that
// builds one zip per disk on C: and copies it to the disk, one short step at a
// time. Each disk's copy is written under a temporary name, read back and
// tested entry by entry before it takes its VLX_nnnn.ZIP name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/zip_kit/zip_entry_check.h"

inline constexpr int kBackupIdle = 1, kBackupWaitDisk = 2, kBackupBuild = 3, kBackupCopy = 4, kBackupPrepare = 5,
                     kBackupFinished = 6;
inline constexpr int kPrepNone = 103, kPrepErase = 104, kPrepFormat = 105;
inline constexpr int kDensity720 = 108, kDensity144 = 109;

inline constexpr const char* kBackupZipPath = "C:\\TEMP\\1.ZIP";
// What a disk's zip is written as before it is checked: matches neither
// VLX_*.ZIP nor an archive number.
inline constexpr const char* kBackupDiskTemp = "~VLXNEW.TMP";
inline constexpr std::int64_t kBackupHeadroom = 393'216;
inline constexpr std::int64_t kBackupBudgetCap = 90'000'000;
inline constexpr std::int64_t kDriveCReserve = 10'000'000;
inline constexpr std::int64_t kDiskBudgetOverflow = 2'000'000'000;

// add_next_record's own results beside the zip writer's: a page whose zip alone
// is larger than an empty disk, and a partly used disk that cannot take the
// next page although an empty one could.
inline constexpr int kRecordTooLarge = -4;
inline constexpr int kDiskTooSmall = -5;

enum class CopyPhase { Copy, Check, Test, Rename };

struct BackupState {
  int state = kBackupIdle;
  char drive = 'A';
  int preparation = kPrepErase;
  int density = kDensity144;
  int disk_number = 1;
  int records_done = 0;
  int next_record = 1;
  int last = 0;
  std::int64_t budget = 0;
  int step_percent = 0;
  std::int64_t copied = 0, copy_total = 0;
  int entries_on_disk = 0;
  std::FILE* index = nullptr;
  void* copy_source = nullptr;  // streams of the zip kit's file table
  void* copy_dest = nullptr;
  CopyPhase phase = CopyPhase::Copy;
  host::ZipTester tester;
  bool start_enabled = true;
  bool arrows_on = true;
  bool options_on = true;  // the option group (beyond None for A: and B: only)
  bool progress_on = false;
  std::string start_text = "Start Backup";
  std::string exit_text = "Exit";
  std::string status;   // at most 50 characters, on the line above the buttons
  std::string message;  // two lines split at the first '\n'
};
extern BackupState backup_state;

// What the screen answers for the state machine; tests put their own.
struct BackupAsk {
  bool (*overwrite_existing)() = nullptr;  // YES: true
  void (*progress_changed)() = nullptr;    // redraw the progress panel
};
extern BackupAsk backup_ask;

// The opening: state 1 with the defaults, the index opened, `last` read.
void backup_open();
// Leaving from state 1 or 6: the zip closed, the preparation finished, the index closed.
void backup_close();
// Closes what the current state holds open, then enters `state`; a message
// given replaces the state's own.
void enter_backup_state(int state, const char* message = nullptr);
// The Start/Continue button.
void backup_start_continue();
// The Exit/Cancel button; true when the screen is to be left.
bool backup_exit_cancel();
// The drive arrows: -1 left, +1 right (only while they are on).
void backup_drive_arrow(int direction);
// The option buttons and the Up and Down keys (103..109); false when nothing changed.
bool backup_option(int code);
// One step of the state machine.
void backup_step();
// Whether a step has work to do: building, copying or preparing a disk.
bool backup_has_work();

// What a finished build does: opens C:\TEMP\1.ZIP and the disk's temporary
// file and enters state 4 (state 2 with a message when either cannot be opened).
void begin_disk_copy();
int add_next_record();
int start_disk_zip();
// A drive's free space less one cluster, limited by C:'s (see the .cpp).
std::int64_t disk_budget(char drive);
std::int64_t cap_budget(std::int64_t budget);
// The budget the whole disk would give when empty.
std::int64_t empty_disk_budget(char drive);
// The letter after (+1) or before (-1) `letter`, C: skipped, wrapping A..Z.
char next_drive_letter(char letter, int direction);
// The estimated total progress 0..100.
int estimated_total(int records_done, int next_record, int last, int step_percent, int state);
// The message's two lines as drawn: control characters of the first shown as
// blanks, each at most kBackupMessageLine characters. The screens' own texts
// run to 41 ("Press 'Cancel' if you have no more disks.", a 40-character
// diskette error and its "."), and the box holds 42 of the small font's.
inline constexpr std::size_t kBackupMessageLine = 42;
// The top of the status line the backup and restore screens draw in the small
// font, centred between the line at y 390 and the buttons.
inline constexpr int kBackupStatusRow = 396;
void split_backup_message(const std::string& message, std::string& line1, std::string& line2);
