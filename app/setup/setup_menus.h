// The setup menu behind the options screen and the service menus under it:
// video (touch calibration), diagnostics, calibration and system setup, and the
// About screen.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

extern ButtonDef setup_menu_buttons[];
extern ButtonDef video_setup_buttons[];
extern ButtonDef diagnostics_buttons[];
extern ButtonDef calibrate_buttons[];
extern ButtonDef system_setup_buttons[];
extern ButtonDef about_buttons[];

// Event codes.
inline constexpr std::int16_t kSetupVideo = 100, kSetupDiagnostics = 101, kSetupSystem = 102,
                              kSetupConfigure = 103, kSetupExit = 104;
inline constexpr std::int16_t kVideoCalibrateTouch = 100, kVideoExit = 103;
inline constexpr std::int16_t kDiagCalibrate = 100, kDiagKeypad = 101, kDiagReindex = 102, kDiagAbout = 103,
                              kDiagExitSystem = 104, kDiagExit = 105;
inline constexpr std::int16_t kCalDoppler = 100, kCalBloodPressure = 101, kCal3 = 102, kCal4 = 103, kCalExit = 104;
inline constexpr std::int16_t kSystemDateTime = 100, kSystemBackup = 102, kSystemData = 103, kSystemExit = 105;
inline constexpr std::int16_t kAboutOk = 100;

// The options screen, then the setup menu when its hidden gesture asks for it.
// 1 when Exit System was chosen: the program then ends.
std::int16_t run_setup_menu();
void run_video_setup_menu();
// 1 for Exit System, 0 for EXIT.
std::int16_t run_diagnostics_menu();
void run_calibrate_menu();
void system_setup_menu();
void show_about_screen();
