// The operator's home: the splash screen with "Studies" and "Exit to Windows",
// and behind it the main menu, which also drives the module firmware check.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

// 1 when the operator chose "Exit to Windows" on the splash screen,
// kSplashCannotGoOn when the module's firmware image cannot be used (the operator
// has been told why), else 0.
inline constexpr std::int16_t kSplashCannotGoOn = 3;
std::int16_t run_splash_menu();
// The main menu as the Start Menu field and the firmware check have it now.
void draw_main_menu();

// The two tables, for the firmware check (the main menu's first four rows) and
// for tests.
ButtonDef* splash_table();
ButtonDef* main_menu_table();

// Rows of the main menu.
inline constexpr int kMenuRowSetup = 0;
inline constexpr int kMenuRowArchiveKey = 1;
inline constexpr int kMenuRowStudies = 2;
inline constexpr int kMenuRowTempFiles = 3;
inline constexpr int kMenuRowImport = 10;

// Event codes of the splash screen and the main menu.
inline constexpr std::int16_t kSplashStudies = 105;
inline constexpr std::int16_t kSplashHidden = 106;
inline constexpr std::int16_t kSplashExitToWindows = 107;
inline constexpr std::int16_t kMenuIgnoredF10 = 100;
inline constexpr std::int16_t kMenuIgnoredF9 = 101;
inline constexpr std::int16_t kMenuSetup = 102;
inline constexpr std::int16_t kMenuStudies = 103;
inline constexpr std::int16_t kMenuTempFiles = 104;
inline constexpr std::int16_t kMenuArchive = 105;
inline constexpr std::int16_t kMenuShutdown = 106;
inline constexpr std::int16_t kMenuShutdownToSplash = 107;
inline constexpr std::int16_t kMenuToggleFullScreen = 108;
inline constexpr std::int16_t kMenuImport = 109;

extern ButtonDef splash_buttons[];
extern ButtonDef main_menu_buttons[];
extern ButtonDef import_error_buttons[];
