// The DICOM export module. Per patient: the page built, copied into the export
// folder with the patient's exported data and the newest capture time as the
// sender's hand-off files, and the patient's results collected into the export
// record file. At END: each page's text expanded from the templates its records
// select, each page sent, and the sending list.
#pragma once

#include <string>

#include "exchange/frame/export_call.h"
#include "exchange/frame/patient_walk.h"

// The module entry: Exp. Control, the patient number or "END", Export Path,
// Export Code. 0, or 1, 9, 10, 11 as the dispatcher reads them.
int dicom_export(int argc, char** argv);

// The per-patient call with its arguments checked: 0; IPROC's result; 1 when the
// page cannot be copied; or 9, 10, 11 as the frame gives them. Any failure after
// the page is copied removes <N>.vlx, <N>.exp and <N>.tim again, so that END never
// sends a page whose hand-off is incomplete.
int dicom_patient_phase(const ExportCall& call);

// The frame's hooks for DICOM: the dated loader, template selection before each
// filler, and <N>.tim written between the merge and the replacement of the record
// file (10 when it cannot be).
extern const ExportFamilyHooks kDicomHooks;

// END's expansion for page `name` ("<B>.vlx") of the DOS folder `out`: <out><B>.txt
// emptied, then the selected templates of each export record keyed by the page's
// patient name and ID appended, field 210 set to the study title and the patient
// fields taken from the page. 0 (a page without a record gives an empty .txt), 9
// for a missing or short page, 10 for no test, study, record file or .txt.
// `study_title` is the study's title when it was read.
int expand_dicom_templates(const std::string& out, const std::string& name, std::string& study_title);
