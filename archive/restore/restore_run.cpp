/*
 * Restores pages disk by disk as a state machine: 1 idle, 2 waiting for a disk, 3 unpacking its
 * zip into the staging folder, 4 copying the pages into Archive Path 1. restore_open comes first;
 * restore_step leads from 1 to 2 and from 2 to 3. While restore_has_work is true,
 * restore_copy_step does one entry or file per call, and a finished disk ends in 2, ready for the
 * next. The functions share restore_state and put their questions through the callbacks of
 * restore_ask, which may be unset.
 */
#include "archive/restore/restore_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/backup/backup_run.h"
#include "archive/index/archive_index.h"
#include "archive/restore/restore_files.h"
#include "archive/restore/restore_zip.h"
#include "platform/debug.h"
#include "platform/diskette/dos_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_kit.h"

RestoreState restore_state;
// Kept outside restore_state, so the reset in restore_open does not bring the notice back.
bool restore_notice_shown = false;
RestoreAsk restore_ask;

namespace {

constexpr std::int64_t kNeededOnC = 9'999'999;

constexpr const char* kIdleStatus = "Select a drive then press 'Start Restore'.";

// The status says what to do only while nothing goes on; a failure says its
// word after entering the state it leads to.
void enter(int state, std::string message) {
  RestoreState& s = restore_state;
  s.state = state;
  s.message = std::move(message);
  s.status = state == 1 ? kIdleStatus : "";
  std::string shown = s.message;
  std::replace(shown.begin(), shown.end(), '\n', '|');
  host::debug_printf("restore archive - state %d disk %d: %s", state, s.expected_disk, shown.c_str());
}

void reset_buttons() {
  restore_state.continuing = false;
  restore_state.arrows_on = true;
  restore_state.start_on = true;
}

void progress() {
  if (restore_ask.progress_changed) restore_ask.progress_changed();
}

std::string zip_name(char drive, int disk) {
  char text[32];
  std::snprintf(text, sizeof text, "%c:\\VLX_%04d.ZIP", drive, disk);
  return text;
}

bool drive_has(const std::string& dos_path) { return !host::find_entries(dos_path).empty(); }

// The disk's zip: the expected one when there, else the first VLX_*.ZIP; its
// number in `number`. Empty when the disk holds none.
std::string find_disk_zip(char drive, int expected, int& number) {
  const std::string wanted = zip_name(drive, expected);
  if (drive_has(wanted)) {
    number = expected;
    return wanted;
  }
  const std::string pattern = std::string(1, drive) + ":\\VLX_*.ZIP";
  for (const host::DirEntry& e : host::find_entries(pattern)) {
    // substr(4) needs a name that reaches past "VLX_"; "VLX_0012.ZIP" hands on "0012.ZIP".
    if (e.is_dir || e.name.size() < 5) continue;
    number = archive_number_of(std::string_view(e.name).substr(4));
    return std::string(1, drive) + ":\\" + e.name;
  }
  return {};
}

// The index and its counter do not know the pages about to come in, so both are deleted.
void forget_index() {
  host::remove_file(host::host_path(kArchiveIndexPath));
  host::remove_file(host::host_path(archive_counter_name(1)));
  if (!restore_notice_shown) {
    restore_notice_shown = true;
    if (restore_ask.index_notice) restore_ask.index_notice();
  }
}

// expected_disk stays, so the same disk can be started again. Pages already copied remain in the
// archive; start_disk empties the staging folder.
void cancel_disk() {
  restore_zip_close();
  restore_state.start_on = true;
  enter(2, "Disk Cancelled.\nInsert disk and press 'Continue'.");
}

// Sets the message without enter(): the state stays at 4 and the walk goes on with the next file.
void copy_failed(const char* what, const std::string& from) {
  restore_log(std::string(what) + ": '" + from + "'\n");
  restore_state.message = std::string(what) + ":\n" + from;
}

// Copies the next file of the walk under the standing policy (asking when it is
// "ask" and the number is taken). False when the disk was cancelled.
bool copy_one(const std::string& name) {
  RestoreState& s = restore_state;
  int number = 0;
  is_restore_entry_name(name, number);
  const std::string from = std::string(kRestoreStaging) + name;
  std::string to = archive_file_name(1, number);
  // Numbers still waiting in the staging folder are kept free for their own files.
  std::set<int> held;
  // With 5, 6 and 7 in the walk, 5 taken and next_number at 5, the search passes the held 6 and 7
  // and gives 8; otherwise page 5 could take the number of page 6.
  for (std::size_t i = s.walk_at + 1; i < s.walk.size(); ++i) {
    int n = 0;
    if (is_restore_entry_name(s.walk[i], n)) held.insert(n);
  }
  // Tries the page's own number first, then one free number above next_number, which moves up so
  // that the next search starts there. ENOSPC stands for no free number. A page that cannot be
  // placed is deleted from staging and reported.
  auto append = [&]() {
    int r = move_file(from, to, false);
    if (r == EEXIST) {
      const int n = next_free_number(s.next_number, held);
      r = ENOSPC;
      if (n > 0) {
        s.next_number = n;
        to = archive_file_name(1, n);
        r = move_file(from, to, false);
      }
    }
    if (r != 0) {
      host::remove_file(host::host_path(from));
      copy_failed("Error appending file, skipping", from);
    }
  };
  auto overwrite = [&]() {
    if (move_file(from, to, true) != 0) {
      host::remove_file(host::host_path(from));
      copy_failed("Error overwriting file, skipping", from);
    }
  };
  // Ask and skip go on below: both try the page's own number and differ when it is taken.
  switch (s.policy) {
    case kPolicyOverwrite: overwrite(); return true;
    case kPolicyAppend: append(); return true;
    default: break;
  }
  const int r = move_file(from, to, false);
  if (r == EEXIST && s.policy == kPolicyAsk) {
    bool always = false;
    // Without a callback the answer is kPolicyAsk, which is none of the three choices and so
    // cancels the disk.
    const int answer = restore_ask.conflict ? restore_ask.conflict(to, always) : kPolicyAsk;
    if (answer == kPolicyOverwrite || answer == kPolicyAppend || answer == kPolicySkip) {
      // Holds until the disk is completed or cancelled, when the policy goes back to ask.
      if (always) s.policy = answer;
      if (answer == kPolicyOverwrite) overwrite();
      if (answer == kPolicyAppend) append();
      if (answer == kPolicySkip) {
        restore_log("Skipped, archive file exists: '" + to + "'\n");
        host::remove_file(host::host_path(from));
      }
      return true;
    }
    cancel_disk();
    return false;
  }
  if (r == EEXIST) {
    restore_log("Skipped, archive file exists: '" + to + "'\n");
  } else if (r != 0) {
    copy_failed("Error copying file, skipping", from);
  }
  if (s.policy == kPolicySkip) host::remove_file(host::host_path(from));
  return true;
}

void tell(const std::string& text, const char* title) {
  if (restore_ask.message) restore_ask.message(text, title);
}

bool accept_archive_entry(std::string_view entry) {
  int number = 0;
  return is_restore_entry_name(entry, number);
}

// The name a page gets in Archive Path 1: its number and the folder's extension.
std::string archive_entry_target(std::string_view entry) {
  int number = 0;
  is_restore_entry_name(entry, number);
  return std::string(host::dos_name_part(archive_file_name(1, number)));
}

void log_kit_line(std::string_view line) { restore_log(line); }

// Checks the inserted disk and enters 3 once its zip is open. Too little space or no backup leads
// back to 1, where another drive can be chosen; a zip that does not open leads to 2 for another
// try. For a numbered zip the index is deleted last, so a disk that fails earlier does not cost
// it.
void start_disk() {
  RestoreState& s = restore_state;
  if (drive_free_bytes('C') <= kNeededOnC) {
    reset_buttons();
    enter(1, "Insufficent disk space on drive C:");
    return;
  }
  // Listed is enough: one that cannot be read is reported, not passed over.
  if (drive_has(std::string(1, s.drive) + ":\\q7arcbk.zip")) {
    restore_old_archive(s.drive);
    reset_buttons();
    enter(1, "");
    return;
  }
  // Leftovers of an earlier disk would otherwise join the copy walk as pages of this one.
  clear_temp_folder();
  int found = 0;
  const std::string zip = find_disk_zip(s.drive, s.expected_disk, found);
  if (zip.empty()) {
    reset_buttons();
    // An unreadable diskette lists no files either; the drive's error tells the two apart.
    if (host::dos_drive_error(s.drive) != 0)
      enter(1, std::string("The diskette in ") + s.drive + ": cannot be read.\nPlease select a different drive.");
    else
      enter(1, "No backup found on that drive.\nPlease select a different drive.");
    return;
  }
  if (found != s.expected_disk) {
    // Declining leaves state 2 with start_on still set, so another disk can be tried.
    if (!restore_ask.wrong_disk || !restore_ask.wrong_disk()) return;
    // The set goes on from the disk the operator chose.
    s.expected_disk = found;
  }
  if (restore_zip_open(zip) < 0) {
    s.start_on = true;
    const std::string why = host::dos_read_problem(zip);
    enter(2, why.empty() ? std::string("Initialization error.") : "Initialization error.\n" + why);
    return;
  }
  s.step_percent = 0;
  s.files_copied = 0;
  s.walk.clear();
  s.walk_at = 0;
  s.start_on = false;
  enter(3, "");
  forget_index();
}

}  // namespace

