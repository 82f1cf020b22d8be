/*
 * Runs the instrument from loaded setup to closed links: hardware and ports are opened, the splash
 * menu runs until it returns, and the links are closed in the reverse of the order they were
 * opened. Most steps go through program_body_services, so a replaced entry takes effect on the
 * next run. The setup has to be loaded first, because the later steps read their ports, paths and
 * option bits from it. The menu's result becomes the exit status and also decides whether the
 * shutdown command runs.
 */
#include "app/program_body.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "devices/front_panel.h"
#include "devices/module_link.h"
#include "devices/multiport_adapter.h"
#include "devices/touch_remote.h"
#include "dispatch/import_control.h"
#include "pages/print_queue.h"
#include "pages/printer/printer.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "kit/display.h"
#include "kit/file_search.h"
#include "kit/folder_guard.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "app/splash_menu.h"
#include "app/system_data_editor.h"

ProgramBodyServices program_body_services = {
    .load_setup = load_setup,
    .open_hardware = open_hardware,
    .open_module_port = open_module_port,
    .send_module_byte = send_module_byte,
    .open_ir_port = open_ir_port,
    .open_touch_port = open_touch_port,
    .select_printer = select_printer,
    .select_outputs = select_outputs,
    .pulse_volume = pulse_volume,
    .import_control = import_control,
    .clear_temp_folders = clear_temp_folders,
    .run_splash_menu = run_splash_menu,
    .close_printer = close_printer,
    .close_touch_port = close_touch_port,
    .close_ir_port = close_ir_port,
    .close_module_port = close_module_port,
    .run_command_line = host::run_command_line,
};

namespace {

// The pattern and each found name are appended directly to the folder, so the folder must end in a
// separator: "c:\DATA\" and "*.*" search "c:\DATA\*.*".
void delete_all_in(const char* folder, const char* pattern) {
  FileSearchRecord r;
  for (int rc = find_first_file(std::string(folder) + pattern, r, 0); rc == 0; rc = find_next_file(r))
    host::remove_file(host::host_path(std::string(folder) + r.name));
  find_close(r);
}

// The export lock stays while an export folder is cleaned.
bool is_export_lock(std::string_view name) {
  // Lowering the case first makes LOCK.FIL match. The text may stand anywhere in the name, so
  // "old_lock.fil.bak" is spared as well.
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered.find("lock.fil") != std::string::npos;
}

// A write killed between its temporary file and the rename leaves the temporary
// behind; nothing else would ever remove it.
void remove_stale_writes() {
  for (std::string_view folder : {std::string_view("C:\\STUDIES\\"), std::string_view("C:\\PROGRAMS\\"),
                                  std::string_view("C:\\DATA\\"), std::string_view("D:\\VELMTEMP\\"),
                                  text_of(hardware_setup.archive_path_1), text_of(hardware_setup.archive_path_2)}) {
    // An archive path left blank in the setup gives an empty view and is skipped.
    if (folder.empty()) continue;
    if (const int n = host::remove_stale_temporaries(host::host_path(folder)); n > 0)
      host::debug_printf("run_program_body - removed %d unfinished write(s) in %.*s", n, static_cast<int>(folder.size()),
                         folder.data());
  }
}

}  // namespace

int open_hardware() {
  // Just the low two bits count: a touch_type of 6 gives 2 and leaves full_screen_request alone,
  // while 1 sets it.
  if ((setup->touch_type & 3) != 2) full_screen_request = 1;
  if (setup->dio_out_port != 0 || setup->dio_in_port != 0) open_dio_driver();
  return init_wcsc();
}

void clear_temp_folders() {
  empty_temp_folder();
  delete_all_in("c:\\DATA\\", "*.*");
}

void clean_export_folder(std::uint8_t export_code, const char (&export_path)[64]) {
  if (!(export_code & 4)) return;
  const std::string_view path = text_of(export_path);
  if (path.empty()) return;
  std::string folder(path);
  // The empty path has already returned, so back() has a character to read. "D:\OUT" becomes
  // "D:\OUT\", while a path ending in either slash stays as it is.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  empty_configured_folder(folder, "clean_export_folder", is_export_lock);
}

std::int16_t run_setup_only() {
  load_setup();
  edit_system_data();
  return 0;
}

std::int16_t run_program_body() {
  const ProgramBodyServices& s = program_body_services;
  s.load_setup();
  remove_stale_writes();
  if (!s.open_hardware()) return 1;
  if (s.open_module_port() != 0) return 1;
  s.send_module_byte(0);
  // The module port is already open here, so this failure closes it before returning 2.
  if (s.open_ir_port() != 0) {
    s.close_module_port();
    return 2;
  }
  s.open_touch_port();
  s.select_printer();
  s.select_outputs(0);
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  s.pulse_volume(run_time_volume);
  set_text(import_name, "");
  set_text(import_id, "");
  set_text(import_date, "");
  if (setup->import_code & 1) s.import_control(-7, nullptr);
  s.clear_temp_folders();

  const std::int16_t r = s.run_splash_menu();

  s.close_printer();
  s.close_touch_port();
  s.close_ir_port();
  s.close_module_port();
  clean_export_folder(setup->export_code_1, setup->export_path_1);
  clean_export_folder(setup->export_code_2, setup->export_path_2);
  s.clear_temp_folders();
  // The command runs after the ports are closed and the folders cleaned. The early returns of 1
  // above never get here, so a link failure at start-up does not run it.
  if (r == 1 && setup->shut_down_run[0] != '\0')
    s.run_command_line(std::string(text_of(hardware_setup.shut_down_run)));
  return r;
}
