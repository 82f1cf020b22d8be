// The program's run between start-up and shutdown: the instrument links are
// opened around the splash screen and main menu and closed again, and the work
// and export folders are cleaned.
#pragma once

#include <cstdint>
#include <string>

// The services the program body opens and closes, in the order it calls them.
// Tests replace them to watch the order; the program uses the real ones.
struct ProgramBodyServices {
  void (*load_setup)();
  int (*open_hardware)();
  std::int16_t (*open_module_port)();
  void (*send_module_byte)(std::uint8_t);
  std::int16_t (*open_ir_port)();
  void (*open_touch_port)();
  int (*select_printer)();
  void (*select_outputs)(std::uint16_t);
  void (*pulse_volume)(int);
  std::int16_t (*import_control)(int, char*);
  void (*clear_temp_folders)();
  std::int16_t (*run_splash_menu)();
  void (*close_printer)();
  void (*close_touch_port)();
  void (*close_ir_port)();
  void (*close_module_port)();
  int (*run_command_line)(const std::string&);
};
extern ProgramBodyServices program_body_services;

// Non-zero when the multiport adapter is usable (or not needed).
int open_hardware();
// 0 normal end, 1 "Exit to Windows" or a link failure, 2 IR remote failure, 3 a
// firmware image the program cannot use; the program's exit status.
std::int16_t run_program_body();
// The command-line mode: the system data editor only.
std::int16_t run_setup_only();
void clear_temp_folders();
// Empties an export folder whose export code has bit 2 set, sparing the export
// lock ("lock.fil" in the lower-cased name).
void clean_export_folder(std::uint8_t export_code, const char (&export_path)[64]);
