// VESTRA: patients' waveforms and pressures as records of an outside vascular
// data system. Each per-patient call appends the patient to c:\temp\freedata;
// the END call turns the stream into one record file per test.
#pragma once

#include "exchange/frame/patient_walk.h"

// The module entry: Exp. Control, the patient number or "END", Export Path,
// Export Code. 0, or 1, 9, 10, 11 as the dispatcher reads them.
int vestra_export(int argc, char** argv);

// The per-patient phase on the frame's walk: the header read with its page
// marks zeroed, the patient's identification text from c:\temp\vestradb, the
// steps written into memory and the whole patient appended at the end.
extern const ExportFamilyHooks kVestraHooks;
