// Any bytes as the start of a diskette: the FAT layer mounts it or refuses it,
// lists, reads every file, counts free space, writes and deletes a file and
// mounts the result again, all within bounds and without looping. The bytes are
// laid over a zeroed device of the size the boot sector claims (at most a
// 1.44 MB diskette's), so that small inputs reach the data area.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/diskette/fat12.h"
#include "platform/diskette/sector_device.h"

namespace dk = host::diskette;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t sectors = 2880;
  if (size >= 21) {
    const unsigned claimed = data[19] | data[20] << 8;
    if (claimed > 0 && claimed < sectors) sectors = claimed;
  }
  // One buffer for every run: a fresh 1.44 MB each time spends the run
  // faulting in zeroed pages, not in the FAT layer.
  static std::vector<std::uint8_t> bytes;
  bytes.assign(sectors * dk::kSectorSize, 0);
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  auto device = dk::memory_device(bytes);
  int error = 0;
  auto volume = dk::Fat12Volume::mount(*device, error);
  if (!volume) {
    if (error == 0) std::abort();
    return 0;
  }
  const std::uint32_t free_before = volume->free_clusters();
  for (const dk::FatEntry& e : volume->list()) {
    std::vector<std::uint8_t> out;
    if (volume->read_file(e.name, out) == 0 && out.size() != e.size) std::abort();
  }
  const std::vector<std::uint8_t> file(3000, 0x5A);
  dk::FatEntry existing;
  const bool was_there = volume->find("FUZZ.BIN", existing);
  if (volume->write_file("FUZZ.BIN", file) == 0) {
    std::vector<std::uint8_t> back;
    if (volume->read_file("fuzz.bin", back) != 0 || back != file) std::abort();
    if (volume->remove("FUZZ.BIN") != 0) std::abort();
    if (!was_there && volume->free_clusters() != free_before) std::abort();
  }
  auto again = dk::Fat12Volume::mount(*device, error);
  if (again) again->list();
  return 0;
}
