// The two diskette formats the instrument writes: 1.44 MB and 720 KB FAT12.
#pragma once

#include <cstdint>

namespace host::diskette {

inline constexpr int kSectorSize = 512;
inline constexpr int kCylinders = 80;

// The counts depend on each other and must change together: total_sectors is cylinders * heads *
// sectors per track (80 * 2 * 18 = 2880), and data_clusters is what remains after the system area,
// (1440 - 14) / 2 = 713 for the 720 KB format.
struct Geometry {
  int media_type;                 // the drive's media type code
  std::uint8_t media;             // media byte
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries;
  std::uint16_t total_sectors;
  std::uint16_t sectors_per_fat;
  std::uint16_t sectors_per_track;
  std::uint16_t heads;
  std::uint16_t system_sectors;   // boot, both FATs, root folder
  std::uint16_t data_clusters;

  // Widened before multiplying: 2880 * 512 = 1474560 does not fit the 16-bit field type.
  constexpr std::uint32_t size_bytes() const { return std::uint32_t{total_sectors} * kSectorSize; }
  constexpr std::uint32_t system_bytes() const { return std::uint32_t{system_sectors} * kSectorSize; }
  constexpr std::uint32_t track_bytes() const { return std::uint32_t{sectors_per_track} * kSectorSize; }
};

inline constexpr int kMediaType144 = 2;
inline constexpr int kMediaType720 = 5;

inline constexpr Geometry kGeometry144{kMediaType144, 0xF0, 1, 224, 2880, 9, 18, 2, 33, 2847};
inline constexpr Geometry kGeometry720{kMediaType720, 0xF9, 2, 112, 1440, 3, 9, 2, 14, 713};

static_assert(kGeometry144.system_bytes() == 16896);
static_assert(kGeometry720.system_bytes() == 7168);
// Recomputes system_sectors as boot sector, two FATs and 32-byte root entries, 1 + 18 + 14 = 33.
static_assert(1 + 2 * 9 + 224 * 32 / 512 == 33 && 1 + 2 * 3 + 112 * 32 / 512 == 14);

}  // namespace host::diskette
