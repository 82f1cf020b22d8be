/*
 * Runs one patient's export from loading to storing, with the family differences supplied by a
 * table of hooks. The phases share one ExportWork: each step overwrites work.record and usually
 * work.test, while the export record gathers fields until the end. Steps run in study order
 * because a later step's formulas can use variables that earlier fillers set. A non-zero result
 * ends the walk at once, before anything is stored.
 */
#include "exchange/frame/patient_walk.h"

#include "exchange/frame/step_fillers.h"
#include "exchange/frame/step_loader.h"
#include "dispatch/program_dispatch.h"

namespace {

// Types whose filler takes no test: page records.
bool takes_no_test(std::uint8_t type) {
  return type == kRecordText || type == kRecordGraphic || type == kRecordFormulas || type == kRecordLines;
}

int delimex_load(ExportWork& work, int step, int reference, int count) {
  return find_previous_test(work, step, reference, count);
}

}  // namespace

const ExportFamilyHooks kDelimexHooks {
    &kDelimexRecord, ExportFamily::kDelimex, fill_delimex_patient_fields, delimex_load, nullptr, add_delimex_file_ref,
    kResultNoData,
};

int export_patient_phase(ExportWork& work, const ExportFamilyHooks& hooks) {
  if (const int r = hooks.load_patient ? hooks.load_patient(work) : load_export_patient(work); r != 0) return r;
  const PageHeader& h = work.header;
  if (hooks.kind)
    work.record_index = locate_export_record(*hooks.kind, work.header_text(offsetof(PageHeader, name), sizeof h.name),
                                             work.header_text(offsetof(PageHeader, id), sizeof h.id), work.record_out);
  if (hooks.patient_fields) hooks.patient_fields(work);
  for (int i = 1; i <= work.step_count; ++i) {
    if (!take_export_record(work, i)) return kResultNoData;
    const std::uint8_t type = work.record.bytes[0];
    if (type == kRecordEnd) break;
    const ExportStepBytes* bytes = export_step_bytes(type);
    const ExportFiller filler = export_filler(type, hooks.family);
    if (!bytes || !filler) {
      if (hooks.unknown_type_result != 0) return hooks.unknown_type_result;
      continue;
    }
    int loaded = 1;
    // A negative reference_at means the type has no reference byte. TIMER then looks for its own
    // test with reference 0, page records go in as loaded because they need no test, and another
    // type is handed 0 so that its filler knows there is none.
    if (bytes->reference_at >= 0) loaded = hooks.load(work, i, work.record.bytes[bytes->reference_at], work.step_count);
    else if (type == kTestTimer) loaded = hooks.load(work, i, 0, work.step_count);
    else if (!takes_no_test(type)) loaded = 0;
    const int f = bytes->export_at >= 0 ? work.record.bytes[bytes->export_at] : 0;
    if (hooks.before_filler && bytes->export_at >= 0) hooks.before_filler(work, f);
    if (filler(work, loaded) != 0) return kResultFileError;
    if (hooks.after_filler && type != kTestTimer && type != kRecordLines) hooks.after_filler(work, f, i);
  }
  if (hooks.finish) return hooks.finish(work);
  // Without a between_store hook one call stores the record. Otherwise the merge and the
  // replacement are split so that the hook can still stop the second.
  if (!hooks.between_store) return store_export_record(work.record_out, work.record_index);
  if (const int r = merge_export_record(work.record_out, work.record_index); r != 0) return r;
  if (const int r = hooks.between_store(work); r != 0) return r;
  return finish_export_store();
}
