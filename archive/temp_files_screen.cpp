/*
 * Runs the Temp Files screen: it lists the temporary patients and sends each button to printing,
 * export, deletion, viewing or editing. The list and its selection live in the shared
 * patient_list, which is rebuilt on entry, after a deletion and after an edit that stays here.
 * Actions end in a full redraw, while scrolling and touches in the list skip it. The handlers copy
 * the selected file name before calling out.
 */
#include "archive/temp_files_screen.h"

#include <cstdio>
#include <cstring>

#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "platform/debug.h"
#include "pages/print_screen.h"
#include "kit/buttons.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "dispatch/program_dispatch.h"
#include "steps/end_of_study.h"
#include "steps/step_frame.h"

// Rows without an area (state 0) answer only their keys; the list pane is an
// invisible touch pane and comes last, where the key search stops.
ButtonDef temp_files_buttons[] = {
    {1, 215, 282, 425, 342, BUTTON_LABEL("Print^temp_print"), 'p', kTempPrint, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'a', kTempNothing, 0},
    {1, 0, 282, 212, 342, BUTTON_LABEL("Export^temp_save"), 'e', kTempExport, 0},
    {1, 428, 282, 639, 342, BUTTON_LABEL("Delete^temp_del"), kKeyDelete, kTempDelete, 0},
    {1, 215, 343, 425, 403, BUTTON_LABEL("View^temp_view"), 'v', kTempView, 0},
    {1, 0, 343, 212, 403, BUTTON_LABEL("Edit^temp_edit"), kKeyEnter, kTempEdit, kHardAccept},
    {1, 0, 408, 157, 479, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, kTempExit, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyUp, kTempUp, 19},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDown, kTempDown, 20},
    {2, 0, 66, 639, 275, BUTTON_LABEL(""), 0, kTempTouch, 0},
    BUTTON_TABLE_END,
};

namespace {

// Positions in temp_files_buttons, counted from 0 and including the rows without an area; moving a
// row there means changing these.
constexpr int kRowDelete = 3, kRowView = 4, kRowEdit = 5;

// Delete, View and Edit need a patient to act on.
void set_list_buttons() {
  const std::uint8_t state = patient_list.count > 0 ? kButtonOn : kButtonOff;
  for (int row : {kRowDelete, kRowView, kRowEdit}) temp_files_buttons[row].state = state;
}

void draw_temp_files_screen() {
  load_background("temp_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  draw_status_text("Temp Files");
  draw_buttons(temp_files_buttons);
  draw_patient_list();
  host::debug_printf("temp files screen - %d patients", patient_list.count);
}

// The selected entry's file name, in a buffer of its own for the services that
// take a writable name.
struct SelectedName {
  // Twelve characters, enough for an 8.3 name, are copied, and the thirteenth byte stays zero as
  // the terminator. The constructor reads the selected entry, so the list must not be empty.
  char text[13] = {};
  SelectedName() { std::memcpy(text, patient_list.entries[patient_list.selected].file_name, sizeof text - 1); }
};

void tell(const char* text) {
  std::snprintf(message_text, sizeof message_text, "%s", text);
  show_message_text();
}

void delete_selected() {
  wait_release(temp_files_buttons);
  // Without a yes nothing is touched, and the caller's redraw removes the question.
  if (confirm_yes_no()) {
    SelectedName name;
    delete_temp_patient(name.text);
    build_temp_file_list();
  }
}

void view_selected() {
  wait_release(temp_files_buttons);
  SelectedName name;
  // The -10 call comes before the file is used, and the -7 call follows on both outcomes, so the
  // two stay paired.
  import_control(-10, name.text);
  if (run_iproc(name.text) != 0)
    show_message_text();
  else
    run_vproc(name.text, 1);
  import_control(-7, nullptr);
}

// 8 when the end-of-study screen archived the patient.
int edit_selected() {
  SelectedName name;
  const int patient = step_argument_number(name.text);
  wait_release(temp_files_buttons);
  import_control(-10, name.text);
  const int result = run_end_of_study_screen(0, patient);
  // Comes before the results are looked at, so the early return with 8 does not skip it.
  import_control(-7, nullptr);
  if (result == 8) return 8;
  if (result == 4) tell("Failed to load page.");
  build_temp_file_list();
  return 0;
}

}  // namespace

int temp_files_screen() {
  patient_list_source = kListTempFiles;
  patient_list.selected = 0;
  patient_list.top = 0;
  build_temp_file_list();
  set_list_buttons();
  draw_temp_files_screen();
  for (;;) {
    const std::int16_t event = wait_button(temp_files_buttons);
    // The top bit marks values that are no event of this table, such as a negative return.
    if (event & 0x8000) continue;
    switch (event) {
      case kTempPrint:
        wait_release(temp_files_buttons);
        run_print_screen();
        break;
      case kTempExport:
        wait_release(temp_files_buttons);
        if (end_of_study_services.export_screen) end_of_study_services.export_screen();
        break;
      case kTempDelete:
        // Checked here as well as through the button state, since the handler would read an entry
        // that is not there; continue skips the redraw, as nothing changed.
        if (patient_list.count <= 0) continue;
        delete_selected();
        break;
      case kTempView:
        if (patient_list.count <= 0) continue;
        view_selected();
        break;
      case kTempEdit:
        if (patient_list.count <= 0) continue;
        if (edit_selected() == 8) return 8;
        break;
      case kTempExit:
        wait_release(temp_files_buttons);
        // Presses still queued are thrown away, so they do not act on the screen that comes next.
        drain_input(temp_files_buttons);
        return 0;
      case kTempUp:
      // Repeats are accepted for the list events only, so holding a key scrolls but cannot repeat
      // a deletion or a print.
      case kTempUp | kRepeatFlag:
        patient_list_up();
        continue;
      case kTempDown:
      case kTempDown | kRepeatFlag:
        patient_list_down();
        continue;
      case kTempTouch:
      case kTempTouch | kRepeatFlag:
        // Only the upper 16 bits of the position are passed on.
        patient_list_touch(get_pointer_position() >> 16);
        continue;
      default: continue;
    }
    // After an action the list may have changed: the buttons follow it.
    set_list_buttons();
    draw_temp_files_screen();
  }
}
