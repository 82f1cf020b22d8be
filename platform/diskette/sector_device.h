// Raw sector access to the diskette in A: or B:. The drive is an image file
// (<root>/a.img, b.img, or "[diskette] a.image = <path>" in host.ini, which may
// also name a floppy block device); it is present while that exists.
//
// An open drive holds an exclusive lock (a second holder is refused with EBUSY),
// refuses writing when write-protected (the image has no write bits, or
// "[diskette] a.protect = yes"; checked here, since the program may run as
// root), and checks the medium before every transfer: an image removed or
// replaced while open fails with ENOMEDIUM like a pulled diskette, and nothing is
// ever written into its replacement. Every write of sectors passes a crash point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/diskette/geometry.h"

namespace host::diskette {

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // Whole sectors at a byte offset that is a multiple of the sector size. 0 or errno.
  // A write is one transfer and passes one crash point; the fault seam is asked
  // for each of its sectors before anything is written.
  virtual int read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual int write(std::uint64_t offset, std::span<const std::uint8_t> in) = 0;
  virtual int flush() = 0;
  // 0 while the medium opened is still the one in the drive; ENOMEDIUM once it
  // was taken out or replaced. For writers that gather bytes before they reach
  // the medium, so that a pulled diskette shows at their next write.
  virtual int check_medium() const = 0;
  // Formats one track: its sectors filled with 0xF6. An image's length becomes the
  // geometry's with the first track.
  virtual int format_track(const Geometry& geometry, int cylinder, int head) = 0;
  // The media type codes the drive takes.
  virtual std::vector<int> media_types() const = 0;
};

// True for A: and B: when the drive's image (or device) exists.
bool is_diskette_drive(char letter);
// The host path of the drive's image or device (whether it exists or not).
std::string diskette_path(char letter);

struct OpenDrive {
  std::unique_ptr<SectorDevice> device;
  int error = 0;  // ENODEV not a diskette drive, EBUSY locked, EROFS write-protected, else errno
};
OpenDrive open_drive(char letter, bool for_writing);

// A device over bytes in memory (tests and fuzzing); sector faults apply to it
// as drive '?'.
std::unique_ptr<SectorDevice> memory_device(std::vector<std::uint8_t>& bytes);

// Test seam for failing-medium tests: called before each sector transfer with the
// drive letter, whether it writes and the sector number. 0 lets it go on; an
// errno fails it; kSectorGarbled makes a read hand back changed bytes.
inline constexpr int kSectorGarbled = -1;
using SectorFault = std::function<int(char drive, bool write, std::uint32_t sector)>;
void set_sector_fault(SectorFault fault);

}  // namespace host::diskette
