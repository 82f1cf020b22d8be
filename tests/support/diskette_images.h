// Diskette images made and checked by the outside tools (mtools, fsck.fat), for
// the diskette tests of every folder.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"

namespace q7test {

// mtools refuses images whose geometry it doubts unless told not to check.
inline int mtool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "/usr/bin/env");
  return host::run_program_bounded(argv, {"MTOOLS_SKIP_CHECK=1", "MTOOLS_NO_VFAT=1"}, 60000);
}

// A blank FAT12 image of 1440 or 720 KB.
inline bool mformat_image(const std::string& image, int kilobytes, const std::string& label = "") {
  std::vector<std::string> argv = {"mformat", "-i", image, "-f", std::to_string(kilobytes), "-C"};
  if (!label.empty()) {
    argv.push_back("-v");
    argv.push_back(label);
  }
  argv.push_back("::");
  return mtool(argv) == 0;
}

inline std::vector<std::uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_host_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Copies bytes onto the image as ::name (through a host file beside it).
inline bool mcopy_in(const std::string& image, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string tmp = image + ".in";
  write_host_file(tmp, bytes);
  const bool ok = mtool({"mcopy", "-o", "-i", image, tmp, "::" + name}) == 0;
  std::remove(tmp.c_str());
  return ok;
}

// The bytes of ::name as mtools reads them; false when it cannot.
inline bool mcopy_out(const std::string& image, const std::string& name, std::vector<std::uint8_t>& out) {
  const std::string tmp = image + ".out";
  std::remove(tmp.c_str());
  if (mtool({"mcopy", "-n", "-i", image, "::" + name, tmp}) != 0) return false;
  out = read_host_file(tmp);
  std::remove(tmp.c_str());
  return true;
}

inline bool mlabel_image(const std::string& image, const std::string& label) {
  return mtool({"mlabel", "-i", image, "::" + label}) == 0;
}

// fsck.fat in check-only mode finds nothing to mend.
inline bool fsck_clean(const std::string& image) {
  return host::run_program_bounded({"/usr/sbin/fsck.fat", "-n", image}, {}, 60000) == 0;
}

// mdir's listing of the root (short names), or the exit status when it failed.
inline int mdir_listing(const std::string& image, std::string& listing) {
  const std::string tmp = image + ".dir";
  const int status = host::run_program_bounded(
      {"/bin/sh", "-c", "mdir -i \"$0\" :: > \"$1\" 2>&1", image, tmp}, {"MTOOLS_SKIP_CHECK=1"}, 60000);
  const auto bytes = read_host_file(tmp);
  listing.assign(bytes.begin(), bytes.end());
  std::remove(tmp.c_str());
  return status;
}


// A damaged root folder as a crash or a broken tool leaves one: the entry of
// `name` (8 + 3 characters, blank-padded, as "VLX_0001ZIP") copied into the
// first free slot after it, and the first one emptied (first cluster and size
// 0), so that the folder lists the name twice and only the second holds the
// file. False when the image has no such entry or no free slot.
inline bool list_name_twice(const std::string& image, const char (&short_name)[12]) {
  std::vector<std::uint8_t> b = read_host_file(image);
  if (b.size() < 512) return false;
  const std::size_t fats = b[16], per_fat = b[22] | b[23] << 8, entries = b[17] | b[18] << 8;
  const std::size_t root = (std::size_t{b[14]} | std::size_t{b[15]} << 8) * 512 + fats * per_fat * 512;
  if (root + entries * 32 > b.size()) return false;
  std::size_t first = entries;
  for (std::size_t i = 0; i < entries && first == entries; ++i)
    if (std::memcmp(b.data() + root + i * 32, short_name, 11) == 0) first = i;
  for (std::size_t i = first + 1; i < entries; ++i) {
    std::uint8_t* slot = b.data() + root + i * 32;
    if (slot[0] != 0 && slot[0] != 0xE5) continue;
    std::memcpy(slot, b.data() + root + first * 32, 32);
    std::memset(b.data() + root + first * 32 + 26, 0, 6);
    write_host_file(image, b);
    return true;
  }
  return false;
}

}  // namespace q7test
