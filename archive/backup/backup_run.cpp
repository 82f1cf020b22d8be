/*
 * Runs the archive backup as a state machine over one shared BackupState: backup_step is called
 * repeatedly while backup_has_work, and each call does one piece, such as a cylinder, a record or
 * a block. For each disk the path goes from waiting through preparing, building a ZIP within a
 * byte budget, and copying it under a temporary name that is compared, tested and renamed. Only
 * then does records_done move on, so a failed disk is built again from the same record. After
 * backup_open has set the start values, state changes go through enter_backup_state.
 */
#include "archive/backup/backup_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/backup/diskette_prep.h"
#include "archive/backup/zip_writer.h"
#include "archive/index/archive_index.h"
#include "platform/debug.h"
#include "platform/diskette/dos_files.h"
#include "platform/diskette/sector_device.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_file_funcs.h"

BackupState backup_state;
BackupAsk backup_ask;

namespace {

// The size of one copy step: after each block control goes back to the caller, with the progress
// updated.
constexpr std::size_t kCopyBlock = 512;

const char* const kInsertAnother = "\nPlease insert another diskette.";
const char* const kCopyFailed1 = "Copy failed(1).  Please insert another\ndiskette and press 'Continue'.";
const char* const kCopyFailed2 = "Copy failed(2).  Please insert another\ndiskette and press 'Continue'.";
const char* const kNoRoom = "Insufficient disk space.  Please\nerase or insert another diskette.";
const char* const kIdleStatus = "Select backup options and press 'Start Backup'.";

BackupState& st = backup_state;

// Knows capitals only. st.drive is a capital, since it starts as 'A' and changes through
// next_drive_letter; other letters must be raised first, as empty_disk_budget does.
bool is_diskette_letter(char d) { return d == 'A' || d == 'B'; }

std::string disk_path(const char* name) { return std::string(1, st.drive) + ":\\" + name; }
std::string disk_zip_name() {
  char name[32];
  std::snprintf(name, sizeof name, "%c:\\VLX_%04i.ZIP", st.drive, st.disk_number);
  return name;
}

// The table is filled once, on first use, and every later call gets the same one.
host::ZipFileFuncs& funcs() {
  static host::ZipFileFuncs f = [] {
    host::ZipFileFuncs out{};
    host::fill_zip_file_funcs(out);
    return out;
  }();
  return f;
}

void progress() {
  if (backup_ask.progress_changed) backup_ask.progress_changed();
}

// One free cluster is held back, so 2847 free clusters of one 512-byte sector give 2846 * 512 =
// 1457152. Both an unreadable drive and a full one return 0; ok tells them apart.
std::int64_t free_bytes_less_one_cluster(char drive, bool& ok) {
  host::DosDiskFree f;
  ok = host::dos_disk_free(drive, f);
  if (!ok || f.free_clusters <= 1) return 0;
  // Multiplied in 128 bits because three large factors could pass 64; the limit is applied before
  // the result is narrowed.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(f.sectors_per_cluster) * f.bytes_per_sector * (f.free_clusters - 1);
  return product > static_cast<unsigned __int128>(kDiskBudgetOverflow) ? kDiskBudgetOverflow
                                                                        : static_cast<std::int64_t>(product);
}

// Limits a destination's budget by what C: can hold while the zip is built there.
std::int64_t limit_by_drive_c(char drive, std::int64_t budget) {
  if (std::toupper(static_cast<unsigned char>(drive)) == 'C') return budget;
  bool ok = false;
  // If C: has 1000000 bytes left after the reserve and the destination has room for 1457152, the
  // budget is 1000000. When C: cannot be read or holds less than the reserve, nothing can be built
  // and the budget is 0.
  const std::int64_t c = free_bytes_less_one_cluster('C', ok) - kDriveCReserve;
  if (!ok || c < 0) return 0;
  return std::min(budget, c);
}

// The copy files closed; a half-written disk file never keeps a name the restore reads.
void close_copy_files(bool remove_temp) {
  // Each pointer is cleared as its file is closed, so a later call, such as the one in
  // backup_close after a failed copy, closes nothing twice.
  if (st.copy_source) funcs().close(funcs().opaque, st.copy_source);
  st.copy_source = nullptr;
  if (st.copy_dest) {
    if (remove_temp)
      host::zip_stream_discard(st.copy_dest);
    else
      funcs().close(funcs().opaque, st.copy_dest);
  }
  st.copy_dest = nullptr;
  st.tester.close();
  // The path is made from st.drive, so this must run before the drive changes. The arrows are on
  // only in the idle state, which keeps the letter fixed during a copy.
  if (remove_temp) host::dos_remove(disk_path(kBackupDiskTemp));
}

// The option group is shown; only None is there for a drive other than A: or B:.
void set_options_by_drive() {
  st.options_on = true;
  // The earlier choice is not remembered: after stepping to D: and back to A:, the preparation is
  // still None.
  if (!is_diskette_letter(st.drive)) st.preparation = kPrepNone;
}

void reset_buttons() {
  st.start_text = "Start Backup";
  st.exit_text = "Exit";
  st.arrows_on = true;
  // Without an open index there are no records to read, so Start stays off and
  // backup_start_continue turns the press away.
  st.start_enabled = st.index != nullptr;
  set_options_by_drive();
}

// Goes through Copy, Check, Test and Rename, one move per call. A failure in any phase ends the
// same way: the files are closed, the temporary file is removed and the wait state asks for
// another disk. records_done has not moved by then, so that disk starts at the same record.
void copy_step() {
  switch (st.phase) {
    case CopyPhase::Copy: {
      if (!st.copy_source || !st.copy_dest) {
        close_copy_files(true);
        enter_backup_state(kBackupWaitDisk, kCopyFailed1);
        return;
      }
      std::uint8_t block[kCopyBlock];
      const unsigned long n = funcs().read(funcs().opaque, st.copy_source, block, sizeof block);
      if (n == 0) {
        // The end of the source: the close writes the disk's file.
        void* dest = st.copy_dest;
        // Cleared before the close, because close_copy_files on the failure path would otherwise
        // handle a stream that is already closed. The source stays open for the comparison in the
        // next phase.
        st.copy_dest = nullptr;
        if (funcs().close(funcs().opaque, dest) != 0) {
          close_copy_files(true);
          enter_backup_state(kBackupWaitDisk, kCopyFailed2);
          return;
        }
        st.phase = CopyPhase::Check;
        return;
      }
      if (funcs().write(funcs().opaque, st.copy_dest, block, n) != n || funcs().error(funcs().opaque, st.copy_dest)) {
        close_copy_files(true);
        enter_backup_state(kBackupWaitDisk, kCopyFailed2);
        return;
      }
      st.copied += static_cast<std::int64_t>(n);
      // 250000 of 1000000 bytes gives 25. A total of 0, left when the size could not be taken,
      // keeps the percentage at 0 instead of dividing by it.
      st.step_percent = st.copy_total > 0 ? static_cast<int>(st.copied * 100 / st.copy_total) : 0;
      progress();
      return;
    }
    case CopyPhase::Check: {
      // Read back from the disk itself and compare with what was built.
      const std::string temp = disk_path(kBackupDiskTemp);
      void* back = funcs().open(funcs().opaque, temp.c_str(), host::kZipOpenRead);
      // Copying has read the source to its end, so it must go back to the start before it can be
      // compared.
      bool same = back != nullptr && funcs().seek(funcs().opaque, st.copy_source, 0, 0) == 0;
      std::uint8_t a[4096], b[4096];
      while (same) {
        const unsigned long na = funcs().read(funcs().opaque, st.copy_source, a, sizeof a);
        const unsigned long nb = funcs().read(funcs().opaque, back, b, sizeof b);
        // The lengths are compared first, so memcmp sees only bytes that both reads delivered. A
        // file that is shorter than the other shows up as unequal counts, and two reads of 0 end
        // the loop with same still true.
        if (na != nb || std::memcmp(a, b, na) != 0) same = false;
        if (na == 0 || nb == 0) break;
      }
      if (back) funcs().close(funcs().opaque, back);
      // The count must match the entries added, not the records passed: records 5 to 9 with 7 not
      // in use make 4 entries.
      const long entries = same ? st.tester.open(temp) : -1;
      if (!same || entries != st.entries_on_disk) {
        host::debug_printf("backup archive - disk %d read back %s", st.disk_number, same ? "has other entries" : "differs");
        close_copy_files(true);
        enter_backup_state(kBackupWaitDisk, kCopyFailed2);
        return;
      }
      st.phase = CopyPhase::Test;
      return;
    }
    case CopyPhase::Test: {
      // Negative means a failed entry and 0 the end of the ZIP; any other result leaves the phase
      // alone, so the next step carries on with the test.
      const int r = st.tester.next();
      if (r < 0) {
        host::debug_printf("backup archive - disk %d entry failed: %s", st.disk_number,
                           host::extract_failure_text(st.tester.failure()));
        close_copy_files(true);
        enter_backup_state(kBackupWaitDisk, kCopyFailed2);
        return;
      }
      if (r == 0) {
        // The tester lets go of the temporary file before the next phase renames it.
        st.tester.close();
        st.phase = CopyPhase::Rename;
      }
      return;
    }
    case CopyPhase::Rename: {
      // The final name, A:\VLX_0003.ZIP for disk 3 in drive A:, appears only after the comparison
      // and the test have passed.
      if (host::dos_rename(disk_path(kBackupDiskTemp), disk_zip_name(), false) != 0) {
        close_copy_files(true);
        enter_backup_state(kBackupWaitDisk, kCopyFailed2);
        return;
      }
      close_copy_files(false);
      // next_record is the first record not handled on this disk: at 41, records 1 to 40 are done.
      // Until this line records_done still marks the end of the previous disk, which is where a
      // retry begins.
      st.records_done = st.next_record - 1;
      if (st.next_record > st.last) {
        enter_backup_state(kBackupFinished, "Backup Completed Successfully.");
      } else {
        ++st.disk_number;
        enter_backup_state(kBackupWaitDisk, "Success. Please insert another diskette\n and press 'Continue'.");
      }
      return;
    }
  }
}

void build_step() {
  const int r = add_next_record();
  if (r > 0) {
    // A disk is finished either when it is full or when the records run out, so the further of the
    // two is shown. With a budget of 1000000, a ZIP of 400000 and next_record 31 of 40, by_size is
    // 40, by_record is 77, and the bar shows 77.
    const int by_size = st.budget > 0 ? static_cast<int>(std::min<std::int64_t>(r * 100LL / st.budget, 100)) : 0;
    const int by_record = st.last > 0 ? std::min(st.next_record * 100 / st.last, 100) : 0;
    st.step_percent = std::max(by_size, by_record);
    progress();
    return;
  }
  if (r < 0) {
    zip_close_backup();
    char text[96];
    // Errors that another disk cannot cure, a bad index or page and a record too large for any
    // disk, go back to idle. The others wait for a disk and build again from records_done + 1.
    switch (r) {
      case -1: enter_backup_state(kBackupIdle, "Archive database error.\nReindex archive and try again."); break;
      case -2: enter_backup_state(kBackupWaitDisk, "AddZip error.\nPlease insert another diskette."); break;
      case -3: enter_backup_state(kBackupWaitDisk, "RemZip error.\nPlease insert another diskette."); break;
      case kRecordTooLarge:
        std::snprintf(text, sizeof text, "Archive file %d cannot fit on\none disk. Backup stopped.", st.next_record);
        enter_backup_state(kBackupIdle, text);
        break;
      case kDiskTooSmall: enter_backup_state(kBackupWaitDisk, kNoRoom); break;
      default: enter_backup_state(kBackupWaitDisk, "Build error.\nPlease insert another diskette."); break;
    }
    // Said until the next state has a word of its own.
    st.status = "Build Error.";
    return;
  }
  // The result matters here because the ZIP is about to be copied. enter_backup_state closes it
  // once more on leaving the build state, so zip_close_backup must accept a call with nothing
  // open.
  if (zip_close_backup() != 0) {
    enter_backup_state(kBackupWaitDisk, "Failed to close ZIP.\nPlease insert another disk.");
    return;
  }
  begin_disk_copy();
}

}  // namespace

