// q7win's entry: one copy per instrument, one window, then either the system data
// editor (any command-line argument) or the instrument's normal run.
#include <cstdint>

#include "devices/front_panel.h"
#include "devices/multiport_adapter.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "shell/kit/display.h"
#include "shell/kit/dos_memory.h"
#include "shell/kit/resources.h"
#include "shell/program_body.h"
#include "shell/program_table.h"
#include "shell/window_proc.h"

namespace {

int win_main(bool has_command_line) {
  host::InstanceLock mutex("CORVANTA");
  if (!mutex.held()) return 0;  // a second copy ends silently
  if (!resource_bitmap(kResourceIcon)) return 0;
  check_nt();
  install_builtin_programs();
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
