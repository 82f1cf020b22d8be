/*
 * Runs the export either for one patient or for the closing END call. A patient call hangs an
 * in-memory stream on the work record; the load hook names the patient, the step fillers add to
 * the stream, and the finish hook appends it to the shared file. END builds no such stream and
 * passes straight to the phase that writes the records.
 */
#include "exchange/vestra/vestra.h"

#include "exchange/frame/export_call.h"
#include "exchange/frame/step_fillers.h"
#include "exchange/frame/step_loader.h"
#include "exchange/vestra/freedata_writer.h"
#include "exchange/vestra/vestra_db.h"
#include "exchange/vestra/vestra_record.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"

namespace {

// The header must be read first, since the identification is looked up by its name and ID. That
// lookup may also add an entry to the batch's list.
int vestra_load_patient(ExportWork& work) {
  if (!read_working_header(work, true)) return kResultNoPatientName;
  read_exam_time(work);
  if (vestra_identification(work.header, work.call.patient, work.vestra->id) != 0) return kResultFileError;
  return read_patient_study(work);
}

int vestra_load(ExportWork& work, int step, int reference, int count) {
  return find_previous_test(work, step, reference, count);
}

// The patient goes into the stream in one append: a failure leaves the stream
// as the patients before made it, never with half a patient that END would
// take for data.
int vestra_finish(ExportWork& work) {
  // The pressure tables can only be written now, when every step has had its chance to fill a
  // slot.
  write_pressure_blocks(*work.vestra);
  const std::string path = host::host_path(kVestraFreeDataPath);
  if (const int err = host::append_file_whole(path, work.vestra->bytes)) {
    host::debug_printf("vestra - %s: cannot append %s (%d)", work.call.patient_text.c_str(), kVestraFreeDataPath, err);
    return kResultFileError;
  }
  return 0;
}

// A negative offset means there is no such byte to read. As an export byte, the resulting 0 is
// refused by both the waveform writer and the pressure store.
std::uint8_t record_byte(const ExportWork& work, std::int16_t at) {
  return at >= 0 ? work.record.bytes[at] : 0;
}

}  // namespace

const ExportFamilyHooks kVestraHooks {
    .kind = nullptr,
    .family = ExportFamily::kVestra,
    .patient_fields = nullptr,
    .load = vestra_load,
    .before_filler = nullptr,
    .after_filler = nullptr,
    .unknown_type_result = 0,
    .load_patient = vestra_load_patient,
    .finish = vestra_finish,
};

// Returns 0 even when the writer refuses the step, so a test without a location is passed over and
// does not fail the patient.
int fill_vestra_waveform(ExportWork& work, int loaded) {
  const ExportStepBytes* b = export_step_bytes(work.record.bytes[0]);
  if (!loaded || !b || !work.vestra) return 0;
  write_vestra_waveform(*work.vestra, b->type, work.test, record_byte(work, b->export_at),
                        record_byte(work, b->gain_scale_at));
  return 0;
}

// Adds no bytes yet; the value waits in its slot for vestra_finish.
int fill_vestra_pressure(ExportWork& work, int loaded) {
  const ExportStepBytes* b = export_step_bytes(work.record.bytes[0]);
  if (!loaded || !b || !work.vestra) return 0;
  store_vestra_pressure(*work.vestra, work.test, record_byte(work, b->export_at));
  return 0;
}

int vestra_export(int argc, char** argv) {
  ExportCall call;
  if (check_export_arguments(argc, argv, kVestraPatientLimit, call) != 0) return kResultInternalError;
  if (call.end) return vestra_end_phase(call.out, static_cast<std::uint8_t>(call.code));
  ExportWork work;
  begin_export_work(work, call, kDelimexRecord);  // the record kind goes unused: no export record
  // The stream lives in this function, so the pointer in work is valid only until the walk
  // returns.
  VestraPatientStream stream;
  work.vestra = &stream;
  return export_patient_phase(work, kVestraHooks);
}
