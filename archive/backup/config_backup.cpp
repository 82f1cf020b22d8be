/*
 * Saves and restores the study configuration by filling in one zip kit command and reporting
 * failures in a message box. Each direction starts the kit first and stops it on every path after
 * a successful start. A restore runs the same command twice, first to count and then to extract,
 * with is_config_entry_name deciding which entries are accepted.
 */
#include "archive/backup/config_backup.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/diskette/dos_files.h"
#include "platform/zip_kit/zip_kit.h"
#include "kit/message_box.h"

namespace {

constexpr unsigned kStopIcon = 16;  // OK button, error icon

bool is_short_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // strchr also finds the closing zero of its list, so a zero character is ruled out separately.
  return std::isalnum(u) || (u < 128 && std::strchr("_~!#$%&'()@^{}-", c) != nullptr && c != 0);
}

// The line's last character is left off, and the precision bounds the read because a string_view
// need not end in a zero.
void log_skipped(std::string_view line) { host::debug_printf("backup menu - %.*s", static_cast<int>(line.size()) - 1, line.data()); }

}  // namespace

bool is_config_entry_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  // The first dot must be the only one: "AB.C.STY" leaves 5 characters after it and is refused.
  // Folders fail too, as neither a backslash nor a colon is an allowed character.
  if (dot == std::string_view::npos || dot == 0 || dot > 8 || name.size() - dot - 1 != 3) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (!is_short_name_char(name[i])) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "sty" || ext == "mnu";
}

int backup_study_configuration() {
  if (!host::start_zip_kit()) return 1;
  host::ZipCommand command;
  command.zip_file = kConfigBackupZip;
  command.items = "c:\\studies\\*.sty c:\\studies\\*.mnu";
  command.temp_folder = "c:\\temp";
  command.replace_temp = "a:\\~Q7STYBK.TMP";
  const int r = host::zip_command(command);
  host::debug_printf("backup menu - config backup %d, %d files", r, command.entries_written);
  if (r != 0) message_box("Backup Config Failure", "Backup Error", kStopIcon);
  host::stop_zip_kit();
  return r == 0 ? 0 : 2;
}

int restore_study_configuration() {
  if (!host::start_zip_kit()) return 1;
  host::UnzipCommand command;
  command.operation = 1;
  command.zip_file = kConfigBackupZip;
  command.pattern = "*.*";
  command.destination = "c:\\studies\\";
  command.accept = is_config_entry_name;
  command.replace = host::KitReplace::Atomic;
  command.log = log_skipped;
  int result = 0;
  // A zip that cannot be counted ends the restore here, before anything is extracted.
  if (host::unzip_command(command) != 0) {
    host::debug_printf("backup menu - config restore count failed");
    const std::string why = host::dos_read_problem(kConfigBackupZip);
    message_box(why.empty() ? std::string("Restore Config Count Failure") : "Restore Config Count Failure\r" + why,
                "Backup Error", kStopIcon);
    result = 2;
  } else {
    command.operation = 8;
    const int r = host::unzip_command(command);
    host::debug_printf("backup menu - config restore %d, %d restored, %d skipped", r, command.restored,
                       command.skipped);
    if (r != 0) {
      message_box("Restore Config Failure", "Backup Error", kStopIcon);
      result = 3;
    }
  }
  host::stop_zip_kit();
  return result;
}
