// The options screen: the page options of the studies, the facility name, the
// date and time, and the menu builder run on accept. Three taps on its hidden
// pane ask for the service menus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/buttons.h"

extern ButtonDef options_buttons[];

// Event codes of the options table.
inline constexpr std::int16_t kOptAbi = 110, kOptDual = 111, kOptToePressure = 112, kOptToeWaveform = 113,
                              kOptFacility = 114, kOptDate = 115, kOptCancel = 116, kOptAccept = 117,
                              kOptUnlock = 118;

// Bits of the options byte.
inline constexpr std::uint8_t kOptionAbiMask = 0x03, kOptionDual = 0x04, kOptionToePressure = 0x08,
                              kOptionToeWaveform = 0x10;

// 1 when the hidden gesture asks for the setup menu, 0 after accept or cancel.
std::int16_t options_screen();

// The ABI chart after one press: off, chart 1, chart 2, off.
std::uint8_t next_abi_chart(std::uint8_t options);
// The menu builder's single argument for these options and facility name (read
// up to its 30 bytes, terminated or not).
std::string daxomnu_option_text(std::uint8_t options, const char (&facility_name)[30]);
// The name travels between double quotes, so one inside it would end it early.
bool facility_name_acceptable(std::string_view name);
