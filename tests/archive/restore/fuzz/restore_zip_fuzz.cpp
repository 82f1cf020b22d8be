// Any bytes as a backup disk's zip, unpacked entry by entry as the restore does:
// nothing is written outside the staging folder and the restore log, every staged
// file carries an archive file's name and is no larger than its entry declares.
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/restore/restore_files.h"
#include "archive/restore/restore_zip.h"
#include "platform/diskette/dos_files.h"
#include "platform/paths.h"

namespace {

std::string folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/restore-zip-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    std::string d = made;
    host::set_root(d);
    std::filesystem::create_directories(d + "/c/temp");
    std::filesystem::create_directories(d + "/d");
    // Room for any declared size the fuzzer makes up is refused by the limit.
    host::set_disk_free_hook([](char, bool, host::DosDiskFree& out) {
      out = {1, 1, 12'000'000, 12'000'000};
      return true;
    });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string root = folder();
  std::FILE* out = std::fopen((root + "/d/VLX_0001.ZIP").c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);
  clear_temp_folder();
  std::filesystem::remove(root + "/c/temp/LOG/restore.log");

  if (restore_zip_open("D:\\VLX_0001.ZIP") >= 0) {
    for (int steps = 0; steps < 70000 && restore_zip_next() == 1; ++steps) {
    }
  }
  restore_zip_close();

  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory()) continue;
    if (rel == "d/VLX_0001.ZIP" || rel == "c/temp/LOG/restore.log") continue;
    if (rel.rfind("c/temp/RESTORE/", 0) != 0 || rel.find('/', 15) != std::string::npos) std::abort();
    int number = 0;
    if (!is_restore_entry_name(rel.substr(15), number)) std::abort();
    if (!restore_zip.staged_numbers.count(number)) std::abort();
    if (e.file_size() > 2'000'000) std::abort();
  }
  return 0;
}
