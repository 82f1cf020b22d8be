// The import control service: the imported worklist patient and the import
// folder. Every part of the program reaches import.dat, IMPORT.DAT and
// EXPORT.DAT only through import_control; with no Import Control or Import Path
// configured every operation returns -1 and callers go on without import data.
#pragma once

#include <cstdint>

#include "dispatch/import_record.h"

// The imported patient, loaded by ops -4 and -10; an empty name means none.
extern char import_name[30];
extern char import_id[30];
extern char import_date[21];

// The worklist import module is registered under this path; Import Control
// selects it when its first 20 characters are these, in any case.
inline constexpr const char* kWorklistImportPath = "C:\\PROGRAMS\\DICOMMWL";

// Operations (the caller passes the number; these name them):
//   1..63  record n's first piece into `buffer` (81 bytes): its length; -1 no
//          imported patient or no import.dat; -2 record short or not ended by 0
//   -1/-2  copy IMPORT.DAT / EXPORT.DAT to the path in `buffer`: 0
//   -3     does the text in `buffer` begin with import_name: 0 yes, -1 no
//   -4     load the imported patient from records 1..3: 0, -1, -2
//   -5     empty C:\TEMP and run the worklist import module: 0, or -1 when Import
//          Control names another program, none is registered or it returned -1
//   -6     an imported patient is loaded and import.dat exists: 0, else -1
//   -7     delete the import folder's files (when the folder check allows it)
//          and forget the imported patient: 0
//   -8/-9  import_name / import_id into `buffer` (30 bytes): 0
//   -10    `buffer` names a temporary patient's page <N>.PDF: its <N>.imp and
//          <N>.exp become IMPORT.DAT and EXPORT.DAT (one the patient lacks is
//          removed), then as -4
//   -11    the next piece of the record op n read into `buffer`: its length, 0
//          at its end or when any other operation came in between
//   any other op: `buffer` emptied, -2
std::int16_t import_control(int op, char* buffer);
