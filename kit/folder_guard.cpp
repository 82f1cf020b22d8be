/*
 * Deletes the files of a folder by DOS pattern, refusing a configured folder that is, or holds,
 * one the instrument depends on. The setting is first turned into a search pattern, and the folder
 * that pattern really reaches must pass may_empty_folder before deletion starts. The temp folder
 * has a fixed path and goes straight to deletion.
 */
#include "kit/folder_guard.h"

#include <array>
#include <string>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/file_search.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/kit_services.h"

namespace {

// Every file matching the pattern's last component in its folder.
int delete_matching(const std::string& dos_pattern, bool (*spare)(std::string_view name)) {
  const std::string folder(host::dos_dir_part(dos_pattern));
  int deleted = 0;
  FileSearchRecord r;
  for (int rc = find_first_file(dos_pattern, r, 0); rc == 0; rc = find_next_file(r)) {
    // Subfolders stay, with whatever they contain, and are not counted.
    if (r.attributes & kAttrDirectory) continue;
    if (spare && spare(r.name)) continue;
    if (host::remove_file(host::host_path(folder + r.name)) == 0) ++deleted;
  }
  find_close(r);
  return deleted;
}

}  // namespace

bool may_empty_folder(std::string_view dos_folder, const char* who) {
  // Built anew on each call, since the last three entries come from hardware_setup, which
  // load_setup rewrites.
  const std::array<std::string_view, 6> kept = {"C:\\STUDIES\\",
                                                "C:\\PROGRAMS\\",
                                                "C:\\GRAPHIC\\",
                                                text_of(hardware_setup.data_folder),
                                                text_of(hardware_setup.archive_path_1),
                                                text_of(hardware_setup.archive_path_2)};
  if (host::may_empty_folder(dos_folder, kept)) return true;
  host::debug_printf("%s - not emptying \"%.*s\": it is, or holds, a drive or a folder of the instrument's own", who,
                     static_cast<int>(dos_folder.size()), dos_folder.data());
  return false;
}

int empty_configured_folder(std::string_view dos_folder, const char* who, bool (*spare)(std::string_view name)) {
  // The folder is a prefix to which "*.*" is appended: "C:\IMPORT" without its
  // backslash searches C:\, and C:\ is what must pass the check.
  const std::string pattern = std::string(dos_folder) + "*.*";
  const std::string_view searched = host::dos_dir_part(pattern);
  // An empty setting is refused before the check, without a debug line. The -1 stays distinct from
  // 0, which means allowed but nothing deleted.
  if (dos_folder.empty() || searched.empty() || !may_empty_folder(searched, who)) return -1;
  return delete_matching(pattern, spare);
}

void empty_temp_folder() { delete_matching("C:\\TEMP\\*.*", kit_services.keep_temp_file); }
