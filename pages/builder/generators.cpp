/*
 * Maps the type byte of a study record to its role, its reference byte and the function that puts
 * it on the page. The page walk looks up each record here and acts on the row it gets, so a new
 * record type needs a row in the table.
 */
#include "pages/builder/generators.h"

#include "dispatch/program_dispatch.h"
#include "records/study_file.h"

namespace {

// These wrappers give generators without a parameter the signature the table stores; the three
// that need `loaded` are entered directly.
int pvr_panel(int) { return emit_pvr_panel(); }
int ppg_panel(int) { return emit_ppg_panel(); }
int doppler_panel(int) { return emit_doppler_panel(); }
int pressure_entry(int) { return emit_pressure_entry(); }
int dual_pressure_entry(int) { return emit_dual_pressure_entry(); }
int text_field(int) { return emit_text_field(); }
int graphic_item(int) { return emit_graphic_item(); }
int vector_lines(int) { return emit_vector_lines(); }

using enum PageRecordRole;

constexpr PageRecordKind kRecordKinds[] = {
    {kTestDualPvr, kStep, 211, false, pvr_panel},
    {kTestOnePres, kStep, 61, false, pressure_entry},
    {kRecordText, kPage, 0, false, text_field},
    {kRecordGraphic, kPage, 0, false, graphic_item},
    {kTestDualPpg, kStep, 195, false, ppg_panel},
    {kTestDoppler, kStep, 199, false, doppler_panel},
    {kRecordFormulas, kFormulas, 0, false, nullptr},
    {kTestOnePvr, kStep, 212, false, pvr_panel},
    {kTestOnePpg, kStep, 196, false, ppg_panel},
    {kTestLineEdit, kStep, 203, true, emit_note_text},
    {kTestDualPres, kStep, 56, false, dual_pressure_entry},
    {kTestVrt, kStep, 200, false, ppg_panel},
    {kTestThermo, kStep, 254, true, emit_thermo_text},
    {kTestTimer, kStep, -1, true, emit_timer_symptoms},
    {kRecordLines, kPage, 0, false, vector_lines},
    {kRecordEnd, kEnd, 0, false, nullptr},
};

}  // namespace

// The pointer refers to the constant table, so it stays valid and must not be freed.
const PageRecordKind* page_record_kind(std::uint8_t type) {
  for (const PageRecordKind& k : kRecordKinds)
    if (k.type == type) return &k;
  return nullptr;
}
