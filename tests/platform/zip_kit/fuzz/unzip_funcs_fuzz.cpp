// Any bytes as a zip, read by minizip's unzip through the zip kit's table, as the
// restore reads a diskette's zip: every entry listed, read whole and its CRC
// checked, with nothing read out of bounds and no endless loop.
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace {

std::string folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/unzip-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    std::string d = made;
    host::set_root(d);
    (void)system(("mkdir -p " + d + "/c").c_str());
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/c/IN.ZIP";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);

  host::ZipFileFuncs funcs{};
  host::fill_zip_file_funcs(funcs);
  zlib_filefunc_def def{};
  host::to_minizip(funcs, def);
  unzFile z = unzOpen2("C:\\IN.ZIP", &def);
  if (!z) return 0;
  std::vector<std::uint8_t> buffer(4096);
  int entries = 0;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK && entries < 1000; r = unzGoToNextFile(z), ++entries) {
    char name[300];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (unzOpenCurrentFile(z) != UNZ_OK) continue;
    std::size_t total = 0;
    int n;
    while ((n = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0 && total < (1u << 22))
      total += static_cast<std::size_t>(n);
    unzCloseCurrentFile(z);
  }
  unzClose(z);
  return 0;
}
