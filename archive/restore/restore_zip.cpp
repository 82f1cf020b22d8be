/*
 * Unpacks a backup disk's zip into the staging folder, one entry per call. A single zip is open at
 * a time in open_zip, with its counts in restore_zip: restore_zip_open() starts both afresh,
 * restore_zip_next() is called until it gives 0, and restore_zip_close() ends it. Unsuitable names
 * and repeated numbers are logged and passed over, and still count as taken.
 */
#include "archive/restore/restore_zip.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "archive/restore/restore_files.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_entry_check.h"
#include "platform/zip_kit/zip_file_funcs.h"

RestoreZip restore_zip;

namespace {

// Entries are not unpacked into the last 10,000,000 bytes of C:.
constexpr std::int64_t kKeepFreeOnC = 10'000'000;

unzFile open_zip = nullptr;

void log_entry(const char* what, std::string_view name) {
  restore_log(std::string(what) + ": '" + host::printable_entry_name(name) + "'\n");
}

}  // namespace

int restore_zip_open(const std::string& dos_path) {
  // Closing first keeps an earlier handle from leaking. The counts are reset here and not on
  // closing, so they can still be read afterwards.
  restore_zip_close();
  restore_zip = {};
  host::ZipFileFuncs funcs{};
  host::fill_zip_file_funcs(funcs);
  zlib_filefunc_def table{};
  host::to_minizip(funcs, table);
  open_zip = unzOpen2(dos_path.c_str(), &table);
  if (!open_zip) return -1;
  unz_global_info info{};
  if (unzGetGlobalInfo(open_zip, &info) != UNZ_OK) {
    restore_zip_close();
    return -2;
  }
  restore_zip.entries = static_cast<int>(std::min<uLong>(info.number_entry, 65535));
  // With no first entry to stand on, restore_zip_next() gives 0 at once.
  if (info.number_entry == 0 || unzGoToFirstFile(open_zip) != UNZ_OK) restore_zip.all_taken = true;
  return restore_zip.entries;
}

int restore_zip_next() {
  if (!open_zip || restore_zip.all_taken) return 0;
  // On failure the position does not move, so another call would try the same entry again.
  if (restore_zip_extract() != 0) return -1;
  ++restore_zip.taken;
  const int r = unzGoToNextFile(open_zip);
  if (r == UNZ_END_OF_LIST_OF_FILE) {
    restore_zip.all_taken = true;
    return 1;
  }
  return r == UNZ_OK ? 1 : -2;
}

int restore_zip_extract() {
  if (!open_zip) return -1;
  char raw[257] = {};
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(open_zip, &info, raw, sizeof raw - 1, nullptr, 0, nullptr, 0) != UNZ_OK) return -1;
  // The view takes its length from the entry and not from the first zero byte, so a zero inside
  // the name is seen by the checks below.
  const std::string_view name(raw, std::min<std::size_t>(info.size_filename, sizeof raw - 1));
  if (info.size_filename > 256) {
    log_entry("Not an archive file name, skipped", name);
    return 0;
  }
  // Only a bare archive file name is taken: a folder part, "..", a drive or any
  // other name could place a file outside the staging folder or in the archive
  // under a name no page has.
  int number = 0;
  if (!host::is_plain_component(name) || !is_restore_entry_name(name, number)) {
    log_entry("Not an archive file name, skipped", name);
    return 0;
  }
  if (restore_zip.staged_numbers.count(number)) {
    log_entry("Duplicate entry, skipped", name);
    return 0;
  }
  // With 9,000,000 bytes free, room is -1,000,000 and the limit passed is 0; a direct cast would
  // turn it into a huge number.
  const std::int64_t room = drive_free_bytes('C') - kKeepFreeOnC;
  host::ExtractFailure why{};
  const std::string target = host::host_path(std::string(kRestoreStaging) + std::string(name));
  if (host::checked_extract(open_zip, target, room > 0 ? static_cast<std::uint64_t>(room) : 0, why) != 0) {
    log_entry((std::string("Extract error (") + host::extract_failure_text(why) + ")").c_str(), name);
    return -1;
  }
  // Noted only after success, so a failed entry does not make a later one a duplicate.
  restore_zip.staged_numbers.insert(number);
  ++restore_zip.unpacked;
  return 0;
}

void restore_zip_close() {
  if (!open_zip) return;
  unzCloseCurrentFile(open_zip);
  unzClose(open_zip);
  open_zip = nullptr;
}
