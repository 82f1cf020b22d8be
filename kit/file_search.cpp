/*
 * Searches a folder by taking the whole list of matches when the search opens, then walking it
 * with the index kept in the caller's record.
 */
#include "kit/file_search.h"

#include <cstring>

namespace {

std::uint32_t attributes_of(const host::DirEntry& e) { return e.is_dir ? kAttrDirectory : kAttrArchive; }

int take_next(FileSearchRecord& r) {
  while (r.next < r.entries.size()) {
    const host::DirEntry& e = r.entries[r.next++];
    const std::uint32_t attr = attributes_of(e);
    // An entry needs every bit of the mask: 0x10 takes only folders, 0x20 only files.
    if ((attr & r.mask) != r.mask) continue;
    r.attributes = attr;
    r.size = e.size;
    r.write_time = e.mtime;
    r.name = e.name;
    return 0;
  }
  return 1;
}

}  // namespace

int find_first_file(std::string_view dos_pattern, FileSearchRecord& record, std::uint32_t mask) {
  find_close(record);
  record.entries = host::find_entries(dos_pattern);
  if (record.entries.empty()) return 1;
  record.handle = 1;
  record.mask = mask;
  record.next = 0;
  return take_next(record);
}

int find_next_file(FileSearchRecord& record) {
  if (record.handle == -1) return 1;
  return take_next(record);
}

void find_close(FileSearchRecord& record) {
  record.handle = -1;
  record.entries.clear();
  record.next = 0;
  record.name.clear();
}

// Twelve characters is the longest name that fits, as the last byte is kept for the NUL.
bool copy_short_name(char (&field)[13], std::string_view name) {
  std::memset(field, 0, sizeof field);
  if (name.size() >= sizeof field) return false;
  std::memcpy(field, name.data(), name.size());
  return true;
}
