/*
 * Paints a full-screen menu, waits for a button and, after a yes to the confirmation, hands
 * control to one of the backup or restore functions. The chosen function runs to its end inside
 * the loop, and the menu is then painted again, as it also is after a no. The loop ends on the
 * exit button, which asks nothing, or once the program is no longer running.
 */
#include "archive/backup/backup_menu.h"

#include <string>

#include "archive/backup/backup_screen.h"
#include "archive/backup/config_backup.h"
#include "archive/restore/restore_screen.h"
#include "platform/debug.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"

ButtonDef backup_menu_buttons[] = {
    {1, 10, 390, 630, 470, BUTTON_LABEL("EXIT"), kKeyEsc, kBackupMenuExit, kHardExit},
    {1, 10, 30, 630, 110, BUTTON_LABEL("Backup Archive"), 'a', kBackupMenuArchive, 0},
    {1, 10, 120, 630, 200, BUTTON_LABEL("Restore Archive"), 'b', kBackupMenuRestore, 0},
    {1, 10, 210, 630, 290, BUTTON_LABEL("Backup Study Configuration"), 'c', kBackupMenuConfig, 0},
    {1, 10, 300, 630, 380, BUTTON_LABEL("Restore Study Configuration"), 'd', kBackupMenuConfigRestore, 0},
    BUTTON_TABLE_END,
};

namespace {

void draw_backup_menu() {
  fill_colour = kColourBackground;
  clear_screen();
  draw_buttons(backup_menu_buttons);
  // These settings are shared globals, so the title's values are put back after it is drawn.
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  line_colour = 11;
  char_height = 16;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 20 - char_height / 2, "Select item");
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
}

}  // namespace

void run_backup_menu() {
  ButtonDef* const table = backup_menu_buttons;
  draw_backup_menu();
  for (;;) {
    const std::int16_t code = wait_button(table);
    if (!is_running()) return;
    // The menu's codes run without a gap from kBackupMenuArchive to kBackupMenuExit, so a new
    // button needs a code inside that range.
    if (code < kBackupMenuArchive || code > kBackupMenuExit) continue;
    wait_release(table);
    if (code == kBackupMenuExit) return;
    const int yes = confirm_yes_no();
    host::debug_printf("backup menu - %d %s", code, yes ? "confirmed" : "declined");
    if (yes) {
      switch (code) {
        case kBackupMenuArchive: backup_archive_screen(); break;
        case kBackupMenuRestore: restore_archive_screen(); break;
        case kBackupMenuConfig: backup_study_configuration(); break;
        case kBackupMenuConfigRestore: restore_study_configuration(); break;
        default: break;
      }
    }
    draw_backup_menu();
  }
}
