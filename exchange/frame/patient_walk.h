// The per-patient phase DELIMEX and DICOM share: the patient loaded, their
// export record located, the patient fields filled, every study step loaded and
// filled, and the record stored.
#pragma once

#include <cstdint>

#include "exchange/frame/export_work.h"

struct ExportFamilyHooks {
  const ExportRecordKind* kind;
  ExportFamily family;
  void (*patient_fields)(ExportWork& work);
  int (*load)(ExportWork& work, int step, int reference, int count);  // plain or dated loader
  void (*before_filler)(ExportWork& work, int export_byte);          // may be null
  void (*after_filler)(ExportWork& work, int export_byte, int step);  // may be null; not for TIMER, lines
  int unknown_type_result;  // a step of a type no filler knows
  // May be null: runs once the record is merged and before the record file is
  // replaced; a non-zero result is returned and leaves the merge files.
  int (*between_store)(ExportWork& work) = nullptr;
};

// 0, or the module's result: 9 no page header, 10 no test, study or step record
// (or DELIMDB cannot be merged), 11 a notes step in mode 2, a failing filler or
// DELIMDB that cannot be replaced; or the hooks' code for an unknown type or
// their between_store's result.
int export_patient_phase(ExportWork& work, const ExportFamilyHooks& hooks);

// DELIMEX's hooks.
extern const ExportFamilyHooks kDelimexHooks;