// Restores the old single zip within one call, without passing through states 3 and 4. The same
// command runs with operation 1 and, if that succeeds, with operation 8, whose kept files are
// reported to the operator.
void restore_old_archive(char drive) {
  if (!host::start_zip_kit()) return;
  const std::string zip = std::string(1, drive) + ":\\q7arcbk.zip";
  const std::string destination(archive_folder(1).path);
  host::UnzipCommand command;
  command.operation = 1;
  // The command holds pointers into `zip` and `destination`, so both strings must live until the
  // second run is over.
  command.zip_file = zip.c_str();
  command.pattern = "*.*";
  command.destination = destination.c_str();
  command.accept = accept_archive_entry;
  command.target_name = archive_entry_target;
  command.replace = host::KitReplace::Never;
  command.log = log_kit_line;
  if (host::unzip_command(command) != 0) {
    const std::string why = host::dos_read_problem(zip);
    tell(why.empty() ? std::string("Restore Archive Count Failure") : "Restore Archive Count Failure\r" + why,
         "Backup Error");
  } else {
    // Only a zip that could be read makes the index stale.
    forget_index();
    command.operation = 8;
    if (host::unzip_command(command) != 0) {
      tell("Restore Archive Failure", "Backup Error");
    } else if (command.kept > 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "%d archive files were kept:\rtheir numbers were in use.\rSee C:\\TEMP\\LOG\\restore.log.",
                    command.kept);
      tell(text, "Restore Archive");
    }
    host::debug_printf("restore archive - old archive: %d restored, %d kept, %d skipped", command.restored,
                       command.kept, command.skipped);
  }
  host::stop_zip_kit();
}

