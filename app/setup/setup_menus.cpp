/*
 * Runs the service menus as nested calls of one shared loop, run_menu, which draws a button table,
 * waits for a press and its release, and passes the code to the menu's own action. The action's
 * return value steers the loop: redraw, keep the screen, or end the menu with a value from 0 on.
 * Exit System travels up this way as 1, through the diagnostics menu and the setup menu to the
 * caller. The menus share the setup record in memory, so the order of saves and reloads matters.
 */
#include "app/setup/setup_menus.h"

#include <string_view>

#include "archive/backup/backup_menu.h"
#include "archive/reindex/reindex_screen.h"
#include "devices/front_panel.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "app/setup/options_screen.h"
#include "app/setup/outside_programs.h"
#include "app/system_data_editor.h"

// Codes are unique only within one table: 100 is Video setup here and Calibrate in the diagnostics
// table. A code has to be judged by the action of the menu whose table gave it.
ButtonDef setup_menu_buttons[] = {
    {1, 10, 30, 630, 110, BUTTON_LABEL("Video setup"), 'v', kSetupVideo, 0},
    {1, 10, 120, 630, 200, BUTTON_LABEL("Diagnostics"), 'd', kSetupDiagnostics, 0},
    {1, 10, 210, 630, 290, BUTTON_LABEL("System setup"), 's', kSetupSystem, 0},
    {1, 10, 300, 630, 380, BUTTON_LABEL("Configure studies"), 'c', kSetupConfigure, 0},
    {1, 10, 390, 630, 470, BUTTON_LABEL("EXIT"), kKeyEsc, kSetupExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef video_setup_buttons[] = {
    {1, 10, 70, 630, 160, BUTTON_LABEL("Calibrate TOUCH"), 't', kVideoCalibrateTouch, 0},
    {1, 10, 370, 630, 460, BUTTON_LABEL("EXIT"), kKeyEsc, kVideoExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef diagnostics_buttons[] = {
    {1, 10, 30, 630, 99, BUTTON_LABEL("Calibrate"), 'c', kDiagCalibrate, 0},
    {1, 10, 106, 630, 175, BUTTON_LABEL("Keypad"), 'k', kDiagKeypad, 0},
    {1, 10, 182, 630, 251, BUTTON_LABEL("Reindex Archive"), 'r', kDiagReindex, 0},
    {1, 10, 258, 630, 327, BUTTON_LABEL("About"), 'a', kDiagAbout, 0},
    {1, 10, 334, 630, 400, BUTTON_LABEL("Exit System"), 'e', kDiagExitSystem, 0},
    {1, 10, 410, 630, 479, BUTTON_LABEL("EXIT"), kKeyEsc, kDiagExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef calibrate_buttons[] = {
    {1, 10, 30, 630, 110, BUTTON_LABEL("Doppler Frequency"), 'd', kCalDoppler, 0},
    {1, 10, 120, 630, 200, BUTTON_LABEL("Blood Pressure"), 'b', kCalBloodPressure, 0},
    {1, 10, 210, 630, 290, BUTTON_LABEL("Calibrate 3"), '3', kCal3, 0},
    {1, 10, 300, 630, 380, BUTTON_LABEL("Calibrate 4"), '4', kCal4, 0},
    {1, 10, 390, 630, 470, BUTTON_LABEL("EXIT"), kKeyEsc, kCalExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef system_setup_buttons[] = {
    {1, 10, 30, 630, 99, BUTTON_LABEL("Date and Time"), 'd', kSystemDateTime, 0},
    {1, 10, 182, 630, 251, BUTTON_LABEL("Backup to Floppy"), 'b', kSystemBackup, 0},
    {1, 10, 258, 630, 327, BUTTON_LABEL("System Data"), 's', kSystemData, 0},
    {1, 10, 410, 630, 479, BUTTON_LABEL("EXIT"), kKeyEsc, kSystemExit, kHardExit},
    BUTTON_TABLE_END,
};

// The second row gives Esc the same code as the OK button, so the About screen waits for one code
// only.
ButtonDef about_buttons[] = {
    {1, 0, 380, 639, 479, BUTTON_LABEL("OK"), kKeyEnter, kAboutOk, kHardAccept},
    {0, 0, 0, 0, 0, BUTTON_LABEL("NO"), kKeyEsc, kAboutOk, 255},
    BUTTON_TABLE_END,
};

namespace {

// The title's y is its middle: 20 puts the 16-pixel text at 12 to 27, just above a first row that
// starts at 30. The line colour, height and alignment are shared drawing state, so they are put
// back afterwards.
void draw_menu_screen(ButtonDef* table, const char* title, int x, int y) {
  fill_colour = kColourBackground;
  clear_screen();
  draw_buttons(table);
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  line_colour = 11;
  char_height = 16;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(x, y - char_height / 2, title);
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
}

// Waits for the next press of a row; 0x7FFF when the program is being closed.
constexpr std::int16_t kClosing = 0x7FFF;
// Closing is tested before the code, so whatever wait_button returned then is dropped. Negative
// codes are not presses and are waited past; 0x7FFF lies above the codes of these tables.
std::int16_t next_press(ButtonDef* table) {
  for (;;) {
    const std::int16_t code = wait_button(table);
    if (!is_running()) return kClosing;
    if (code >= 0) return code;
  }
}

// What a menu row's action leaves the menu to do: stay and redraw, stay as it
// is, or (any value from 0 on) end the menu with that value.
constexpr std::int16_t kRedraw = -1, kKeep = -2;

// The loop every service menu shares: draw, wait for a row, wait for its release,
// act. `on_press` runs before the release, for a row that blanks the screen first.
// 0 when the program is being closed.
template <typename Act>
std::int16_t run_menu(ButtonDef* table, const char* title, int title_y, Act act,
                      void (*on_press)(std::int16_t) = nullptr) {
  std::int16_t next = kRedraw;
  for (;;) {
    if (next == kRedraw) draw_menu_screen(table, title, 320, title_y);
    const std::int16_t code = next_press(table);
    if (code == kClosing) return 0;
    if (on_press) on_press(code);
    // The menus have rows in the same places, so the press that chose a row has to be over before
    // the action opens another menu.
    wait_release(table);
    next = act(code);
    if (next >= 0) return next;
  }
}

}  // namespace

std::int16_t run_setup_menu() {
  // A 0 stands for accept, cancel and a closing program alike; the setup menu opens for the unlock
  // gesture alone.
  if (options_screen() == 0) return 0;
  return run_menu(setup_menu_buttons, "Select item to setup", 20, [](std::int16_t code) -> std::int16_t {
    switch (code) {
      case kSetupVideo: run_video_setup_menu(); break;
      case kSetupDiagnostics:
        // Exit System comes back as 1 and ends this menu with the same value; a 0 from EXIT falls
        // through to a redraw.
        if (const std::int16_t r = run_diagnostics_menu(); r != 0) return r;
        break;
      case kSetupSystem: system_setup_menu(); break;
      case kSetupConfigure: run_service_program(2); break;
      case kSetupExit: return 0;
      default: break;
    }
    return kRedraw;
  });
}

void run_video_setup_menu() {
  run_menu(video_setup_buttons, "Select video item to setup", 60, [](std::int16_t code) -> std::int16_t {
    if (code == kVideoCalibrateTouch) {
      run_service_program(1);
      // Takes up what the service program saved; without it, the save on EXIT would write the
      // older record in memory over it.
      load_setup();
    } else if (code == kVideoExit) {
      save_setup();
      return 0;
    }
    return kRedraw;
  });
}

std::int16_t run_diagnostics_menu() {
  return run_menu(diagnostics_buttons, "Select item", 20, [](std::int16_t code) -> std::int16_t {
    switch (code) {
      case kDiagCalibrate: run_calibrate_menu(); break;
      case kDiagKeypad: run_keypad_test(); break;
      case kDiagReindex: reindex_archive_screen(); break;
      case kDiagAbout: show_about_screen(); break;
      case kDiagExitSystem: return 1;
      case kDiagExit: return 0;
      default: break;
    }
    return kRedraw;
  });
}

void run_calibrate_menu() {
  run_menu(calibrate_buttons, "Select item", 20, [](std::int16_t code) -> std::int16_t {
    switch (code) {
      case kCalDoppler: run_service_program(7); return kRedraw;
      case kCalBloodPressure:
        // The alignment leaves its new bytes in the record in memory: SAVE keeps
        // them, CANCEL's are dropped by the reload.
        if (run_service_program(8) == 0) save_setup();
        // Has to follow the save: a reload before it would replace the new bytes in memory before
        // they were written.
        load_setup();
        return kRedraw;
      case kCalExit: return 0;
      default: return kKeep;  // Calibrate 3 and 4 have nothing behind them
    }
  });
}

void system_setup_menu() {
  // Runs on the press, so the screen is already blank while the release is awaited and the program
  // starts. It must stay without captures, since run_menu takes a plain function pointer.
  const auto blank_for_date_time = [](std::int16_t code) {
    if (code != kSystemDateTime) return;
    fill_colour = 15;
    clear_screen();
  };
  run_menu(
      system_setup_buttons, "Select item to setup", 20,
      [](std::int16_t code) -> std::int16_t {
        switch (code) {
          case kSystemDateTime: run_date_time_program(); break;
          case kSystemBackup: run_backup_menu(); break;
          case kSystemData: edit_system_data(); break;
          case kSystemExit: return 0;
          default: break;
        }
        return kRedraw;
      },
      blank_for_date_time);
}

namespace {

// The maker's line in the text style's 16-pixel cells when they fit across the
// screen, else in the list rows' font, whose 8-pixel cells do: a long line is
// never cut at both edges.
void draw_about_first_line(int y, std::string_view text) {
  // The margins leave 624 pixels, which is 39 characters of 16 pixels. The 41 characters of the
  // maker's line would need 656, so it takes the 8-pixel font and 328 pixels.
  constexpr int kMargin = 8;
  if (static_cast<int>(text.size()) * 16 <= 640 - 2 * kMargin) {
    char_height = 16;
    out_text_xy(320, y, text);
    return;
  }
  // With no font or no back buffer the line is left out and the rest of the screen still appears.
  const host::Font* f = font(kFontCell);
  if (!f || !back_buffer_dc) return;
  // This call draws straight into the back buffer, so the logical position is scaled here and the
  // changed area is reported for repainting afterwards.
  draw_font_text(*back_buffer_dc, *f, 320 * scale_x, static_cast<int>(y * scale_y), text, palette_colour(line_colour),
                 HAlign::Centre);
  host::invalidate(back_buffer_dc->bounds());
}

}  // namespace

void show_about_screen() {
  draw_splash();
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  set_text_style(3, 4, 2);
  set_text_justify(7, 6);
  line_colour = 0;
  constexpr const char* kLines[4] = {"q7win vascular instrument 2026, release 1", "Service address line one",
                                     "Service address line two", "Telephone: service desk"};
  constexpr int kRows[4] = {270, 302, 320, 338};
  draw_about_first_line(kRows[0], kLines[0]);
  char_height = 8;
  for (int i = 1; i < 4; ++i) out_text_xy(320, kRows[i], kLines[i]);
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
  draw_buttons(about_buttons);
  // When the program is closing, next_press returns kClosing at once every time, so without the
  // test inside the loop this would never end.
  while (next_press(about_buttons) != kAboutOk) {
    if (!is_running()) return;
  }
  wait_release(about_buttons);
}
