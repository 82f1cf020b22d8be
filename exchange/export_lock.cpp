#include "exchange/export_lock.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/debug.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "kit/folder_guard.h"
#include "kit/input.h"
#include "kit/tick_timers.h"

namespace {

host::LockedFile held_lock;

constexpr std::size_t kFolderMax = 63;

void tell_in_use() {
  std::snprintf(message_text, sizeof message_text, "Export in use; try again later.");
  show_message_text();
}

}  // namespace

bool is_export_lock_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("lock.fil") != std::string::npos;
}

bool export_folder_locked() { return held_lock.held(); }

int lock_export_folder(const ExportDestination& destination, ButtonDef* screen) {
  const std::string folder = destination.path.substr(0, kFolderMax);
  const std::string lock_path = host::host_path(folder + "lock.fil");
  start_tick_timer(1, kExportLockWaitMs, kTimerPeriodic);
  int tries = kExportLockTries;
  for (;;) {
    const host::LockOpen opened = host::open_locked(lock_path, held_lock);
    if (opened == host::LockOpen::Held) break;
    if (opened == host::LockOpen::Missing && tries > 1) {
      // Created and then opened as any other lock file, so that two instruments
      // creating it at once still meet on the one file.
      if (host::create_lock_file(lock_path) != 0) {
        host::debug_printf("lock_export_folder - cannot create %s", lock_path.c_str());
        tell_in_use();
        return 0;
      }
      --tries;
      continue;
    }
    if (opened == host::LockOpen::Denied) {
      while (!tick_timer_expired(1)) wait_button(screen);
      if (tries-- > 1) continue;
    }
    tell_in_use();
    return 0;
  }
  if (destination.code & 0x01) {
    // A refused folder (a drive such as D:\ after the USB check was cancelled, or
    // one of the instrument's own) is left alone; the export still goes on.
    empty_configured_folder(folder, "lock_export_folder", is_export_lock_name);
  }
  empty_temp_folder();
  return 1;
}

int end_export_batch(const ExportDestination& destination) {
  const int result = run_export_module("END.END", destination);
  if (result != 0) show_message_text();
  held_lock.release();
  return result;
}
