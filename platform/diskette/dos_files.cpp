/*
 * Carries out file operations on DOS paths, choosing for each path between a host file and a FAT12
 * diskette volume. diskette_file makes that choice for reading, removing and renaming; the
 * diskette branch then opens the drive, mounts the volume and works on the bare name. Results are
 * mostly errno values with 0 for success, and EIO stands in where a failure left no code. Nothing
 * stays mounted between calls.
 */
#include "platform/diskette/dos_files.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/crash_points.h"
#include "platform/diskette/fat12.h"
#include "platform/diskette/sector_device.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace host {
namespace {

// When set, has the last word on the answers of dos_disk_free.
DiskFreeHook g_free_hook;

}  // namespace

bool diskette_file(std::string_view dos, char& drive, std::string& name) {
  // A bare "A:" is too short to name a file. "a:\JOB.DAT" gives drive 'A' and name "JOB.DAT", and
  // "A:\" gives an empty name.
  if (dos.size() < 3 || dos[1] != ':') return false;
  drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos[0])));
  // `drive` is already written when this fails, so callers must go by the result and not by the
  // letter.
  if ((drive != 'A' && drive != 'B') || !diskette::is_diskette_drive(drive)) return false;
  std::string_view rest = dos.substr(2);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
  name = std::string(rest);
  return true;
}

bool dos_exists(std::string_view dos_path) {
  ZipFileFuncs f{};
  fill_zip_file_funcs(f);
  const std::string name(dos_path);
  // Existence is tested by opening for reading, so a file that is there but cannot be opened
  // counts as absent.
  void* s = f.open(f.opaque, name.c_str(), kZipOpenRead);
  if (!s) return false;
  f.close(f.opaque, s);
  return true;
}

int dos_read_error(std::string_view dos_path) {
  char drive = 0;
  std::string name;
  if (!diskette_file(dos_path, drive, name)) {
    // A host file is only opened and closed, whereas a diskette file is read through below, so
    // errors in its data are found too.
    std::FILE* f = std::fopen(host_path(dos_path).c_str(), "rb");
    if (!f) return errno ? errno : EIO;
    std::fclose(f);
    return 0;
  }
  diskette::OpenDrive d = diskette::open_drive(drive, false);
  if (!d.device) return d.error ? d.error : EIO;
  int error = 0;
  auto volume = diskette::Fat12Volume::mount(*d.device, error);
  if (!volume) return error ? error : EIO;
  std::vector<std::uint8_t> bytes;
  return volume->read_file(name, bytes);
}

std::string dos_read_problem(std::string_view dos_path) {
  const int err = dos_read_error(dos_path);
  // A missing file is not a problem to report, so it gives the same empty text as a readable one.
  if (err == 0 || err == ENOENT) return {};
  std::string shown(dos_path);
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return shown + (err == ENOTUNIQ ? " is on the disk twice." : " cannot be read.");
}

int dos_drive_error(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // Letters that are not diskette drives report no error, because there is no volume to mount for
  // them.
  if ((letter != 'A' && letter != 'B') || !diskette::is_diskette_drive(letter)) return 0;
  diskette::OpenDrive d = diskette::open_drive(letter, false);
  if (!d.device) return d.error ? d.error : EIO;
  int error = 0;
  return diskette::Fat12Volume::mount(*d.device, error) ? 0 : (error ? error : EIO);
}

int dos_remove(std::string_view dos_path) {
  char drive = 0;
  std::string name;
  if (!diskette_file(dos_path, drive, name)) return remove_file(host_path(dos_path));
  // Opened with true, unlike the reading calls above, because the volume is about to be changed.
  diskette::OpenDrive d = diskette::open_drive(drive, true);
  if (!d.device) return d.error ? d.error : EIO;
  int error = 0;
  auto volume = diskette::Fat12Volume::mount(*d.device, error);
  if (!volume) return error ? error : EIO;
  return volume->remove(name);
}

int dos_rename(std::string_view from, std::string_view to, bool replace) {
  char drive = 0, drive_to = 0;
  std::string name, name_to;
  const bool a = diskette_file(from, drive, name);
  const bool b = diskette_file(to, drive_to, name_to);
  // A rename cannot move data, so both names must be host files or lie on the same diskette:
  // "A:\X" to "B:\X" gives EXDEV.
  if (a != b || (a && drive != drive_to)) return EXDEV;
  if (!a) {
    const std::string src = host_path(from), dst = host_path(to);
    if (!replace) return rename_no_replace(src, dst);
    // Passed just before the rename, so an armed plan stops it with both files as they were.
    // std::rename then replaces an existing target.
    if (const int err = crash_point(FileCall::Rename, dst)) return err;
    return std::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
  }
  diskette::OpenDrive d = diskette::open_drive(drive, true);
  if (!d.device) return d.error ? d.error : EIO;
  int error = 0;
  auto volume = diskette::Fat12Volume::mount(*d.device, error);
  if (!volume) return error ? error : EIO;
  diskette::FatEntry e;
  // The source is looked up first, so a missing one gives ENOENT even when the target exists. `e`
  // merely receives the entries; its contents are not used.
  if (!volume->find(name, e)) return ENOENT;
  if (!replace && volume->find(name_to, e)) return EEXIST;
  return volume->rename(name, name_to);
}

bool dos_disk_free(char letter, DosDiskFree& out) {
  // Cleared first, so a drive that gives no answer leaves zeros and not old figures.
  out = {};
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  bool answered = false;
  if ((letter == 'A' || letter == 'B') && diskette::is_diskette_drive(letter)) {
    diskette::DisketteSpace space;
    int error = 0;
    if (diskette::diskette_free_space(letter, space, error)) {
      out.sectors_per_cluster = space.sectors_per_cluster;
      out.bytes_per_sector = space.bytes_per_sector;
      out.free_clusters = space.free_clusters;
      out.total_clusters = space.total_clusters;
      answered = true;
    }
  } else {
    const std::string folder = host_path(std::string(1, letter) + ":\\");
    struct statvfs st{};
    if (is_dir(folder) && ::statvfs(folder.c_str(), &st) == 0 && st.f_frsize > 0) {
      // One "sector" per fragment: free clusters x cluster bytes is what an
      // unprivileged writer may use.
      out.sectors_per_cluster = 1;
      // The block counts below are in units of f_frsize: 1000 free blocks of 4096 bytes are
      // reported as 1000 clusters of one 4096-byte sector, 4096000 bytes in all.
      out.bytes_per_sector = st.f_frsize;
      out.free_clusters = st.f_bavail;
      out.total_clusters = st.f_blocks;
      answered = true;
    }
  }
  // The hook sees whether the drive answered and may change the figures, supply them for a drive
  // that failed, or refuse. Its return value becomes the result, and a refusal clears `out`.
  if (g_free_hook) {
    DosDiskFree hooked = answered ? out : DosDiskFree{};
    answered = g_free_hook(letter, answered, hooked);
    out = answered ? hooked : DosDiskFree{};
  }
  return answered;
}

void set_disk_free_hook(DiskFreeHook hook) { g_free_hook = std::move(hook); }

}  // namespace host
