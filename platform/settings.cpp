/*
 * Answers configuration lookups from three layers: the environment, then values set in memory,
 * then host.ini; the first that has the entry wins. The file is read when a lookup gets past the
 * first two layers or settings_problem asks, and what it gave is kept until reload_settings drops
 * it. One store holds both maps, the loaded flag and the problem text under a mutex, which
 * load_locked expects its caller to hold.
 */
#include "platform/settings.h"

#include <ini.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/paths.h"

namespace host {
namespace {

struct Store {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string> values;    // "section.key", lower case
  std::map<std::string, std::string> overrides;  // set_setting
  std::string problem;                           // why host.ini was not read whole
};

Store& store() {
  // Built on first use, so a lookup made while other static objects are being constructed finds it
  // ready.
  static Store s;
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string key_of(std::string_view section, std::string_view key) {
  return lower(section) + "." + lower(key);
}

// inih calls this for an entry it has parsed. A key given twice keeps its last value; returning 0
// would make inih count the line as faulty.
int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto* values = static_cast<std::map<std::string, std::string>*>(user);
  (*values)[key_of(section, name)] = value;
  return 1;
}

// Reads host.ini into the store; what kept it from being read whole goes into
// s.problem. A missing file leaves the defaults.
void load_locked(Store& s) {
  if (s.loaded) return;
  // Set before the reading, so a failed attempt is not repeated at the next lookup.
  s.loaded = true;
  s.values.clear();
  s.problem.clear();
  const std::string file = root() + "/host.ini";
  const std::string named = "The host configuration " + file;
  struct stat st {};
  // lstat looks at a link itself, so a link to nothing passes here and fails in the stat below;
  // that tells it from an absent file, which is no problem.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) s.problem = named + " cannot be looked at: " + std::strerror(errno) + ".";
    return;
  }
  if (::stat(file.c_str(), &st) != 0) {
    const int err = errno;
    s.problem = named + (err == ENOENT ? std::string(" is a link to nothing.")
                                       : " cannot be read: " + std::string(std::strerror(err)) + ".");
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    s.problem = named + " is a folder, not a file.";
    return;
  }
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) {
    s.problem = named + " cannot be read: " + std::strerror(errno) + ".";
    return;
  }
  // inih returns the number of the first faulty line, and entries it accepted stay in the map. A
  // read error looks like the end of the file to it, hence the separate ferror, which must come
  // before fclose.
  const int rc = ini_parse_file(f, on_entry, &s.values);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed)
    s.problem = named + " cannot be read whole.";
  else if (rc > 0)
    s.problem = named + ": line " + std::to_string(rc) + " is no setting.";
  else if (rc < 0)
    s.problem = named + " cannot be read.";
}

}  // namespace

// Distinct keys can share a name: "a-b" and "a_b" both end in A_B.
std::string setting_env_name(std::string_view section, std::string_view key) {
  std::string name = "Q7_";
  for (std::string_view part : {section, std::string_view("_"), key}) {
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      name += std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
    }
  }
  return name;
}

std::optional<std::string> setting(std::string_view section, std::string_view key) {
  // A variable that is set but empty still counts and ends the search.
  if (const char* env = std::getenv(setting_env_name(section, key).c_str())) return std::string(env);
  Store& s = store();
  std::lock_guard guard(s.lock);
  const std::string k = key_of(section, key);
  if (auto it = s.overrides.find(k); it != s.overrides.end()) return it->second;
  load_locked(s);
  if (auto it = s.values.find(k); it != s.values.end()) return it->second;
  return std::nullopt;
}

std::string setting_or(std::string_view section, std::string_view key, std::string_view fallback) {
  auto v = setting(section, key);
  return v ? *v : std::string(fallback);
}

long setting_int(std::string_view section, std::string_view key, long fallback) {
  auto v = setting(section, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  // Base 0 reads 0x10 as 16 and 010 as 8. Trailing text, as in "12ms", leaves end short of the
  // terminator and gives the fallback.
  long n = std::strtol(v->c_str(), &end, 0);
  return (end && *end == '\0') ? n : fallback;
}

void set_setting(std::string_view section, std::string_view key, std::string_view value) {
  Store& s = store();
  std::lock_guard guard(s.lock);
  s.overrides[key_of(section, key)] = std::string(value);
}

std::string settings_problem() {
  Store& s = store();
  std::lock_guard guard(s.lock);
  load_locked(s);
  return s.problem;
}

// Values from set_setting go too and must be set again afterwards.
void reload_settings() {
  Store& s = store();
  std::lock_guard guard(s.lock);
  s.loaded = false;
  s.values.clear();
  s.overrides.clear();
  s.problem.clear();
}

}  // namespace host
