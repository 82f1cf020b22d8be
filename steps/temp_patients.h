// Temporary patients: every study run belongs to a temporary patient N (1..999)
// whose files in the data folder carry its number: the page header or page
// <N>.PDF, the identification file 0.<N>, one test file <step>.<N> per step and
// the imported and exported data <N>.imp and <N>.exp. At most five exist at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/page_file.h"

inline constexpr int kMaxTempPatients = 5;
inline constexpr int kPreferredPatientNumbers = 59;  // numbers 1..59 are reused first
inline constexpr int kMaxPatientNumber = 999;

// Modes of create_temp_patient.
inline constexpr int kNewPatient = 0;        // the patient-information screen writes the header
inline constexpr int kNewStudySamePatient = 1;  // the current patient_header becomes the new header
inline constexpr int kNewVisitArchived = 2;  // an empty header with today's date

// The current patient's header, as the patient-information screen and the page
// builders see it.
extern PageHeader patient_header;

// The history update lives with the archive, above this layer: the program
// hands it down. It fills new visit N's header (and notes) from the archived page
// at a DOS path for the study file name; 0 on success.
struct TempPatientServices {
  int (*update_history)(int patient, std::string_view archived_page, std::string_view study_name) = nullptr;
};
extern TempPatientServices temp_patient_services;

// Creates temporary patient N for the study `study_number_text`: picks N, clears
// old files of that number, writes the identification file (and in modes 1 and 2
// the page header) and loads the study's steps. 0 with `patient` set, or 4 after
// the operator was told why.
int create_temp_patient(int mode, const char* study_number_text, int& patient);

// Picks N: the smallest of 1..59 that no listed patient and no page in the data
// folder uses, else one past the largest in use, at most 999. Appends "<N>.PDF" to
// the shared list, selects it and scrolls it into view. Returns N and its decimal
// text, or 0 when the list has no room.
int choose_temp_patient_number(char (&text)[12]);