void begin_disk_copy() {
  st.copy_source = funcs().open(funcs().opaque, kBackupZipPath, host::kZipOpenRead);
  if (!st.copy_source) {
    enter_backup_state(kBackupWaitDisk, "ZIP Copy failed to open source.\nPlease insert another diskette.");
    return;
  }
  const std::string temp = disk_path(kBackupDiskTemp);
  host::dos_remove(temp);  // a leftover of a run that was stopped
  st.copy_dest = funcs().open(funcs().opaque, temp.c_str(), host::kZipOpenCreate);
  if (!st.copy_dest) {
    close_copy_files(false);
    enter_backup_state(kBackupWaitDisk, "ZIP Copy failed to open destination.\nPlease insert another diskette.");
    return;
  }
  // enter_backup_state does not touch the phase. Without this line a second disk would start in
  // Rename, where the first one ended.
  st.phase = CopyPhase::Copy;
  // Entering 4 takes the copy total from the open source.
  enter_backup_state(kBackupCopy);
}

namespace {

// Runs once the disk is prepared, or at once when no preparation was chosen. The order matters:
// the format is finished first, then an existing ZIP of the same number is asked about and
// removed, then the room is measured and the new ZIP started.
void disk_ready() {
  if (st.preparation != kPrepNone && finish_diskette_format() != 0) {
    enter_backup_state(kBackupWaitDisk, (get_diskette_error_text() + "\nFailed, please insert another diskette.").c_str());
    return;
  }
  const std::string existing = disk_zip_name();
  if (host::dos_exists(existing)) {
    // The disk is ready: its preparation is no longer the news under the prompt.
    st.message.clear();
    st.status.clear();
    st.progress_on = false;
    // With no callback set the answer counts as no, and the file on the disk is kept.
    const bool yes = backup_ask.overwrite_existing && backup_ask.overwrite_existing();
    if (!yes) {
      enter_backup_state(kBackupWaitDisk);
      return;
    }
    host::dos_remove(existing);
  }
  host::dos_remove(disk_path(kBackupDiskTemp));
  // Measured after the old ZIP and the temporary file are gone, so that their space counts as
  // free. It replaces the figure backup_start_continue took before them.
  st.budget = cap_budget(disk_budget(st.drive));
  const int r = start_disk_zip();
  if (r == 1) {
    // The state is still kBackupPrepare, and leaving that finishes the format but does not close a
    // ZIP, so it is closed here.
    zip_close_backup();
    enter_backup_state(kBackupWaitDisk, kNoRoom);
  } else if (r < 0) {
    enter_backup_state(kBackupIdle, "Fatal error: Failed to build ZIP.");
  } else {
    enter_backup_state(kBackupBuild);
  }
}

void prepare_step() {
  if (st.preparation == kPrepNone) {
    disk_ready();
    return;
  }
  // A positive result is the progress so far, 0 means the last cylinder is done, and a negative
  // one is a failure. Each call formats one piece and returns, so progress can be shown between
  // them.
  const int rc = format_diskette_cylinder();
  if (rc < 0) {
    std::string text;
    if (rc == -2)
      text = "Incompatible media.\nFailed, please insert another diskette.";
    else if (rc == -1)
      text = get_diskette_error_text() + kInsertAnother;
    else
      text = "Disk preparation failed.\nFailed, please insert another diskette.";
    enter_backup_state(kBackupWaitDisk, text.c_str());
    return;
  }
  if (rc > 0) {
    st.step_percent = std::min(rc, 100);
    progress();
    return;
  }
  disk_ready();
}

// Reached from backup_start_continue while the state is still kBackupWaitDisk, and it stays there:
// only the text changes, so 'Continue' can be pressed again. The format is finished by hand
// because no change of state will do it.
void prepare_failed(int rc) {
  finish_diskette_format();
  std::string text;
  switch (rc) {
    case 1: text = "Insufficient memory error."; break;
    case 2: text = "Invalid options error."; break;
    case 3: text = "Invalid drive error."; break;
    case 4: text = "Failed to initialize drive."; break;
    case 5: text = "Invalid disk type."; break;
    case 6: text = "Incompatible media type."; break;
    case -1: {
      std::string e = get_diskette_error_text();
      text = (e.empty() ? std::string("Unknown format error") : e) + ".";
      break;
    }
    default: text = "Unknown disk preparation error."; break;
  }
  text += kInsertAnother;
  st.message = text;
  host::debug_printf("backup archive - state 2 disk %d: prepare %d", st.disk_number, rc);
}

}  // namespace

