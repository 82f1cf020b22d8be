#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/diskette/fat12.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace host {
namespace {

std::mutex g_lock;
std::string g_root;
bool g_root_set = false;
std::string g_current_dos_dir = "C:\\PROGRAMS\\";

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool iless(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = upper(a[i]);
    const char y = upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A folder's listing read name by name, without making a path of each.
class Listing {
 public:
  explicit Listing(const std::string& dir) : d_(::opendir(dir.c_str())) {}
  ~Listing() {
    if (d_) ::closedir(d_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  // The next entry other than "." and "..", or null at the end.
  const dirent* next() {
    while (d_) {
      const dirent* e = ::readdir(d_);
      if (!e) return nullptr;
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") return e;
    }
    return nullptr;
  }

 private:
  DIR* d_;
};

std::string upper_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = upper(c);
  return out;
}

// A folder's entries as one reading found them, and the folder as it was then.
// A folder's change time moves with every entry made, removed or renamed in
// it; a reading is kept only when the folder had not changed for a while
// before it, so that a change within the same tick of the file system's clock
// cannot go unseen.
struct FolderListing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec changed {};
  timespec modified {};
  std::vector<std::pair<std::string, unsigned char>> entries;  // name and the listing's file type
  // Each name in upper case: the entry that matches it, the first in sorted
  // order when several do.
  std::unordered_map<std::string, std::string> by_upper;
  bool keyed = false;
};
constexpr std::int64_t kSettledSeconds = 3;  // whole seconds: at least two
std::mutex g_listing_lock;
std::unordered_map<std::string, std::shared_ptr<const FolderListing>> g_listings;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool still_as_read(const FolderListing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && same_time(l.changed, st.st_ctim) &&
         same_time(l.modified, st.st_mtim);
}

std::shared_ptr<FolderListing> read_listing(const std::string& dir) {
  auto l = std::make_shared<FolderListing>();
  Listing listing(dir);
  for (const dirent* e; (e = listing.next());) l->entries.emplace_back(e->d_name, e->d_type);
  return l;
}

// Only a listing that is kept is keyed by name: one read for one look is not.
void key_by_name(FolderListing& l) {
  for (const auto& [name, type] : l.entries) {
    const auto [it, fresh] = l.by_upper.try_emplace(upper_case(name), name);
    if (!fresh && iless(name, it->second)) it->second = name;
  }
  l.keyed = true;
}

// The kept listing of `dir` while the folder is as it was when read; null when
// none is kept (the folder is then not looked at) or it has changed since.
std::shared_ptr<const FolderListing> kept_listing(const std::string& dir) {
  std::shared_ptr<const FolderListing> kept;
  {
    std::lock_guard guard(g_listing_lock);
    const auto it = g_listings.find(dir);
    if (it == g_listings.end()) return nullptr;
    kept = it->second;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && still_as_read(*kept, st)) return kept;
  std::lock_guard guard(g_listing_lock);
  if (const auto it = g_listings.find(dir); it != g_listings.end() && it->second == kept) g_listings.erase(it);
  return nullptr;
}

// The listing of `dir` as it is: the kept one while the folder stays as it
// was, else read again (and kept when the folder had settled). The drive
// folders, whose case the program's paths rarely share, are resolved on nearly
// every call, and a data folder of many patients is looked up name by name.
std::shared_ptr<const FolderListing> current_listing(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return read_listing(dir);
  {
    std::lock_guard guard(g_listing_lock);
    const auto it = g_listings.find(dir);
    if (it != g_listings.end() && still_as_read(*it->second, st)) return it->second;
  }
  const std::shared_ptr<FolderListing> fresh = read_listing(dir);
  fresh->dev = st.st_dev;
  fresh->ino = st.st_ino;
  fresh->changed = st.st_ctim;
  fresh->modified = st.st_mtim;
  // A folder without a change time of its own (a FAT drive's root says 1970
  // whatever it holds, and another drive mounted in its place says the same)
  // is read at every look.
  const bool timed = st.st_ctim.tv_sec != 0 || st.st_ctim.tv_nsec != 0;
  const bool settled = timed && static_cast<std::int64_t>(wall_time()) - st.st_ctim.tv_sec >= kSettledSeconds;
  if (settled) key_by_name(*fresh);
  std::lock_guard guard(g_listing_lock);
  if (settled)
    g_listings[dir] = fresh;
  else
    g_listings.erase(dir);
  return fresh;
}

std::string match_of(const FolderListing& l, std::string_view name) {
  const auto it = l.by_upper.find(upper_case(name));
  return it == l.by_upper.end() ? std::string() : it->second;
}

// What a kept listing of `dir` says `name` matches (empty: nothing), while the
// folder is as it was then; nullopt when none is kept or it has changed since.
std::optional<std::string> settled_match(const std::string& dir, std::string_view name) {
  const std::shared_ptr<const FolderListing> kept = kept_listing(dir);
  if (!kept) return std::nullopt;
  return match_of(*kept, name);
}

// The name of the entry of `dir` that equals `name` without regard to case; the
// first in sorted order when several do. Empty when none does.
std::string match_in_dir(const std::string& dir, std::string_view name) {
  const std::shared_ptr<const FolderListing> l = current_listing(dir);
  if (l->keyed) return match_of(*l, name);
  const std::string wanted = upper_case(name);
  std::string best;
  for (const auto& [entry, type] : l->entries)
    if (entry.size() == wanted.size() && upper_case(entry) == wanted && (best.empty() || iless(entry, best)))
      best = entry;
  return best;
}

// Splits a DOS path into drive letter (0 when none), whether it starts at the
// drive's root, and its components.
struct DosPath {
  char drive = 0;
  bool absolute = false;
  std::vector<std::string_view> parts;
};

DosPath split(std::string_view p) {
  DosPath d;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    d.drive = upper(p[0]);
    p.remove_prefix(2);
    d.absolute = true;  // "C:x" is taken from the drive's root: the program has no per-drive folders
  } else if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
    d.absolute = true;
  }
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) d.parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return d;
}

