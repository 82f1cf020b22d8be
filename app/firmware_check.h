// The module firmware check and download, beside the main menu whose first four
// rows it guards. The check is a state machine that advances one short step per
// call, so that the main menu keeps drawing and polling while a download runs;
// the rows stay off until the module reports the image's version.
#pragma once

#include <cstdint>
#include <string_view>

#include "devices/firmware_image.h"

// firmware_state: 0 start, 1 query, 2 wait for a quiet line, 3 query again,
// 4 compare, 5 request a download, 6 wait for block 0's request, 7 send blocks
// as asked, 8 end the download; 9 the module reports the image's version.
inline constexpr std::int16_t kFirmwareConfirmed = 9;
// The tick-timer slot of the check's waits.
inline constexpr int kFirmwareTimerSlot = 1;
// How long a download may stay silent before it is requested again.
inline constexpr std::uint32_t kFirmwareRequestTimeoutMs = 2000;

extern std::int16_t firmware_state;
extern std::int16_t module_version;  // the last version byte received

// The splash screen's hand-over: the guarded rows off and the check at state 0.
void start_firmware_check();

// Sends block b (259 bytes) and shows its number at the top right of the screen.
void send_firmware_block(int b);

// One step of the check; callers read firmware_state.
void step_firmware_check();
// The main menu's pass: as much of the check as can be done without waiting (a
// step, or one look at the line a step waits on), so that a key press is seen at
// once whatever the check is doing.
void advance_firmware_check();
// Why a check that has not confirmed is stuck, in words for the main menu: the
// module does not answer its version query, or reports a newer firmware than the
// image; empty otherwise.
std::string_view firmware_problem_text();

// Up to ten steps (and the comparison): 0 when the module reports the image's
// version, 1 otherwise. It never downloads: the main menu's loop does.
std::int16_t check_module_firmware();

// The four rows the check guards: the main menu's Setup, its hidden "l" key
// row, Studies and Temp Files.
void switch_guarded_rows(bool on);
