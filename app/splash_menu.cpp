#include "app/splash_menu.h"

#include <cctype>
#include <string>

#include "app/firmware_check.h"
#include "devices/module_link.h"
#include "dispatch/import_control.h"
#include "platform/paths.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "app/program_body.h"
#include "app/setup/setup_menus.h"
#include "app/usb_drive.h"

ButtonDef splash_buttons[] = {
    {1, 502, 408, 637, 479, BUTTON_LABEL("Studies^main_start"), kKeyEnter, kSplashStudies, kHardAccept},
    {1, 0, 408, 173, 479, BUTTON_LABEL("Exit to Windows^main_shut"), 's', kSplashExitToWindows, 0},
    {0, 0, 1, 1, 1, BUTTON_LABEL("NOT HERE"), kKeyEsc, kSplashHidden, 0},
    BUTTON_TABLE_END,
};

// Every row starts off; rows with empty labels are key bindings only.
ButtonDef main_menu_buttons[] = {
    {0, 0, 87, 215, 314, BUTTON_LABEL("Setup^menu_opt"), 's', kMenuSetup, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'l', kMenuArchive, 0},
    {0, 424, 87, 635, 314, BUTTON_LABEL("Studies^menu_studies"), kKeyEnter, kMenuStudies, 16},
    {0, 216, 87, 423, 314, BUTTON_LABEL("Temp Files^menu_temp"), 'e', kMenuTempFiles, kHardAccept},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyF10, kMenuIgnoredF10, 19},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyF9, kMenuIgnoredF9, 20},
    {0, 0, 408, 171, 479, BUTTON_LABEL("Shutdown^glbl_exit"), kKeyEsc, kMenuShutdown, kHardExit},
    {0, 0, 408, 171, 479, BUTTON_LABEL("Shutdown^glbl_exit"), kKeyEsc, kMenuShutdown, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, kMenuShutdown, 0},
    {0, 0, 408, 171, 479, BUTTON_LABEL("Shutdown^glbl_exit"), kKeyF10, kMenuShutdownToSplash, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'i', kMenuImport, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'm', kMenuToggleFullScreen, 0},
    BUTTON_TABLE_END,
};

ButtonDef import_error_buttons[] = {
    {1, 270, 225, 370, 275, BUTTON_LABEL("OK"), kKeyEnter, 0, kHardAccept},
    BUTTON_TABLE_END,
};

