#include "platform/drives.h"

#include <sys/stat.h>

#include <cctype>
#include <string>

#include "platform/paths.h"
#include "platform/settings.h"

namespace host {
namespace {

bool is_yes(std::string value) {
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "yes" || value == "1" || value == "true" || value == "on";
}

// A folder is a mount point when it lives on another device than its parent (or
// is the file system's root).
bool is_mount_point(const std::string& folder) {
  struct stat self {}, parent {};
  if (::stat(folder.c_str(), &self) != 0) return false;
  if (::stat((folder + "/..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

bool drive_present(char letter) {
  const std::string folder = drive_folder(letter);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (!is_yes(setting_or("drives", std::string(1, l) + ".mount", "no"))) return true;
  return is_mount_point(folder);
}

}  // namespace host
