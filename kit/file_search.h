// DOS-style directory search over the host folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct FileSearchRecord {
  std::int32_t handle = -1;  // -1: no search open
  // The last entry found. `name` is the whole name: the search never cuts it.
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;
  std::string name;
  // Search state.
  std::uint32_t mask = 0;
  std::size_t next = 0;
  std::vector<host::DirEntry> entries;
};

// 0 found, 1 none. Entries whose attributes lack a bit of `mask` are skipped
// (mask 0 takes every entry but "." and ".."), in sorted order.
int find_first_file(std::string_view dos_pattern, FileSearchRecord& record, std::uint32_t mask);
int find_next_file(FileSearchRecord& record);
void find_close(FileSearchRecord& record);

// Copies a found name into a 13-byte DOS name field. A longer name does not fit:
// returns false and leaves the field empty, and the caller skips that entry, since
// a cut name would open or delete another file.
bool copy_short_name(char (&field)[13], std::string_view name);
