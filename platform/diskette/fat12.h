// A small FAT12 file layer over a diskette's sectors: the root folder only, 8.3
// names without regard to case, long-name entries skipped. Everything on the
// diskette is outside bytes: the boot sector is checked against the device, and
// every cluster chain must stay in range, hold no cycle and fit its file's size.
// A name listed twice in the root folder makes the folder damaged for that
// name: it is not read (ENOTUNIQ), and writing, renaming onto or removing it
// removes every entry it has.
//
// Changes are ordered so that a power loss leaves the old or the new state: a
// file's new clusters (free ones; the old file's stay live) are written and
// flushed first, then both FATs and the root folder in one write of the system
// area, then a flush. Delete and rename are that one write alone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diskette/sector_device.h"
#include "platform/paths.h"

namespace host::diskette {

struct FatEntry {
  std::string name;  // "NAME.EXT" (or "NAME"), upper case
  std::uint32_t size = 0;
  std::uint16_t first_cluster = 0;
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// True when the DOS wildcard pattern ('*', '?', "*.*" for all) matches the name,
// without regard to case.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

class Fat12Volume {
 public:
  // Reads the system area; EBADMSG when it is no FAT12 volume this layer takes,
  // or an errno of the device.
  static std::unique_ptr<Fat12Volume> mount(SectorDevice& device, int& error);

  // Files of the root folder (no labels, folders, long-name or deleted entries).
  // Every entry, a name listed twice as often as it is there.
  std::vector<FatEntry> list(std::string_view pattern = "*.*") const;
  // The first entry of the name; false when it has none.
  bool find(std::string_view name, FatEntry& out) const;
  // 0, ENOENT, ENOTUNIQ when the name is listed more than once, EBADMSG for a
  // broken chain, or an errno of the device.
  int read_file(std::string_view name, std::vector<std::uint8_t>& out) const;
  // Creates or replaces the file, every entry of the name with it. EINVAL for a
  // name that is no 8.3 name, ENOSPC when the free clusters or root slots do not
  // suffice (nothing written).
  int write_file(std::string_view name, std::span<const std::uint8_t> bytes);
  // Removes every entry of the name.
  int remove(std::string_view name);
  // Renames, replacing every entry of `to`, in the same write; ENOTUNIQ when
  // `from` is listed more than once.
  int rename(std::string_view from, std::string_view to);

  std::uint32_t free_clusters() const;
  std::uint32_t bytes_per_cluster() const { return sectors_per_cluster_ * kSectorSize; }
  std::uint32_t sectors_per_cluster() const { return sectors_per_cluster_; }
  std::uint32_t total_clusters() const { return clusters_; }

 private:
  explicit Fat12Volume(SectorDevice& device) : device_(device) {}
  unsigned fat_get(unsigned cluster) const;
  void fat_set(std::vector<std::uint8_t>& area, unsigned cluster, unsigned value) const;
  int chain(const FatEntry& e, std::vector<unsigned>& clusters) const;
  std::vector<int> slots_of(std::string_view name) const;  // root slots holding the name
  FatEntry entry_at(int slot) const;
  // Frees the chains of the entries in `slots` and marks them deleted, in `area`.
  int free_every_entry(std::vector<std::uint8_t>& area, const std::vector<int>& slots) const;
  int commit(const std::vector<std::uint8_t>& area);
  std::uint8_t* root_slot(std::vector<std::uint8_t>& area, int slot) const;

  SectorDevice& device_;
  std::vector<std::uint8_t> area_;  // sector 0 to the end of the root folder
  unsigned sectors_per_cluster_ = 1;
  unsigned reserved_ = 1;
  unsigned fats_ = 2;
  unsigned sectors_per_fat_ = 0;
  unsigned root_entries_ = 0;
  unsigned data_start_ = 0;  // first data sector
  unsigned clusters_ = 0;    // data clusters: numbered 2 .. clusters_ + 1
};

// The files of a diskette drive's root folder matching a DOS pattern, as
// find_entries lists a folder (sizes, write times); false when `letter` is no
// diskette drive. A diskette that cannot be read lists nothing.
bool list_diskette_root(char letter, std::string_view pattern, std::vector<DirEntry>& out);

// What the backup asks of a diskette before filling it: its cluster size and
// free clusters. false when `letter` is no diskette drive or the diskette cannot
// be read (error tells why).
struct DisketteSpace {
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t free_clusters = 0;
  std::uint32_t total_clusters = 0;
};
bool diskette_free_space(char letter, DisketteSpace& out, int& error);

// The 12-bit entry of `cluster` in the FAT that begins at `fat`, and setting it
// (the neighbouring entry's half byte kept). The caller bounds `cluster`.
unsigned fat12_entry(const std::uint8_t* fat, unsigned cluster);
void set_fat12_entry(std::uint8_t* fat, unsigned cluster, unsigned value);

// The 11 bytes of a directory entry's name for "NAME.EXT"; false when the name
// is no 8.3 name.
bool fat_short_name(std::string_view name, std::uint8_t out[11]);

}  // namespace host::diskette
