/*
 * Refuses a mass delete of protected folders, reading the configured paths anew at each call so
 * that a changed setup counts at once; host::may_empty_folder does the comparing.
 */
#include "shell/kit/folder_guard.h"

#include <array>

#include "platform/debug.h"
#include "platform/paths.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/hardware_setup.h"

bool may_empty_folder(std::string_view dos_folder, const char* who) {
  const std::array<std::string_view, 5> kept = {"C:\\STUDIES\\", "C:\\PROGRAMS\\", text_of(hardware_setup.data_folder),
                                                text_of(hardware_setup.archive_path_1),
                                                text_of(hardware_setup.archive_path_2)};
  if (host::may_empty_folder(dos_folder, kept)) return true;
  // The length is passed along because a string_view need not end in a NUL.
  host::debug_printf("%s - not emptying \"%.*s\": it is, or holds, a drive or a folder of the instrument's own", who,
                     static_cast<int>(dos_folder.size()), dos_folder.data());
  return false;
}
