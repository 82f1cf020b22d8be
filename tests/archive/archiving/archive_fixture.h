// A temporary patients folder and two archive folders for the archiving tests:
// pages laid into C:\DATA\, the folders' files read back by number, and a page
// builder that records what it was asked to build.
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "tests/records/patient_files.h"
#include "tests/support/temp_root.h"

namespace q7test {

// The page builder as archiving calls it: records each patient number and fails
// (9, no patient name) for those in `failing`.
struct FakeBuilder {
  static inline std::vector<std::string> calls;
  static inline std::set<std::string> failing;
  static int run(int argc, char** argv) {
    if (argc < 2) return 1;
    calls.emplace_back(argv[1]);
    return failing.count(argv[1]) ? 9 : 0;
  }
  static void install() {
    calls.clear();
    failing.clear();
    register_program(kIprocPath, run);
  }
};

// A page of `size` bytes (at least a header) whose bytes after the header differ
// from block to block.
inline Bytes page_bytes(const std::string& name, const std::string& date, std::size_t size = 4869, int seed = 1) {
  Bytes b = header_bytes(name, date);
  b[0] = 0xFE;
  b[1] = 0x01;
  for (std::size_t i = b.size(); i < size; ++i) b.push_back(static_cast<std::uint8_t>((i * 7 + i / 4869 + seed) & 0xFF));
  return b;
}

inline void use_archive_folders(const char* path2 = "", const char* ext2 = "VLX") {
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  set_text(hardware_setup.archive_ext_1, "");
  set_text(hardware_setup.archive_path_2, path2);
  set_text(hardware_setup.archive_ext_2, ext2);
}

// The numbered files of a folder below the root, as number -> bytes, and
// whatever else is there.
struct FolderFiles {
  std::vector<std::pair<int, Bytes>> pages;
  std::vector<std::string> others;  // not numbered (the counter "0" among them)
};
inline FolderFiles folder_files(const TempRoot& root, const std::string& folder) {
  FolderFiles out;
  if (!root.exists(folder)) return out;
  for (const std::string& name : root.list(folder)) {
    const int n = archive_number_of(name);
    if (n > 0 && name.find('~') == std::string::npos)
      out.pages.emplace_back(n, root.read(folder + "/" + name));
    else
      out.others.push_back(name);
  }
  std::sort(out.pages.begin(), out.pages.end());
  return out;
}

// How many files of the folder hold exactly these bytes.
inline int copies_of(const TempRoot& root, const std::string& folder, const Bytes& page) {
  int n = 0;
  for (const auto& [number, bytes] : folder_files(root, folder).pages) n += bytes == page;
  return n;
}

inline std::string text_file(const TempRoot& root, const std::string& path) {
  const Bytes b = root.read(path);
  return std::string(b.begin(), b.end());
}

}  // namespace q7test

namespace q7test {

// Temporary patient N with this page and its identification and test files.
inline void write_page_patient(const TempRoot& root, int n, const Bytes& page,
                               const std::string& study = "00000012.sty") {
  const std::string stem = std::to_string(n);
  root.write("c/data/" + stem + ".PDF", page);
  root.write("c/data/0." + stem, capture_bytes(study));
  root.write("c/data/1." + stem, capture_bytes(study));
}

}  // namespace q7test