// Goes round the alphabet in either direction and never stops on C, where the ZIP is built: B up
// gives D, D down gives B, Z up gives A and A down gives Z. Small letters are raised first.
char next_drive_letter(char letter, int direction) {
  char d = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  do {
    if (direction > 0)
      d = d >= 'Z' ? 'A' : static_cast<char>(d + 1);
    else
      d = d <= 'A' ? 'Z' : static_cast<char>(d - 1);
  } while (d == 'C');
  return d;
}

// Keeps one disk's ZIP at or below kBackupBudgetCap however large the drive is, and turns a
// negative budget into 0.
std::int64_t cap_budget(std::int64_t budget) {
  if (budget < 0) return 0;
  return std::min(budget, kBackupBudgetCap);
}

std::int64_t disk_budget(char drive) {
  bool ok = false;
  const std::int64_t budget = free_bytes_less_one_cluster(drive, ok);
  if (!ok) return 0;
  return limit_by_drive_c(drive, budget);
}

// What the drive would hold if it were empty, counted from all its clusters instead of the free
// ones. For a drive other than A: or B:, or one that cannot be read, the current budget is the
// answer.
std::int64_t empty_disk_budget(char drive) {
  host::DosDiskFree f;
  if (!is_diskette_letter(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) ||
      !host::dos_disk_free(drive, f) || f.total_clusters < 1)
    return st.budget;
  const std::int64_t whole = static_cast<std::int64_t>(f.sectors_per_cluster * f.bytes_per_sector * (f.total_clusters - 1));
  return cap_budget(limit_by_drive_c(drive, whole));
}