namespace {

// Where the Start Menu variants move rows from.
constexpr std::int16_t kTempFilesLeft = 216;

bool firmware_confirmed() { return firmware_state == kFirmwareConfirmed; }

constexpr int kProblemRow = 36;  // pixels: the first row under the title bar

// Rows without a label, and the Temp Files row that Start Menu 0 moves beyond its
// own right edge, are key bindings only: they are not drawn. The exit rows share
// one rectangle, so the rows that are off are erased first and the row that is on
// is drawn over them, whichever comes later in the table.
void draw_menu_rows() {
  for (const std::uint8_t pass : {kButtonOff, kButtonOn}) {
    for (ButtonDef* row = main_menu_buttons; row->left >= 0; ++row) {
      if (row->label[0] == '\0' || row->left > row->right || (row->state == kButtonOff) != (pass == kButtonOff))
        continue;
      draw_button_normal(row);
    }
  }
}

// The exit rows and coordinates of a Start Menu value, from the table's own
// coordinates each time, so that a change of the field during the run is followed.
void apply_start_menu(int start_menu) {
  ButtonDef* m = main_menu_buttons;
  m[kMenuRowTempFiles].left = kTempFilesLeft;
  m[kMenuRowImport].left = 0;
  m[kMenuRowImport].right = 0;
  switch (start_menu) {
    case 1: break;
    case 2: m[6].state = kButtonOn; break;
    case 3:
      m[7].state = kButtonOn;
      m[kMenuRowImport].left = 276;
      break;
    case 4:
      m[8].state = kButtonOn;
      m[9].state = kButtonOn;
      m[kMenuRowImport].left = 276;
      break;
    default:
      m[4].state = kButtonOn;
      m[5].state = kButtonOn;
      m[kMenuRowTempFiles].left = 457;
      m[kMenuRowImport].left = 342;
      m[kMenuRowImport].right = 454;
      break;
  }
}

void show_import_error() {
  fill_colour = 1;
  fill_rect(0, 200, 639, 279);
  line_colour = 0;
  draw_line(0, 200, 639, 200);
  draw_line(0, 279, 639, 279);
  char_height = 16;
  set_text_justify(0, 6);  // centred, top
  out_text_xy(320, 205, "ERR running import control.");
  draw_buttons(import_error_buttons);
  // The table has no Esc row, so a program that stops never gets its code 0.
  while (is_running() && wait_button(import_error_buttons) != 0) {
  }
  wait_release(main_menu_buttons);
}

bool data_folder_on_c() {
  return std::toupper(static_cast<unsigned char>(hardware_setup.data_folder[0])) == 'C';
}

// What a pass of the menu ends with.
enum class MenuEnd { kContinue, kSplash, kReturn };

MenuEnd run_studies() {
  run_service_program(4);
  check_module_firmware();
  draw_main_menu();
  return MenuEnd::kContinue;
}

MenuEnd import_worklist() {
  set_text(import_name, "");
  set_text(import_id, "");
  set_text(import_date, "");
  if (setup->import_code & 2) import_control(-7, nullptr);
  if (import_control(-5, nullptr) < 0) {
    show_import_error();
  } else if (import_control(-4, nullptr) == 0) {
    if (import_name[0] != '\0' && (setup->import_code & 8)) return run_studies();
    if (import_name[0] == '\0') import_control(-7, nullptr);
  }
  draw_main_menu();
  return MenuEnd::kContinue;
}

MenuEnd act(std::int16_t r, bool& import_pass) {
  ButtonDef* const menu = main_menu_buttons;
  if (r == kMenuShutdown) {
    if (!firmware_confirmed()) return MenuEnd::kReturn;
    wait_release(menu);
    drain_input(menu);
    return MenuEnd::kReturn;
  }
  if (r != kMenuShutdownToSplash) wait_release(menu);
  switch (r) {
    case kMenuSetup:
      if (!firmware_confirmed()) break;
      restore_default_background();
      if (run_setup_menu() != 0) {
        wait_release(splash_buttons);
        drain_input(splash_buttons);
        return MenuEnd::kReturn;
      }
      draw_main_menu();
      break;
    case kMenuStudies:
      if (firmware_confirmed()) return run_studies();
      break;
    case kMenuTempFiles:
      if (!firmware_confirmed()) break;
      run_service_program(10);
      check_module_firmware();
      draw_main_menu();
      break;
    case kMenuArchive:
      if (!firmware_confirmed()) break;
      run_service_program(6);
      draw_main_menu();
      break;
    case kMenuShutdownToSplash:
      wait_release(menu);
      drain_input(menu);
      if (!host::find_entries("c:\\data\\*.*").empty() && data_folder_on_c() &&
          message_box("Exiting will delete Temporary Files.\rPress CANCEL to abort.\rPress OK to delete and exit",
                      "Exit with Temp. Files", kMbOkCancel) == kIdCancel) {
        draw_main_menu();
        break;
      }
      clear_temp_folders();
      return MenuEnd::kSplash;
    case kMenuToggleFullScreen:
      toggle_full_screen();
      draw_main_menu();
      break;
    case kMenuImport:
      if (!firmware_confirmed()) break;
      import_pass = true;
      return import_worklist();
    default: break;  // 100 and 101 are bound only to keep F10 and F9 from other rows
  }
  return MenuEnd::kContinue;
}

// Under the state number, in words, why the check does not confirm: right-aligned
// below the title bar. Blanks erase what it said before.
std::string shown_problem;

// The state number at the top right; the check now moves on in short slices, so
// the number is drawn again only when it changes.
std::int16_t shown_state = -1;

void show_firmware_state() {
  if (firmware_state == shown_state) return;
  shown_state = firmware_state;
  put_text(std::to_string(firmware_state), 0, 77, kColourBackground, 0);
}

void show_firmware_problem() {
  const std::string_view text = firmware_problem_text();
  if (text == shown_problem) return;
  if (!shown_problem.empty())
    put_text(std::string(shown_problem.size(), ' '), kProblemRow, 80 - static_cast<int>(shown_problem.size()),
             kColourBackground, 0);
  shown_problem = text;
  if (!text.empty()) put_text(text, kProblemRow, 80 - static_cast<int>(text.size()), kColourBackground, 0);
}

// The main menu's loop: one firmware step per pass until the module confirms.
MenuEnd run_main_menu(bool& import_pass) {
  for (;;) {
    if (full_screen_request && firmware_confirmed()) {
      full_screen_request = 0;
      toggle_full_screen();
      draw_main_menu();
    }
    std::int16_t r = wait_button(main_menu_buttons);
    if (!firmware_confirmed()) {
      show_firmware_state();
      advance_firmware_check();
      if (firmware_confirmed()) draw_main_menu();
      else show_firmware_problem();
    }
    // The worklist query runs once by itself, right after the check has finished.
    if (!import_pass && r != kMenuShutdown && firmware_confirmed()) r = kMenuImport;
    if (r < 0) continue;
    const MenuEnd end = act(r, import_pass);
    if (end != MenuEnd::kContinue) return end;
  }
}

}  // namespace

ButtonDef* splash_table() { return splash_buttons; }
ButtonDef* main_menu_table() { return main_menu_buttons; }

void draw_main_menu() {
  load_background("menu_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  draw_status_text("Main Menu");
  put_text("Vascular:", 0, 68, fill_colour, text_colour);
  shown_problem.clear();
  shown_state = -1;
  if (firmware_confirmed()) put_text("OK", 0, 77, fill_colour, text_colour);
  for (int i = 4; i <= kMenuRowImport; ++i) main_menu_buttons[i].state = kButtonOff;
  apply_start_menu(firmware_confirmed() ? setup->start_menu : 2);
  if (setup->import_control[0] != '\0' && firmware_confirmed()) main_menu_buttons[kMenuRowImport].state = kButtonOn;
  draw_menu_rows();
}

std::int16_t run_splash_menu() {
  bool import_pass = false;
  for (;;) {
    if (full_screen_request) {
      full_screen_request = 0;
      toggle_full_screen();
    }
    load_background("main_bkgd_1100");
    fill_colour = kColourBackground;
    clear_screen();
    prepare_usb_folders();
    // The splash picture over the top half; the lower half keeps the background.
    draw_splash();
    draw_buttons(splash_buttons);
    std::int16_t r;
    do {
      r = wait_button(splash_buttons);
    } while (r < 0);
    wait_release(splash_buttons);
    drain_input(splash_buttons);
    if (r != kSplashStudies) return r == kSplashExitToWindows ? 1 : 0;

    if (setup->vascular_module_present) {
      if (std::string problem; !load_firmware_image(&problem)) {
        message_box(problem, "Error", kMbOk);
        return kSplashCannotGoOn;
      }
      send_module_byte(0);
      start_firmware_check();
    }
    wait_button(main_menu_buttons);  // makes the menu's table current
    import_control(-4, nullptr);
    if (!(setup->import_code & 4)) import_pass = true;
    draw_main_menu();
    if (run_main_menu(import_pass) == MenuEnd::kReturn) return 0;
  }
}
