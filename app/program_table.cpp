/*
 * Joins the layers at start-up: it filters the built-in program list down to the rows with an
 * entry, registers those by path, and fills the service pointers through which the screen kit and
 * the end-of-study screen call upward. The filtering is done at compile time, so start-up just
 * walks a finished array.
 */
#include "app/program_table.h"

#include <array>

#include "app/screen_table.h"
#include "archive/archiving/archive_screen.h"
#include "archive/recognition/riproc.h"
#include "devices/front_panel.h"
#include "devices/touch_remote.h"
#include "exchange/delimex/delimex.h"
#include "exchange/dicom/dicom_export.h"
#include "exchange/export_screen.h"
#include "dispatch/import_control.h"
#include "exchange/page_exports/page_exports.h"
#include "exchange/patient_info.h"
#include "exchange/vestra/vestra.h"
#include "exchange/worklist/worklist_import.h"
#include "pages/builder/iproc.h"
#include "pages/builder/sprint.h"
#include "pages/print_queue.h"
#include "pages/print_screen.h"
#include "pages/viewer/vproc.h"
#include "app/builtin_files.h"
#include "dispatch/builtin_program_list.h"
#include "dispatch/program_dispatch.h"
#include "app/file_list_program.h"
#include "app/firmware_check.h"
#include "kit/dos_services.h"
#include "kit/kit_services.h"
#include "app/setup/setup_menus.h"
#include "app/setup/touch_calibration.h"
#include "steps/alignment/bp_alignment.h"
#include "steps/alignment/doppler_alignment.h"
#include "steps/doppler/doppler.h"
#include "steps/dualppg/dualppg.h"
#include "steps/dualpres/dualpres.h"
#include "steps/dualpvr/dualpvr.h"
#include "steps/end_of_study.h"
#include "steps/lineedit/lineedit.h"
#include "steps/onepres/onepres.h"
#include "steps/timer/timer.h"
#include "steps/temp_patients.h"
#include "trace/stopwatch.h"

namespace {

// Each list row supplies five values, of which this expansion keeps the path and the entry; kind,
// type and order are dropped here.
#define Q7_BUILTIN_ROW(path, entry, kind, type, order) BuiltinProgram {path, entry},
constexpr BuiltinProgram kProgramRows[] = {Q7_BUILTIN_PROGRAMS(Q7_BUILTIN_ROW)};
#undef Q7_BUILTIN_ROW

// The count is a constant expression because it sizes the array below. Each comparison adds 0 or
// 1, so five rows with two null entries give 3.
constexpr std::size_t linked_count() {
  std::size_t n = 0;
  for (const BuiltinProgram& p : kProgramRows) n += p.entry != nullptr;
  return n;
}

// The rows that have a program: the ones this instrument is built with.
constexpr std::array<BuiltinProgram, linked_count()> linked_programs() {
  // The loop applies the same null test as linked_count, so n ends exactly at the array's size and
  // no blank row is left. The list's order is kept.
  std::array<BuiltinProgram, linked_count()> linked {};
  std::size_t n = 0;
  for (const BuiltinProgram& p : kProgramRows)
    if (p.entry) linked[n++] = p;
  return linked;
}
constexpr auto kBuiltinPrograms = linked_programs();

}  // namespace

// The span views a constant with static storage, so callers may keep it for the whole run.
std::span<const BuiltinProgram> builtin_programs() { return kBuiltinPrograms; }

void install_builtin_programs() {
  for (const BuiltinProgram& p : kBuiltinPrograms) register_program(p.path, p.entry);

  kit_services.get_touch_state = get_touch_state;
  kit_services.read_ir_key = read_ir_key;
  kit_services.unread_ir_key = unread_ir_key;
  kit_services.read_keypad = read_keypad;
  // These two belong together: one advances the print queue during the kit's waits, the other
  // reports whether it is busy.
  kit_services.wait_step = step_print_queue;
  kit_services.wait_step_busy = print_queue_busy;
  kit_services.keep_temp_file = is_pending_print_job;
  install_stopwatch();

  end_of_study_services.patient_info_screen = patient_info_screen;
  end_of_study_services.archive_screen = archive_screen;
  end_of_study_services.print_screen = run_print_screen;
  end_of_study_services.print_page_file = print_page_file;
  end_of_study_services.export_screen = export_screen;
  end_of_study_services.check_module_firmware = check_module_firmware;
  temp_patient_services.update_history = update_history;
  set_file_resources(builtin_files());
  register_viewer(run_vproc_program);
  install_screen_table();
}