// Records on finished disks count in full; those built for the current disk count half, and the
// copy brings the other half. With last 200, done 100 and k 141, the sum is 50 + 40 * 50 / 200 =
// 60, and a copy at step 50 adds 41 * 50 / 400 = 5. The clamp also catches k equal to done, which
// makes the second term zero or less.
int estimated_total(int done, int k, int last, int step, int state) {
  if (last <= 0) return 0;
  long long total = static_cast<long long>(done) * 100 / last + static_cast<long long>(k - done - 1) * 50 / last;
  if (state == kBackupCopy) total += static_cast<long long>(k - done) * step / (2LL * last);
  return static_cast<int>(std::clamp<long long>(total, 0, 100));
}

void split_backup_message(const std::string& message, std::string& line1, std::string& line2) {
  const std::size_t lf = message.find('\n');
  // Without a line feed lf is npos, the largest value, so the minimum falls to kBackupMessageLine
  // and the whole message goes to line1, cut at that length.
  line1 = message.substr(0, std::min<std::size_t>(lf, kBackupMessageLine));
  for (char& c : line1)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  line2 = lf == std::string::npos ? std::string() : message.substr(lf + 1, kBackupMessageLine);
}

// Closes what the old state held, sets the buttons, texts and flags of the new one, and lays the
// caller's message over them. The copy's files are not closed here; whoever leaves kBackupCopy
// must do that first.
void enter_backup_state(int state, const char* message) {
  const int previous = st.state;
  // Done on leaving, so that cancelling and failing are covered as well as success. Both tests use
  // the old state and stand before the new one's settings.
  if (previous == kBackupPrepare) finish_diskette_format();
  if (previous == kBackupBuild) zip_close_backup();
  st.state = state;
  switch (state) {
    case kBackupIdle:
      reset_buttons();
      st.progress_on = false;
      st.status = kIdleStatus;
      break;
    case kBackupWaitDisk:
      st.start_enabled = true;
      st.start_text = "Continue";
      st.exit_text = "Cancel";
      st.message = "Please insert a diskette and press\n'Continue'.";
      st.status.clear();
      st.arrows_on = false;
      set_options_by_drive();
      st.progress_on = false;
      break;
    case kBackupBuild:
    case kBackupCopy:
      // The work says what it does in the status; the box's last word is over.
      st.message.clear();
      st.start_enabled = false;
      st.step_percent = 0;
      st.status = state == kBackupBuild ? "Building ZIP..." : "Copying ZIP...";
      st.arrows_on = false;
      st.options_on = false;
      st.progress_on = true;
      st.copied = 0;
      st.copy_total = 0;
      if (state == kBackupCopy && st.copy_source) {
        // The size is found by going to the end of the source and back to where it stood, so
        // copying still begins at the first byte. If the end cannot be reached the total stays 0.
        const long at = funcs().tell(funcs().opaque, st.copy_source);
        if (funcs().seek(funcs().opaque, st.copy_source, 0, 2) == 0) st.copy_total = funcs().tell(funcs().opaque, st.copy_source);
        funcs().seek(funcs().opaque, st.copy_source, static_cast<unsigned long>(at), 0);
      }
      break;
    case kBackupPrepare:
      st.message = "Preparing diskette...";
      st.status = "Preparing diskette...";
      st.start_enabled = false;
      st.step_percent = 0;
      st.arrows_on = false;
      st.options_on = false;
      st.progress_on = true;
      break;
    case kBackupFinished:
      st.status.clear();
      st.start_enabled = false;
      st.start_text = "Exit";
      st.exit_text = "Exit";
      st.arrows_on = false;
      st.options_on = false;
      st.progress_on = false;
      break;
    default: break;
  }
  // Null keeps the state's own text; idle and finished have none, so there an earlier message
  // stays. The pointer must not lead into st.message, which the cases above may already have
  // changed.
  if (message) st.message = message;
  std::string shown = st.message;
  // Done on a copy, to keep the log entry on one line while the box keeps its line break.
  std::replace(shown.begin(), shown.end(), '\n', '|');
  host::debug_printf("backup archive - state %d disk %d: %s", state, st.disk_number, shown.c_str());
}

