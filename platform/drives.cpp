#include "platform/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/debug.h"
#include "platform/diskette/sector_device.h"
#include "platform/files.h"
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

// The folders of drive C: the program reads and writes from its first run on.
constexpr const char* kNewInstrumentFolders[] = {"studies", "programs", "temp", "data", "archive"};

// Neither host.ini nor a one-letter folder (a drive): nothing was set up here yet.
bool is_new_root(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  if (::lstat((folder + "/host.ini").c_str(), &st) == 0) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  }
  return !ec;
}

std::string make_new_instrument(const std::string& drive_c) {
  for (const char* sub : kNewInstrumentFolders)
    if (const int err = make_dirs(drive_c + "/" + sub); err != 0)
      return "The new instrument's drive C: folder " + drive_c + " cannot be made: " + std::strerror(err) + ".";
  debug_printf("prepare_instrument_root - a new instrument: drive C: made in %s", drive_c.c_str());
  return {};
}

}  // namespace

std::string prepare_instrument_root() {
  const std::string& folder = root();
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return "The instrument folder " + folder + " is not a folder.";
  if (std::string problem = settings_problem(); !problem.empty()) return problem;
  const std::string drive_c = drive_folder('C');
  // Only the root's own drive C: is made: a folder host.ini names elsewhere may be
  // a disk's mount point.
  if (drive_c == folder + "/c" && is_new_root(folder))
    if (std::string problem = make_new_instrument(drive_c); !problem.empty()) return problem;
  const std::string named = "The instrument's drive C: folder " + drive_c;
  if (::stat(drive_c.c_str(), &st) != 0) {
    const int err = errno;
    return named + (err == ENOENT ? std::string(" is missing.")
                                  : " cannot be used: " + std::string(std::strerror(err)) + ".");
  }
  if (!S_ISDIR(st.st_mode)) return named + " is not a folder.";
  if (::access(drive_c.c_str(), R_OK | W_OK | X_OK) != 0)
    return named + " cannot be written: " + std::strerror(errno) + ".";
  return {};
}

bool drive_present(char letter) {
  // A: and B: are diskette drives while their image or device is there.
  if (diskette::is_diskette_drive(letter)) return true;
  const std::string folder = drive_folder(letter);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (!is_yes(setting_or("drives", std::string(1, l) + ".mount", "no"))) return true;
  return is_mount_point(folder);
}

}  // namespace host
