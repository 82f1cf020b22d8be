#include "shell/splash_menu.h"

#include "shell/buttons.h"
#include "shell/draw.h"
#include "shell/input.h"

namespace {
ButtonDef g_no_buttons[] = {BUTTON_TABLE_END};
}

// Until the splash screen and menus are built, show the background and wait for
// the window to close.
std::int16_t run_splash_menu() {
  set_colors(0x0710);
  clear_screen();
  while (is_running()) wait_button(g_no_buttons);
  return 0;
}