void backup_open() {
  if (st.index) std::fclose(st.index);
  close_copy_files(false);
  st.state = kBackupIdle;
  st.drive = 'A';
  st.preparation = kPrepErase;
  st.density = kDensity144;
  st.disk_number = 1;
  st.records_done = 0;
  st.next_record = 1;
  st.step_percent = 0;
  st.status = kIdleStatus;
  st.message.clear();
  st.index = std::fopen(host::host_path(kArchiveIndexPath).c_str(), "rb");
  // Has to follow the opening of the index and the choice of drive, since Start depends on the one
  // and the preparation options on the other.
  reset_buttons();
  st.progress_on = false;
  if (!st.index) st.message = "Archive DB missing.  Please reindex.\nPress 'Exit' to go back.";
  st.last = last_archive_number(1);
  host::debug_printf("backup archive - opened, last %d%s", st.last, st.index ? "" : ", no index");
}

void backup_close() {
  zip_close_backup();
  finish_diskette_format();
  // A copy still going when the screen closes is not kept.
  close_copy_files(st.copy_dest != nullptr);
  if (st.index) std::fclose(st.index);
  st.index = nullptr;
}

// From idle a press only asks for the first disk; from the wait state it starts work on the disk.
// A real preparation must start successfully before the state changes, so a failure leaves the
// wait state as it was.
void backup_start_continue() {
  if (!st.start_enabled) return;
  st.message.clear();
  if (st.state == kBackupIdle) {
    st.disk_number = 1;
    st.records_done = 0;
    enter_backup_state(kBackupWaitDisk);
    return;
  }
  if (st.state != kBackupWaitDisk) return;
  if (st.preparation == kPrepNone) {
    st.budget = cap_budget(disk_budget(st.drive));
    enter_backup_state(kBackupPrepare);
    return;
  }
  // Three letters and a terminator: drive A: at 1.44 with erase makes "A1Q", drive B: at 720 with
  // format makes "B7F".
  const char drive_density_mode[4] = {st.drive, st.density == kDensity720 ? '7' : '1',
                                      st.preparation == kPrepFormat ? 'F' : 'Q', 0};
  const int rc = prepare_diskette(drive_density_mode);
  if (rc == 0)
    enter_backup_state(kBackupPrepare);
  else
    prepare_failed(rc);
}

