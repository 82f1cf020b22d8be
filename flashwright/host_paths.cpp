/*
 * Turns the DOS names of the library and the COM ports into host paths. An environment variable
 * wins over host.ini, and host.ini over the built-in default. Nothing is cached: the environment,
 * and host.ini where it is needed, are read again on each call.
 */
#include "flashwright/host_paths.h"

#include <ini.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

// A variable that is set but empty counts as not set, so the next source is tried.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

struct IniLookup {
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

// Called by the ini parser for each entry. Empty values are passed over, and of several matching
// entries the last one wins.
int ini_entry(void* user, const char* section, const char* name, const char* value) {
  auto& lookup = *static_cast<IniLookup*>(user);
  if (strcasecmp(section, lookup.section) == 0 && strcasecmp(name, lookup.key) == 0 && *value)
    lookup.value = value;
  // A nonzero result tells the parser that the entry was handled.
  return 1;
}

std::optional<std::string> host_setting(const char* section, const char* key) {
  IniLookup lookup{section, key, std::nullopt};
  // A host.ini that cannot be opened gives no value, the same as a missing entry.
  const std::string path = InstrumentRoot() + "/host.ini";
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    ini_parse_file(f, ini_entry, &lookup);
    std::fclose(f);
  }
  return lookup.value;
}

// The entry of `dir` named `name` without regard to case; `name` itself when
// there is none, so a missing file is reported under the name asked for.
std::string find_entry(const std::string& dir, std::string_view name) {
  const std::string exact = dir + "/" + std::string(name);
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  std::error_code ec;
  std::string best;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Of several names that differ only in case the smallest in byte order is taken, so the result
    // does not depend on the directory's order: ATISP.DLL wins over Atisp.dll.
    const std::string entry = it->path().filename().string();
    if (entry.size() == name.size() && strncasecmp(entry.c_str(), name.data(), name.size()) == 0 &&
        (best.empty() || entry < best))
      best = entry;
  }
  return best.empty() ? exact : dir + "/" + best;
}

}  // namespace

std::string InstrumentRoot() {
  std::string root;
  if (auto r = env("Q7_ROOT")) root = *r;
  else if (auto data = env("XDG_DATA_HOME")) root = *data + "/q7win";
  else if (auto home = env("HOME")) root = *home + "/.local/share/q7win";
  else root = "/var/lib/q7win";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string AtispLibraryPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the program's own path cannot be read, the empty folder turns off the fallback to the
  // installation's library.
  return AtispLibraryPath(ec ? std::string() : self.parent_path().string());
}

std::string AtispLibraryPath(const std::string& program_folder) {
  if (auto path = env("FLASHWRIGHT_ATISP")) return *path;
  std::string drive = InstrumentRoot() + "/c";
  if (auto folder = host_setting("drives", "c")) drive = (*folder)[0] == '/' ? *folder : InstrumentRoot() + "/" + *folder;
  // The folder is matched first and the file then looked up inside the folder found, so both names
  // may differ in case.
  const std::string own = find_entry(find_entry(drive, "programs"), "atisp.dll");
  struct stat st {};
  if (::stat(own.c_str(), &st) == 0 || program_folder.empty()) return own;
  const std::string installed = program_folder + "/../lib/q7win/atisp.dll";
  // When neither file exists the drive C: path is returned, so that a load error names that one.
  return ::stat(installed.c_str(), &st) == 0 ? installed : own;
}

// For port 3 this tries FLASHWRIGHT_COM3, then key 3 of [com], then gives /dev/ttyS2.
std::string CommPortDevice(int port) {
  const std::string n = std::to_string(port);
  if (auto device = env(("FLASHWRIGHT_COM" + n).c_str())) return *device;
  if (auto device = host_setting("com", n.c_str())) return *device;
  return "/dev/ttyS" + std::to_string(port - 1);
}
