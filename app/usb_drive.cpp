/*
 * Chooses where patient data and PDF exports go, by writing two paths into hardware_setup. The
 * paths that work without the drive are set first, and each is replaced only once its folder on D:
 * is known to exist, so an early return leaves usable settings.
 */
#include "app/usb_drive.h"

#include <string_view>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"

namespace {

constexpr std::string_view kDriveMissingText =
    "Press Cancel to continue with temporary\rstorage or connect USB drive and press\rRetry.  Make sure you have "
    "given it\renough time to be recognized by DAXO,\rand you have only one connected to DAXO.";

// The folder exists afterwards (a file of its name is deleted first).
bool ensure_folder(std::string_view dos_path) {
  const std::string path = host::host_path(dos_path);
  if (host::is_dir(path)) return true;
  if (host::is_file(path)) host::remove_file(path);
  // Success is judged by the folder being there, not by the return code alone.
  return host::make_dirs(path) == 0 && host::is_dir(path);
}

}  // namespace

void prepare_usb_folders() {
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  set_text(hardware_setup.export_path_1, "D:\\");
  keep_run_time_export_path(true);
  while (!host::drive_present('D')) {
    // Any answer other than Retry keeps the paths set above.
    if (message_box(kDriveMissingText, "USB Drive not found", kMbRetryCancel) != kIdRetry) return;
  }
  if (ensure_folder("D:\\VELMTEMP"))
    set_text(hardware_setup.data_folder, "D:\\VELMTEMP\\");
  else
    message_box("Could not create path on drive D.\rContinuing without permanant storage.", "USB Directory Error",
                kMbOk);
  if (ensure_folder("D:\\VELMPDF"))
    set_text(hardware_setup.export_path_1, "D:\\VELMPDF\\");
  else
    message_box("Could not create path on drive D.\rUnable to save PDF files.", "USB PDF Directory Error", kMbOk);
}