// True only from idle or finished, when everything has been closed and the screen can go.
// Otherwise the press is a cancel that steps back one state.
bool backup_exit_cancel() {
  st.message.clear();
  switch (st.state) {
    case kBackupIdle:
    case kBackupFinished: backup_close(); return true;
    case kBackupCopy:
      // enter_backup_state would leave the copy's files open, so they are dropped here before the
      // path shared with the build.
      close_copy_files(true);
      [[fallthrough]];
    case kBackupBuild:
      zip_close_backup();
      enter_backup_state(kBackupWaitDisk, "Build Cancelled.\nInsert a disk and press 'Continue'.");
      return false;
    case kBackupPrepare:
      enter_backup_state(kBackupWaitDisk, "Format Cancelled.\nInsert a disk and press 'Continue'.");
      return false;
    case kBackupWaitDisk:
      st.message.clear();
      // Gives up the whole set: the next start from idle puts disk_number back to 1 and
      // records_done to 0. Cancelling a build or copy gives up only the current disk.
      enter_backup_state(kBackupIdle);
      return false;
    default: return false;
  }
}

void backup_drive_arrow(int direction) {
  if (!st.arrows_on) return;
  st.drive = next_drive_letter(st.drive, direction);
  set_options_by_drive();
}

bool backup_option(int code) {
  // Preparation and density apply only to A: and B:, and only while the options are shown;
  // kPrepNone alone is accepted regardless.
  const bool diskette = st.options_on && is_diskette_letter(st.drive);
  switch (code) {
    case kPrepNone: st.preparation = kPrepNone; return true;
    case kPrepErase:
    case kPrepFormat:
      if (!diskette) return false;
      st.preparation = code;
      return true;
    // Codes 106 and 107 move the choice one up or down and stop at the ends. This needs kPrepNone,
    // kPrepErase and kPrepFormat to be consecutive numbers in that order.
    case 106:
      if (!diskette || st.preparation >= kPrepFormat) return false;
      ++st.preparation;
      return true;
    case 107:
      if (!diskette || st.preparation <= kPrepNone) return false;
      --st.preparation;
      return true;
    case kDensity720:
    case kDensity144:
      if (!diskette) return false;
      st.density = code;
      return true;
    default: return false;
  }
}

