/*
 * Shows the temporary patients and lets the operator scroll, view or archive them. archive_screen
 * loops over button events, and its helpers work on the shared patient_list and its selected
 * entry. Viewing returns to the loop with a full redraw, while a confirmed archive action rebuilds
 * the list and ends the screen, whether or not it succeeded.
 */
#include "archive/archiving/archive_screen.h"

#include <cstdio>
#include <cstring>

#include "archive/archiving/archiving.h"
#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "platform/debug.h"
#include "dispatch/program_dispatch.h"
#include "kit/buttons.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"

// The list pane is an invisible touch pane and comes last, where the key search stops.
ButtonDef archive_buttons[] = {
    {1, 0, 314, 199, 365, BUTTON_LABEL("Arc. Page"), 'p', kArcPage, kHardAccept},
    {1, 205, 314, 434, 365, BUTTON_LABEL("Arc. Patient"), 0x01, kArcPatient, 0},
    {1, 440, 314, 639, 365, BUTTON_LABEL("Arc. All"), 0x02, kArcAll, 0},
    {1, 440, 371, 639, 422, BUTTON_LABEL("\x18"), kKeyUp, kArcUp, 19},
    {1, 0, 428, 199, 479, BUTTON_LABEL("View"), 'v', kArcView, 0},
    {1, 205, 428, 434, 479, BUTTON_LABEL("Cancel"), kKeyEsc, kArcCancel, kHardExit},
    {1, 440, 428, 639, 479, BUTTON_LABEL("\x19"), kKeyDown, kArcDown, 20},
    {2, 0, 29, 639, 294, BUTTON_LABEL(""), 0, kArcTouch, 0},
    BUTTON_TABLE_END,
};

namespace {

// Positions in archive_buttons, used to switch those buttons on or off; they must follow any
// reordering of the table.
constexpr int kRowArcPage = 0, kRowArcPatient = 1, kRowArcAll = 2;

void draw_archive_screen() {
  restore_default_background();  // colour 16 is the plain tile, not the last screen's picture
  fill_colour = kColourBackground;
  clear_screen();
  char header[kDisplayLineSize];
  // The columns fill 80 characters: 29, a bar, 29, a bar and 20. The name column's 29 is also the
  // length same_patient compares when it gathers a patient's pages.
  std::snprintf(header, sizeof header, "%-29s\263%-29s\263%-20s", "NAME", "TYPE", "DATE");
  put_text(header, 0, 0, fill_colour, text_colour);
  line_colour = 0;
  draw_line(0, 14, 639, 14);
  draw_line(0, 309, 639, 309);
  draw_buttons(archive_buttons);
  draw_patient_list();
  host::debug_printf("archive screen - %d patients", patient_list.count);
}

void view_selected() {
  wait_release(archive_buttons);
  char name[13] = {};
  // Twelve characters are enough for an 8.3 file name; the thirteenth byte stays zero from the
  // initialiser and ends the string.
  std::memcpy(name, patient_list.entries[patient_list.selected].file_name, sizeof name - 1);
  // Paired with the -7 call at the end, which is reached whether or not run_iproc succeeds.
  // archive_entries puts the same pair around its own run_iproc call.
  import_control(-10, name);
  if (run_iproc(name) != 0)
    show_message_text();
  else
    run_vproc(name, patient_list_source);
  import_control(-7, nullptr);
}

// Confirmed: the action runs, its one message (if any) is shown, and the list
// is rebuilt. False when the operator said NO.
bool archive_action(ArchiveScope scope) {
  wait_release(archive_buttons);
  if (!confirm_yes_no()) return false;
  // The result is not needed: a failure leaves its reason in archive_message, and so does a
  // success that could not delete all its temporary files.
  archive_entries(scope);
  // Its texts (a folder, the system's reason) are made up at run time.
  if (!archive_message().empty()) show_text(message_at_words(archive_message()));
  // Needed after a failure as well, because pages archived before the failing one have already
  // lost their temporary files.
  build_temp_file_list();
  return true;
}

}  // namespace

void archive_screen() {
  // Set once on entry, since a confirmed archive action leaves the screen and the loop does not
  // rebuild the list otherwise. View keeps its state from the table, so its case checks the count
  // itself.
  const std::uint8_t state = patient_list.count > 0 ? kButtonOn : kButtonOff;
  for (int row : {kRowArcPage, kRowArcPatient, kRowArcAll}) archive_buttons[row].state = state;
  draw_archive_screen();
  for (;;) {
    const std::int16_t event = wait_button(archive_buttons);
    if (event & 0x8000) continue;
    switch (event) {
      case kArcUp:
      // The repeat event is handled like the first press, so holding the button keeps scrolling.
      case kArcUp | kRepeatFlag:
        patient_list_up();
        break;
      case kArcDown:
      case kArcDown | kRepeatFlag:
        patient_list_down();
        break;
      case kArcTouch:
      case kArcTouch | kRepeatFlag:
        patient_list_touch(get_pointer_position() >> 16);
        break;
      case kArcView:
        if (patient_list.count <= 0) break;
        view_selected();
        draw_archive_screen();
        break;
      case kArcCancel:
        wait_release(archive_buttons);
        return;
      case kArcPage:
      case kArcPatient:
      case kArcAll:
        if (patient_list.count <= 0) break;
        if (archive_action(event == kArcPage ? ArchiveScope::Page
                           : event == kArcPatient ? ArchiveScope::Patient
                                                  : ArchiveScope::All))
          return;
        // Reached only when the operator said NO; the list is unchanged, but the question has to
        // be cleared from the screen.
        draw_archive_screen();
        break;
      default: break;
    }
  }
}
