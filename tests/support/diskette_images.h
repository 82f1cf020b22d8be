// Diskette images made and checked by the outside tools (mtools, fsck.fat), for
// the diskette tests of every folder.
#pragma once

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

}  // namespace q7test