// The components below a host folder, each matched without regard to case against
// what exists; those that do not exist keep the case they were given.
std::string resolve_below(std::string out, const std::vector<std::string>& parts) {
  bool resolving = true;  // once a component is missing, the rest cannot exist
  for (const std::string& p : parts) {
    if (resolving) {
      // A settled folder's scan answers without a look at the name itself: any
      // entry made there since, in whatever case, changed the folder.
      if (const std::optional<std::string> kept = settled_match(out, p)) {
        if (!kept->empty()) {
          out += "/" + *kept;
          continue;
        }
        resolving = false;
        out += "/" + p;
        continue;
      }
      std::string candidate = out + "/" + p;
      if (exists(candidate)) {
        out = std::move(candidate);
        continue;
      }
      std::string found = match_in_dir(out, p);
      if (!found.empty()) {
        out += "/" + found;
        continue;
      }
      resolving = false;
    }
    out += "/" + p;
  }
  return out;
}

}  // namespace

const std::string& root() {
  std::lock_guard guard(g_lock);
  if (!g_root_set) {
    g_root_set = true;
    if (const char* env = std::getenv("Q7_ROOT"); env && *env) {
      g_root = env;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
      g_root = std::string(data) + "/q7win";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      g_root = std::string(home) + "/.local/share/q7win";
    } else {
      g_root = "/var/lib/q7win";
    }
  }
  return g_root;
}

void set_root(std::string path) {
  {
    std::lock_guard guard(g_lock);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    g_root = std::move(path);
    g_root_set = true;
  }
  reload_settings();
}