void backup_step() {
  switch (st.state) {
    case kBackupBuild: build_step(); break;
    case kBackupCopy: copy_step(); break;
    case kBackupPrepare: prepare_step(); break;
    default: break;
  }
}

// Names the same states as backup_step; a new working state has to be added to both, or it would
// never be stepped.
bool backup_has_work() {
  return st.state == kBackupBuild || st.state == kBackupCopy || st.state == kBackupPrepare;
}

// Returns 0 when the ZIP is ready for records, 1 when the budget leaves too little room above
// kBackupHeadroom, and a negative number when the ZIP or the index fails.
int start_disk_zip() {
  host::remove_file(host::host_path(kBackupZipPath));
  const int opened = zip_open_backup(kBackupZipPath, true);
  if (opened < 0) return opened;
  st.next_record = st.records_done + 1;
  st.entries_on_disk = 0;
  // Record N starts at N * kArchiveRecordSize, so record 1 lies one record length into the file.
  // From here add_next_record reads straight on.
  if (!st.index || std::fseek(st.index, static_cast<long>(st.next_record) * static_cast<long>(kArchiveRecordSize), SEEK_SET) != 0)
    return -1;
  if (st.budget - kBackupHeadroom < static_cast<std::int64_t>(zip_projected_size())) return 1;
  return 0;
}

// Handles one index record and returns the ZIP's projected size, not the record's own. 0 means
// this disk is complete, because the records have run out or the next one does not fit; negative
// values are the errors build_step sorts.
int add_next_record() {
  if (st.next_record > st.last) return 0;
  ArchiveDbRecord record{};
  // Reading moves on by sizeof record while the seeks use kArchiveRecordSize, so the two must be
  // equal.
  if (!st.index || std::fread(&record, 1, sizeof record, st.index) != sizeof record) return -1;
  std::int64_t r = 0;
  // A record not in use adds no entry but is still passed, and returns the unchanged size so that
  // the build goes on.
  if (!(record.flags & kArchiveRecordInUse)) {
    r = static_cast<std::int64_t>(zip_projected_size());
  } else {
    const std::string page = archive_file_name(1, st.next_record);
    // A page the index names but that is gone: another disk cannot help.
    if (!file_exists(page)) {
      backup_log("File doesn't exist:" + page + "\n");
      return -1;
    }
    std::string path;
    if (zip_add_archive_file(st.next_record, path) != 0) {
      zip_close_backup();
      return -2;
    }
    r = static_cast<std::int64_t>(zip_projected_size());
    // The size is known only once the page has been added, so the page goes in first and is taken
    // out again when it breaks the budget.
    if (r > st.budget) {
      if (zip_remove_last_entry() != 0) {
        zip_close_backup();
        return -3;
      }
      // Keep the record for the next disk, unless no disk could ever take it.
      std::fseek(st.index, -static_cast<long>(kArchiveRecordSize), SEEK_CUR);
      // Nothing else is on this disk, so the page alone is too big. With 1457152 bytes on an empty
      // disk but only 500000 free, a ZIP of 800000 gives kDiskTooSmall and one of 2000000 gives
      // kRecordTooLarge.
      if (st.entries_on_disk == 0) return r > empty_disk_budget(st.drive) ? kRecordTooLarge : kDiskTooSmall;
      return 0;
    }
    ++st.entries_on_disk;
  }
  ++st.next_record;
  // Kept between 1 and the largest int, because 0 would tell build_step that the disk is complete
  // and a wrapped value could look like an error.
  return r > 0 ? static_cast<int>(std::min<std::int64_t>(r, 0x7FFFFFFF)) : 1;
}
