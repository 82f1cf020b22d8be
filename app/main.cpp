// q7win's entry: one copy per instrument, one window, then either the system data
// editor (any command-line argument) or the instrument's normal run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/front_panel.h"
#include "devices/multiport_adapter.h"
#include "platform/drives.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/hardware_setup.h"
#include "kit/program_files.h"
#include "kit/resources.h"
#include "app/program_body.h"
#include "app/program_table.h"
#include "app/window_proc.h"

namespace {

// The exit status of a start the program could not go on with; the operator has
// been told why.
constexpr int kCannotStart = 3;

// Before the window exists the program cannot draw its own message box.
int cannot_start(const std::string& why) {
  std::fprintf(stderr, "q7win: %s\nq7win: the program ends.\n", why.c_str());
  host::system_message_box(why + "\n\nThe program ends.", "Error");
  return kCannotStart;
}

int win_main(bool has_command_line) {
  // The root, its host.ini and drive C: come first: the instance lock and every
  // file the program reads depend on them.
  if (const std::string problem = host::prepare_instrument_root(); !problem.empty()) return cannot_start(problem);
  host::InstanceLock mutex("CORVANTA");
  if (!mutex.held()) {
    if (mutex.open_error() == 0) return 0;  // a second copy ends silently
    return cannot_start("The program's instance lock " + mutex.path() +
                        " cannot be made: " + std::strerror(mutex.open_error()) + ".");
  }
  if (const int err = write_default_setup_if_missing(); err != 0)
    return cannot_start(std::string("The configuration C:\\STUDIES\\setup.hdw is missing and the defaults cannot be "
                                    "written: ") + std::strerror(err) + ".");
  // The program's tables name the bitmaps it needs.
  install_builtin_programs();
  if (const std::string missing = missing_program_files_text(); !missing.empty()) return cannot_start(missing);
  if (!resource_bitmap(kResourceIcon)) return 0;
  if (!host::main_window_exists() && !host::create_main_window("Corvanta Q7", 640, 480, main_window_proc)) return 0;
  host::set_window_icon(*resource_bitmap(kResourceIcon));
  host::invalidate_all();
  mark_dirty(kDirtyWindow);
  if (!set_display_mode(0)) {
    // Without a back buffer the program cannot draw its own message box.
    host::system_message_box("Failed to create window.", "Error");
    host::destroy_main_window();
    return 0;
  }
  read_caps_lock();
  const std::int16_t result = has_command_line ? run_setup_only() : run_program_body();

  susi_close();
  free_gdi_objects();
  host::destroy_main_window();
  mutex.release();
  free_wcsc_library();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  return win_main(argc > 1);
}