std::string drive_folder(char letter) {
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::string folder = setting_or("drives", std::string(1, l), "");
  if (folder.empty()) return root() + "/" + l;
  if (folder[0] != '/') folder = root() + "/" + folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

const std::string& current_dos_dir() {
  std::lock_guard guard(g_lock);
  return g_current_dos_dir;
}

void set_current_dos_dir(std::string dos_dir) {
  std::lock_guard guard(g_lock);
  if (dos_dir.empty() || (dos_dir.back() != '\\' && dos_dir.back() != '/')) dos_dir += '\\';
  g_current_dos_dir = std::move(dos_dir);
}

std::string host_path(std::string_view dos_path) {
  DosPath d = split(dos_path);
  std::vector<std::string_view> parts;
  if (!d.absolute || d.drive == 0) {
    // Relative paths start at the working folder; "\X" at its drive's root.
    const std::string& cwd = current_dos_dir();
    DosPath base = split(cwd);
    if (d.drive == 0) d.drive = base.drive ? base.drive : 'C';
    if (!d.absolute) parts = base.parts;
  }
  // The working folder's text outlives this call; copy the views we keep.
  std::vector<std::string> kept(parts.begin(), parts.end());
  for (std::string_view p : d.parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.emplace_back(p);
  }

  return resolve_below(drive_folder(d.drive), kept);
}

std::string host_path_below(const std::string& host_folder, std::string_view relative_dos_path) {
  std::vector<std::string> kept;
  for (std::string_view p : split(relative_dos_path).parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.emplace_back(p);
  }
  return resolve_below(host_folder, kept);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Iterative glob with one back-tracking point for the last '*'.
  auto glob = [](std::string_view pat, std::string_view s) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < s.size()) {
      if (p < pat.size() && (pat[p] == '?' || upper(pat[p]) == upper(s[n]))) {
        ++p;
        ++n;
      } else if (p < pat.size() && pat[p] == '*') {
        star = p++;
        mark = n;
      } else if (star != std::string_view::npos) {
        p = star + 1;
        n = ++mark;
      } else {
        return false;
      }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
  };
  if (glob(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::string_view dos_dir_part(std::string_view dos_path) {
  size_t cut = dos_path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    if (dos_path.size() >= 2 && dos_path[1] == ':') return dos_path.substr(0, 2);
    return {};
  }
  return dos_path.substr(0, cut + 1);
}

std::string_view dos_name_part(std::string_view dos_path) {
  return dos_path.substr(dos_dir_part(dos_path).size());
}

namespace {

std::vector<DirEntry> list_entries(std::string_view dos_pattern, bool look_at_each) {
  std::vector<DirEntry> out;
  std::string_view dir = dos_dir_part(dos_pattern);
  std::string_view pattern = dos_name_part(dos_pattern);
  if (pattern.empty()) return out;
  // A diskette's root folder is read through the FAT layer.
  if (dir.size() >= 2 && dir.size() <= 3 && dir[1] == ':' && (dir.size() == 2 || dir[2] == '\\' || dir[2] == '/') &&
      diskette::list_diskette_root(dir[0], pattern, out)) {
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return iless(a.name, b.name); });
    return out;
  }
  const std::string folder = dir.empty() ? host_path(".") : host_path(dir);
  const std::shared_ptr<const FolderListing> listing = current_listing(folder);
  for (const auto& [name, type] : listing->entries) {
    if (!wildcard_match(pattern, name)) continue;
    DirEntry e;
    e.name = name;
    // The listing's own file type where it tells one; a link, or a file system
    // that does not tell, is looked at.
    const bool known = type != DT_UNKNOWN && type != DT_LNK;
    if (look_at_each || !known) {
      struct stat st {};
      if (::stat((folder + "/" + e.name).c_str(), &st) == 0) {
        e.is_dir = S_ISDIR(st.st_mode);
        if (look_at_each) {
          e.size = static_cast<std::uint64_t>(st.st_size);
          e.mtime = st.st_mtime;
        }
      }
    } else {
      e.is_dir = type == DT_DIR;
    }
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return iless(a.name, b.name); });
  return out;
}

}  // namespace

std::vector<DirEntry> find_entries(std::string_view dos_pattern) { return list_entries(dos_pattern, true); }

std::vector<DirEntry> find_names(std::string_view dos_pattern) { return list_entries(dos_pattern, false); }

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

namespace {

// The folder with links and "." / ".." resolved, as far as it exists.
std::filesystem::path resolved_folder(const std::string& host_folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(host_folder, ec);
  if (ec) p = std::filesystem::path(host_folder).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // "a/b/" names the same folder as "a/b"
  return p;
}

// True when `outer` is `inner` or one of the folders above it.
bool holds(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

}  // namespace

bool may_empty_folder(std::string_view dos_folder, std::span<const std::string_view> kept) {
  if (dos_folder.empty()) return false;
  const std::filesystem::path target = resolved_folder(host_path(dos_folder));
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (holds(target, resolved_folder(drive_folder(letter)))) return false;
  for (std::string_view k : kept)
    if (!k.empty() && holds(target, resolved_folder(host_path(k)))) return false;
  return true;
}

}  // namespace host
