// Reading back what the zip writer wrote: with minizip's unzip through the zip
// kit's table, and with the outside checkers (unzip -t, Python's zipfile).
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace q7test {

using ZipEntries = std::map<std::string, std::vector<std::uint8_t>>;

// Bytes that do not compress, the same for the same seed.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Every entry by name, CRC checked by minizip; false when the zip cannot be read.
inline bool read_zip_entries(const std::string& dos_path, ZipEntries& out) {
  out.clear();
  host::ZipFileFuncs funcs{};
  host::fill_zip_file_funcs(funcs);
  zlib_filefunc_def def{};
  host::to_minizip(funcs, def);
  unzFile z = unzOpen2(dos_path.c_str(), &def);
  if (!z) return false;
  bool ok = true;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK && ok; r = unzGoToNextFile(z)) {
    char name[300];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(z) != UNZ_OK) {
      ok = false;
      break;
    }
    std::vector<std::uint8_t> bytes(info.uncompressed_size);
    const int n = bytes.empty() ? 0 : unzReadCurrentFile(z, bytes.data(), static_cast<unsigned>(bytes.size()));
    // unzCloseCurrentFile checks the CRC once the entry was read whole.
    ok = n == static_cast<int>(bytes.size()) && unzCloseCurrentFile(z) == UNZ_OK;
    out[name] = std::move(bytes);
  }
  unzClose(z);
  return ok;
}

// unzip -t and Python's zipfile (testzip) both pass the zip (a host path). An
// empty zip passes Python only: unzip calls it a warning.
inline bool outside_checks_pass(const std::string& host_zip, bool empty = false) {
  const bool python = host::run_program({"/usr/bin/python3", "-c",
                                         "import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                         "    sys.exit(1 if z.testzip() is not None else 0)\n",
                                         host_zip}) == 0;
  const bool module = host::run_program({"/usr/bin/python3", "-m", "zipfile", "-t", host_zip}) == 0;
  if (empty) return python && module;
  return python && module && host::run_program({"unzip", "-tqq", host_zip}) == 0;
}

}  // namespace q7test
