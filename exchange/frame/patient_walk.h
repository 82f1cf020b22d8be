// The per-patient phase the record exports share: the patient loaded, their
// export record located, the patient fields filled, every study step loaded and
// filled, and the record stored. VESTRA loads and finishes the patient its own
// way and keeps no export record.
#pragma once

#include <cstdint>

#include "exchange/frame/export_work.h"

struct ExportFamilyHooks {
  const ExportRecordKind* kind;              // null: the family keeps no export record
  ExportFamily family;
  void (*patient_fields)(ExportWork& work);  // may be null
  int (*load)(ExportWork& work, int step, int reference, int count);  // plain or dated loader
  void (*before_filler)(ExportWork& work, int export_byte);          // may be null
  void (*after_filler)(ExportWork& work, int export_byte, int step);  // may be null; not for TIMER, lines
  int unknown_type_result;  // a step of a type no filler knows; 0: such a step adds nothing
  int (*load_patient)(ExportWork& work) = nullptr;  // null: load_export_patient
  int (*finish)(ExportWork& work) = nullptr;        // after the steps; null: the export record stored
  // May be null: runs once the record is merged and before the record file is
  // replaced; a non-zero result is returned and leaves the merge files.
  int (*between_store)(ExportWork& work) = nullptr;
};

// 0, or the module's result: 9 no page header, 10 no test, study or step record
// (or DELIMDB cannot be merged), 11 a notes step in mode 2, a failing filler or
// DELIMDB that cannot be replaced; or the hooks' code for an unknown type, or
// what their loading, finishing or between_store returns.
int export_patient_phase(ExportWork& work, const ExportFamilyHooks& hooks);

// DELIMEX's hooks.
extern const ExportFamilyHooks kDelimexHooks;
