// The patient-information screen: the temporary patient's text fields (name, ID,
// exam date and the study's own lines) typed one at a time on the on-screen
// keyboard "set_bkgd", pre-filled from the imported worklist patient or from
// defaults, and written back to the patient's <N>.PDF only when they changed.
#pragma once

#include <cstdint>

#include "kit/buttons.h"
#include "records/step_records.h"

// Event codes of the screen's table and keys.
inline constexpr std::int16_t kInfoAccept = 0;      // ACCEPT, Enter, Page Down
inline constexpr std::int16_t kInfoExit = 1;        // EXIT, Escape
inline constexpr std::int16_t kInfoPrevious = 3;    // Back, Page Up
inline constexpr std::int16_t kInfoRight = 1010;
inline constexpr std::int16_t kInfoLeft = 1020;
inline constexpr std::int16_t kInfoInsert = 1030;
inline constexpr std::int16_t kInfoCaps = 1040;
inline constexpr std::int16_t kInfoBackspace = 1050;
inline constexpr std::int16_t kInfoDelete = 1060;
inline constexpr std::int16_t kInfoClear = 1070;
inline constexpr std::int16_t kInfoHome = 1080;
inline constexpr std::int16_t kInfoEnd = 1090;

extern ButtonDef patient_info_buttons[];

// Edits the current patient's header from field `start` (0..7, clamped; -1 for
// a new study of the same patient, which takes patient_info_carry_over). 1 when
// the operator left with EXIT, 0 when the last field was accepted or no field
// could be edited. The header is written before it returns whenever it differs
// from the file.
int patient_info_screen(int start);

// Fills patient_header for the screen from <N>.PDF, and, when that is missing or
// short or a carry-over is given, from the import records, the carry-over and
// the defaults; sets which fields can be visited.
void load_patient_info(const StudyEndRecord* carry_over);
