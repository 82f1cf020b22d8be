// q7gen: writes the instrument's binary files from readable text descriptions and
// dumps them back to that text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "tools/q7gen/setup_text.h"

namespace {

int usage() {
  std::fputs(
      "usage: q7gen setup write <description.txt> <setup.hdw>\n"
      "       q7gen setup dump <setup.hdw>\n",
      stderr);
  return 2;
}

bool read_text(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int setup_command(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[2], "write") == 0) {
    std::string text, error;
    if (!read_text(argv[3], text)) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    HardwareSetup rec {};
    if (!q7gen::setup_from_text(text, rec, error)) {
      std::fprintf(stderr, "q7gen: %s: %s\n", argv[3], error.c_str());
      return 1;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
    if (int err = host::write_file_atomic(argv[4], {bytes, sizeof rec}); err != 0) {
      std::fprintf(stderr, "q7gen: cannot write %s: %s\n", argv[4], std::strerror(err));
      return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[2], "dump") == 0) {
    auto bytes = host::read_file(argv[3]);
    if (!bytes) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    if (bytes->size() != sizeof(HardwareSetup))
      std::fprintf(stderr, "q7gen: %s has %zu bytes, not %zu; the rest shows the defaults\n", argv[3],
                   bytes->size(), sizeof(HardwareSetup));
    HardwareSetup rec {};
    setup_from_bytes(rec, *bytes);
    std::fputs(q7gen::setup_to_text(rec).c_str(), stdout);
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "setup") == 0) return setup_command(argc, argv);
  return usage();
}
