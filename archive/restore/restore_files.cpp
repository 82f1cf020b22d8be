/*
 * Checks page names, empties the staging folder and moves pages out of it by copy, rename and
 * delete, in that order, so that a page's final name never holds a partial file. Free numbers and
 * free space are looked up on the disk at each call; nothing is remembered between calls.
 */
#include "archive/restore/restore_files.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "archive/index/archive_index.h"
#include "platform/diskette/dos_files.h"
#include "platform/files.h"
#include "platform/paths.h"

void restore_log(std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::string path = host::host_path(kRestoreLogPath);
  // Appending first keeps the usual case to one call; the folder is made after a failure, followed
  // by one more try.
  if (host::append_file(path, bytes) == 0) return;
  if (host::make_dirs(host::host_path(kRestoreLogFolder)) != 0) return;
  host::append_file(host::host_path(kRestoreLogPath), bytes);
}

bool is_restore_entry_name(std::string_view name, int& number) {
  std::size_t i = 0;
  long value = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    if (i == 0 && name[i] == '0') return false;
    // At most five digits, so the value cannot overflow; 65536 gets through here and fails at the
    // maximum below. `number` is written on success alone.
    if (i >= 5) return false;
    value = value * 10 + (name[i] - '0');
    ++i;
  }
  if (i == 0 || value > kArchiveNumberMax) return false;
  if (i < name.size()) {
    if (name[i] != '.') return false;
    const std::string_view ext = name.substr(i + 1);
    if (ext.empty() || ext.size() > 3) return false;
    for (const char c : ext) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!alnum) return false;
    }
  }
  number = static_cast<int>(value);
  return true;
}

void clear_temp_folder() {
  const std::string folder = host::host_path(kRestoreStaging);
  host::make_dirs(folder);
  for (const host::DirEntry& e : host::find_entries(std::string(kRestoreStaging) + "*.*")) {
    if (!e.is_dir) host::remove_file(folder + "/" + e.name);
  }
}

int move_file(const std::string& from, const std::string& to, bool overwrite) {
  const std::string source = host::host_path(from);
  const std::string target = host::host_path(to);
  const auto bytes = host::read_file(source);
  if (!bytes) return errno ? errno : ENOENT;
  if (overwrite) {
    if (const int e = host::write_file_atomic(target, *bytes)) return e;
  } else {
    if (!host::is_missing(target)) return EEXIST;
    const std::string tmp = host::temporary_name(target);
    if (const int e = host::write_new_file(tmp, *bytes)) return e;
    // The rename refuses an existing target too, in case one appeared after the check above; the
    // temporary copy must then go.
    if (const int e = host::rename_no_replace(tmp, target)) {
      host::remove_file(tmp);
      return e;
    }
  }
  host::remove_file(source);
  return 0;
}

int next_free_number(int from, const std::set<int>& held) {
  // A negative `from` starts the search at 1.
  for (int n = std::max(from, 0) + 1; n <= kArchiveNumberMax; ++n) {
    if (held.count(n)) continue;
    if (host::is_missing(host::host_path(archive_file_name(1, n)))) return n;
  }
  return 0;
}

std::int64_t drive_free_bytes(char letter) {
  host::DosDiskFree free{};
  // Without a free cluster the subtraction below would go under zero. 101 free clusters of 8
  // sectors of 512 bytes give 100 * 4096 = 409600.
  if (!host::dos_disk_free(letter, free) || free.free_clusters < 1) return 0;
  const std::uint64_t bytes = free.sectors_per_cluster * free.bytes_per_sector * (free.free_clusters - 1);
  return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
}
