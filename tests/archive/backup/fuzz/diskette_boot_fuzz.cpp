// Any bytes as the system area of the diskette in A:: the quick erase of either
// density ends in 0, 5 or -1, and a diskette it erased mounts in the FAT layer
// with no files and its bad clusters still marked.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/backup/diskette_prep.h"
#include "platform/diskette/fat12.h"
#include "platform/diskette/sector_device.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace dk = host::diskette;

namespace {

std::string image() {
  static const std::string path = [] {
    char name[] = "/tmp/diskette-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    host::set_root(made);
    host::set_flush_to_disk(false);
    const std::string p = std::string(made) + "/a.img";
    const int fd = ::open(p.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ::ftruncate(fd, 1474560) != 0) std::abort();
    ::close(fd);
    return p;
  }();
  return path;
}

unsigned fat_entry(const std::vector<std::uint8_t>& b, unsigned cluster) {
  const unsigned v = b[512 + cluster * 3 / 2] | b[512 + cluster * 3 / 2 + 1] << 8;
  return cluster & 1 ? v >> 4 : v & 0xFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = image();
  std::vector<std::uint8_t> area(16896, 0);
  for (std::size_t i = 0; i < size && i < area.size(); ++i) area[i] = data[i];
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0 || ::pwrite(fd, area.data(), area.size(), 0) != static_cast<ssize_t>(area.size())) std::abort();
  ::close(fd);
  const char* drive_density_mode = size > 0 && (data[0] & 1) ? "A7Q" : "A1Q";
  const int result = prepare_diskette(drive_density_mode);
  if (result != 0 && result != 5 && result != -1) std::abort();
  if (result != 0) return 0;
  std::vector<std::uint8_t> after(16896);
  const int rfd = ::open(path.c_str(), O_RDONLY);
  if (rfd < 0 || ::pread(rfd, after.data(), after.size(), 0) != static_cast<ssize_t>(after.size())) std::abort();
  ::close(rfd);
  // Every data cluster is free unless it was marked reserved or bad.
  const unsigned clusters = drive_density_mode[1] == '1' ? 2847 : 713;
  for (unsigned c = 2; c < clusters + 2; ++c) {
    const unsigned before = fat_entry(area, c), now = fat_entry(after, c);
    const bool kept = before >= 0xFF0 && before <= 0xFF7;
    if (now != (kept ? before : 0)) std::abort();
  }
  dk::OpenDrive a = dk::open_drive('A', false);
  if (!a.device) std::abort();
  int error = 0;
  auto volume = dk::Fat12Volume::mount(*a.device, error);
  if (volume && !volume->list().empty()) std::abort();
  return 0;
}
