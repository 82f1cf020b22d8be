// The export screen ("exp_bkgd"): exports temporary patients' pages of the shared
// patient list to one of up to two configured destinations, each an export
// module (Exp. Control), an output folder (Export Path) and an Export Code.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/patient_list.h"
#include "dispatch/program_dispatch.h"
#include "kit/buttons.h"

// Event codes of the table.
inline constexpr int kExportUp = 100;
inline constexpr int kExportDown = 101;
inline constexpr int kExportSelected = 102;
inline constexpr int kExportPatient = 103;
inline constexpr int kExportAll = 104;
inline constexpr int kExportView = 105;
inline constexpr int kExportExit = 106;
inline constexpr int kExportTouch = 107;
inline constexpr int kExportPrevious = 108;
inline constexpr int kExportNext = 109;

// The name column that a patient's pages share in their display lines.
inline constexpr int kExportNameColumn = 29;

extern ButtonDef export_buttons[];

// Destinations: numbers[0..count-1] are the configured ones (1 and/or 2);
// current is the number worked on.
struct ExportScreenState {
  int count = 0;
  int current = 0;
  int numbers[2] = {};
};
extern ExportScreenState export_screen_state;

// The current destination's Export Code, Export Path and Exp. Control.
std::uint8_t export_code();
std::string_view export_path();
std::string_view export_control();
ExportDestination current_destination();

// c:\temp\exinfo: the entry's display line with its NUL, 81 bytes.
void write_export_info(const PatientListEntry& entry);
// 1 when drive D: is there, 0 when the operator gives up looking for it.
int check_usb_drive();

// Returns at once without a destination, else after EXIT or an export action.
void export_screen();
