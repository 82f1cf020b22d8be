// Bytes drive the backup's zip writer: pages of any size and content added,
// the last one taken out, missing pages asked for, the zip closed. Each closed
// zip is exactly as long as projected, and minizip reads back exactly the
// entries that stayed, byte for byte.
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/zip_writer.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_file_funcs.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string root() {
  static const std::string dir = [] {
    char name[] = "/tmp/zip-writer-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    host::set_root(made);
    const std::string d = made;
    if (system(("mkdir -p " + d + "/c/temp " + d + "/c/archive").c_str()) != 0) std::abort();
    hardware_setup = default_setup();
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    return d;
  }();
  return dir;
}

std::map<std::string, Bytes> read_back() {
  std::map<std::string, Bytes> out;
  host::ZipFileFuncs funcs{};
  host::fill_zip_file_funcs(funcs);
  zlib_filefunc_def def{};
  host::to_minizip(funcs, def);
  unzFile z = unzOpen2("C:\\TEMP\\1.ZIP", &def);
  if (!z) std::abort();
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[300];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) std::abort();
    if (unzOpenCurrentFile(z) != UNZ_OK) std::abort();
    Bytes b(info.uncompressed_size);
    if (!b.empty() && unzReadCurrentFile(z, b.data(), static_cast<unsigned>(b.size())) != static_cast<int>(b.size()))
      std::abort();
    if (unzCloseCurrentFile(z) != UNZ_OK) std::abort();
    out[name] = b;
  }
  unzClose(z);
  return out;
}

struct Run {
  std::map<std::string, Bytes> expected;
  std::string last;  // the entry that may be taken out, empty when none
  int next = 1;
  void open() {
    if (zip_open_backup("C:\\TEMP\\1.ZIP", true) != 0) std::abort();
    expected.clear();
    last.clear();
  }
  void close_and_check() {
    const std::uint64_t projected = zip_projected_size();
    if (zip_close_backup() != 0) std::abort();
    std::ifstream f(root() + "/c/temp/1.ZIP", std::ios::binary | std::ios::ate);
    if (static_cast<std::uint64_t>(f.tellg()) != projected) std::abort();
    // minizip 1.1 opens no zip without entries: that one is the end record alone.
    if (expected.empty()) {
      if (projected != 22) std::abort();
    } else if (read_back() != expected) {
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = root();
  Run run;
  run.open();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    switch (op % 4) {
      case 0: {  // a page: its length from two bytes, its content from what follows
        std::size_t length = 0;
        if (i + 1 < size) length = (data[i] | data[i + 1] << 8) % 9000;
        i += 2;
        Bytes page(length);
        for (std::size_t k = 0; k < length; ++k) page[k] = i < size ? data[(i + k) % size] : static_cast<std::uint8_t>(k);
        const int n = run.next++;
        std::ofstream(dir + "/c/archive/" + std::to_string(n), std::ios::binary)
            .write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        std::string path;
        if (zip_add_archive_file(n, path) != 0) std::abort();
        run.expected[std::to_string(n)] = page;
        run.last = std::to_string(n);
        break;
      }
      case 1: {
        const int r = zip_remove_last_entry();
        if ((r == 0) != !run.last.empty()) std::abort();
        if (r == 0) run.expected.erase(run.last);
        run.last.clear();
        break;
      }
      case 2:
        run.close_and_check();
        run.open();
        break;
      case 3: {  // a page that is not there: nothing changes, the last entry stays removable
        const std::uint64_t before = zip_projected_size();
        std::string path;
        if (zip_add_archive_file(60000, path) != -1) std::abort();
        if (zip_projected_size() != before) std::abort();
        break;
      }
    }
    if (run.next > 40) break;
  }
  run.close_and_check();
  for (int n = 1; n < run.next; ++n) unlink((dir + "/c/archive/" + std::to_string(n)).c_str());
  unlink((dir + "/c/temp/backup.log").c_str());
  return 0;
}
