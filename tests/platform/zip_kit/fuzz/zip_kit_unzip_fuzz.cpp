// Any bytes as the configuration backup, through the kit's UnZIP command as the
// configuration restore runs it: nothing is ever written outside the study
// folder and the kit's own work folder, and every file written there has an
// accepted name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_kit.h"

namespace fs = std::filesystem;

namespace {

bool study_name(std::string_view name) {
  return name.size() > 4 && (name.ends_with(".sty") || name.ends_with(".STY") || name.ends_with(".mnu"));
}

std::string folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/kit-unzip-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    host::set_root(made);
    host::set_flush_to_disk(false);
    fs::create_directories(std::string(made) + "/c/studies");
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string root = folder();
  fs::remove_all(root + "/c/studies");
  fs::create_directories(root + "/c/studies");
  std::FILE* out = std::fopen((root + "/c/IN.ZIP").c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);

  if (!host::start_zip_kit()) std::abort();
  host::UnzipCommand command;
  command.zip_file = "C:\\IN.ZIP";
  command.pattern = "*.*";
  command.destination = "c:\\studies\\";
  command.accept = study_name;
  if (host::unzip_command(command) == 0) {
    command.operation = 8;
    host::unzip_command(command);
  }
  host::stop_zip_kit();

  // Only the zip, the studies and the (emptied) work folder are there.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size());
    if (rel == "/c" || rel == "/c/IN.ZIP" || rel == "/c/studies" || rel == "/c/TEMP") continue;
    if (rel.starts_with("/c/studies/") && e.is_regular_file() && study_name(e.path().filename().string())) continue;
    std::fprintf(stderr, "unexpected file %s\n", rel.c_str());
    std::abort();
  }
  return 0;
}