// Unpacking fills the first half of the bar and copying the second: a step at 40 shows as 20 in
// state 3 and as 70 in state 4.
int restore_disk_percent(int state, int step_percent) {
  const int step = std::clamp(step_percent, 0, 100);
  if (state == 3) return step / 2;
  if (state == 4) return std::min(100, 50 + step / 2);
  return 0;
}

void restore_open() {
  restore_zip_close();
  restore_state = {};
  restore_state.next_number = last_archive_number(1);
  // A restore killed while copying leaves its temporary copy beside the pages.
  const std::string_view folder = archive_folder(1).path;
  if (!folder.empty()) host::remove_stale_temporaries(host::host_path(folder));
  enter(1, "");
}

void restore_drive(int direction) {
  // Off from the first press of the start button until state 1 returns, so that a set is read from
  // one drive.
  if (!restore_state.arrows_on) return;
  restore_state.drive = next_drive_letter(restore_state.drive, direction);
}

void restore_step() {
  RestoreState& s = restore_state;
  if (!s.start_on) return;
  if (s.state == 1) {
    s.arrows_on = false;
    s.continuing = true;
    s.expected_disk = 1;
    enter(2, "Please insert a diskette and press\n'Continue'.");
  } else if (s.state == 2) {
    s.message.clear();
    start_disk();
  }
}

bool restore_has_work() { return restore_state.state == 3 || restore_state.state == 4; }

void restore_copy_step() {
  RestoreState& s = restore_state;
  if (s.state == 3) {
    const int r = restore_zip_next();
    if (r > 0) {
      // 3 entries taken of 8 give 37; a zip without entries gives 0 instead of a division by zero.
      s.step_percent = restore_zip.entries > 0 ? std::min(100, restore_zip.taken * 100 / restore_zip.entries) : 0;
      progress();
    } else if (r < 0) {
      restore_zip_close();
      s.start_on = true;
      enter(2, "Please insert another diskette.");
      s.status = "Extract Error.";
    } else {
      restore_zip_close();
      s.step_percent = 0;
      s.files_copied = 0;
      s.walk.clear();
      s.walk_at = 0;
      // Listed once and kept, since copying deletes files from this folder as it goes.
      for (const host::DirEntry& e : host::find_entries(std::string(kRestoreStaging) + "*.*")) {
        int n = 0;
        if (!e.is_dir && is_restore_entry_name(e.name, n)) s.walk.push_back(e.name);
      }
      enter(4, "");
    }
    return;
  }
  if (s.state != 4) return;
  if (s.walk_at < s.walk.size()) {
    if (!copy_one(s.walk[s.walk_at])) return;
    ++s.walk_at;
    ++s.files_copied;
    // restore_zip.unpacked is read after restore_zip_close, so closing must leave that count
    // standing. files_copied includes skipped and failed files.
    s.step_percent = restore_zip.unpacked > 0 ? std::min(100, s.files_copied * 100 / restore_zip.unpacked) : 0;
    progress();
    return;
  }
  host::debug_printf("restore archive - disk %d completed, %d copied", s.expected_disk, s.files_copied);
  s.policy = kPolicyAsk;
  s.step_percent = 0;
  s.start_on = true;
  ++s.expected_disk;
  enter(2, "Disk completed successfully.\nPress 'Cancel' if you have no more disks.");
}

// Goes one step back per call: from 3 or 4 to 2, from 2 to 1, and from 1 out of the restore, the
// one case that returns true. The standing answer to conflicts is dropped in all of them.
bool restore_cancel() {
  RestoreState& s = restore_state;
  s.policy = kPolicyAsk;
  s.message.clear();
  switch (s.state) {
    case 1:
      clear_temp_folder();
      restore_zip_close();
      return true;
    case 2:
      reset_buttons();
      s.expected_disk = 1;
      enter(1, "");
      return false;
    default:
      cancel_disk();
      return false;
  }
}
