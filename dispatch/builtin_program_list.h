// Every built-in program of q7win, one row each: adding a program is adding its
// row here (and its sources to its folder's CMakeLists.txt).
//
// The list is a macro that each user expands with the columns it may know. The
// dispatcher (program_dispatch.cpp) takes path, kind, test type and order, and
// derives from them which test type runs which program and the order in which
// paths are compared; it never sees an entry, whose program lives in a layer
// above it. The top (app/program_table.cpp), which includes every program's
// header, takes path and entry and registers the entries.
//
// Columns:
//   path   the path the program is started under
//   entry  its function; nullptr for a test type of the family's studies that
//          is not part of this instrument
//   kind   what starts it (ProgramKind)
//   type   the study step's test type it runs; 0 for none
//   order  its place, from 1, in the order the dispatcher compares the paths of
//          its kind: exact paths for step programs, prefixes of Exp. Control for
//          export modules; 0 for a program started by its path or code alone
#pragma once

#include "dispatch/import_control.h"
#include "dispatch/program_dispatch.h"
#include "kit/dos_services.h"

#define Q7_BUILTIN_PROGRAMS(ROW)                                                       \
  ROW(kDualPpgPath, run_dualppg_program, kStep, kTestDualPpg, 1)                      \
  ROW(kDualPvrPath, run_dualpvr_program, kStep, kTestDualPvr, 2)                      \
  ROW(kDopplerPath, run_doppler_program, kStep, kTestDoppler, 3)                      \
  ROW(kDualPresPath, run_dualpres_program, kStep, kTestDualPres, 4)                   \
  ROW(kOnePresPath, run_onepres_program, kStep, kTestOnePres, 5)                      \
  ROW(kLineEditPath, run_lineedit_program, kStep, kTestLineEdit, 6)                   \
  ROW(kTimerPath, run_timer_program, kStep, kTestTimer, 7)                            \
  ROW("C:\\PROGRAMS\\ONEPVR", nullptr, kStep, kTestOnePvr, 0)                         \
  ROW("C:\\PROGRAMS\\ONEPPG", nullptr, kStep, kTestOnePpg, 0)                         \
  ROW("C:\\PROGRAMS\\VRT", nullptr, kStep, kTestVrt, 0)                               \
  ROW("C:\\PROGRAMS\\THERMO", nullptr, kStep, kTestThermo, 0)                         \
  ROW(kIprocPath, run_iproc_program, kPageBuilder, 0, 0)                              \
  ROW(kSprintPath, run_sprint_program, kPageBuilder, 0, 0)                            \
  ROW(kDicomPath, dicom_export, kExport, 0, 1)                                        \
  ROW(kVestraPath, vestra_export, kExport, 0, 2)                                      \
  ROW(kDelimexPath, delimex_export, kExport, 0, 3)                                    \
  ROW(kVelmvexPath, velmvex_export, kExport, 0, 4)                                    \
  ROW(kSmtpexPath, smtpex_export, kExport, 0, 5)                                      \
  ROW(kVelmpdfPath, velmpdf_export, kExport, 0, 6)                                    \
  ROW(kWorklistImportPath, worklist_import, kImport, 0, 0)                            \
  ROW(kServiceFileList, run_mastermn_program, kService, 0, 0)                         \
  ROW(kServiceCalibrateTouch, run_calibrate_touch_program, kService, 0, 0)            \
  ROW(kServiceBpAlignment, run_bp_alignment_program, kService, 0, 0)                  \
  ROW(kServiceDopplerAlignment, run_doppler_alignment, kService, 0, 0)
