/*
 * Runs the archive browse screen as a loop that waits for a button, acts on it and redraws
 * everything. archive_search.results_mode picks one of two button tables, the search one or the
 * results one, and the found pages with the current selection are in the shared patient_list.
 * Scrolling and touching the list skip the full redraw. The loop ends with EXIT or once Update
 * History has gone past its studies menu.
 */
#include "archive/browse/archive_browse_screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/browse/archive_search.h"
#include "archive/browse/search_parameter.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "pages/print_screen.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/end_of_study.h"
#include "steps/studies_menu.h"
#include "steps/temp_patients.h"

// The list pane is an invisible touch pane and comes last, where the key search stops.
ButtonDef browse_search_buttons[] = {
    {1, 0, 314, 193, 365, BUTTON_LABEL("NAME"), 'n', kBrowseName, 0},
    {1, 199, 314, 440, 365, BUTTON_LABEL("ID"), 'i', kBrowseId, 0},
    {1, 446, 314, 639, 365, BUTTON_LABEL("DATE"), 'd', kBrowseDate, 0},
    {1, 0, 371, 193, 422, BUTTON_LABEL("\x18"), kKeyUp, kBrowseUp, 19},
    {0, 199, 371, 440, 422, BUTTON_LABEL("Cancel Search"), 'c', kBrowseSearchAgain, 0},
    {1, 0, 428, 193, 479, BUTTON_LABEL("\x19"), kKeyDown, kBrowseDown, 20},
    {0, 199, 428, 440, 479, BUTTON_LABEL("Update History"), 'u', kBrowseUpdateHistory, 0},
    {1, 446, 428, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, kBrowseExit, kHardExit},
    {2, 0, 29, 639, 294, BUTTON_LABEL(""), 0, kBrowseTouch, 0},
    BUTTON_TABLE_END,
};

// Search Again here and Cancel Search in the other table send the same code, since both only
// switch between the two modes.
ButtonDef browse_results_buttons[] = {
    {1, 0, 314, 193, 365, BUTTON_LABEL("View"), 'v', kBrowseView, 0},
    {1, 199, 314, 440, 365, BUTTON_LABEL("Print"), 'p', kBrowsePrint, 0},
    {1, 446, 314, 639, 365, BUTTON_LABEL("Delete"), kKeyDelete, kBrowseDelete, 0},
    {1, 0, 371, 193, 422, BUTTON_LABEL("\x18"), kKeyUp, kBrowseUp, 19},
    {1, 199, 371, 440, 422, BUTTON_LABEL("Search Again"), 's', kBrowseSearchAgain, 0},
    {1, 0, 428, 193, 479, BUTTON_LABEL("\x19"), kKeyDown, kBrowseDown, 20},
    {1, 199, 428, 440, 479, BUTTON_LABEL("Update History"), 'u', kBrowseUpdateHistory, 0},
    {1, 446, 428, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, kBrowseExit, kHardExit},
    {2, 0, 29, 639, 294, BUTTON_LABEL(""), 0, kBrowseTouch, 0},
    BUTTON_TABLE_END,
};

namespace {

// Row indexes into the tables above: 4 is Cancel Search and 6 Update History in the search table,
// 4 is Search Again in the results table. Adding or moving rows there means changing these.
constexpr int kRowCancelSearch = 4, kRowSearchUpdate = 6, kRowSearchAgain = 4;

ButtonDef* current_table() {
  return archive_search.results_mode ? browse_results_buttons : browse_search_buttons;
}

void tell(const char* text) {
  std::snprintf(message_text, sizeof message_text, "%s", text);
  show_message_text();
}

void draw_browse_screen() {
  // Colour 16 tiles the loaded background: the plain tile, not what the menu,
  // viewer or print screen left behind.
  restore_default_background();
  fill_colour = kColourBackground;
  clear_screen();
  char header[kDisplayLineSize];
  // The columns add up to 29 + 1 + 29 + 1 + 20 = 80 characters.
  std::snprintf(header, sizeof header, "%-29s\263%-29s\263%-20s", "NAME", archive_search.list_type ? "TYPE" : "ID",
                "DATE");
  put_text(header, 0, 0, fill_colour, text_colour);
  line_colour = 0;
  draw_line(0, 14, 639, 14);
  draw_line(0, 309, 639, 309);
  draw_buttons(current_table());
  draw_patient_list();
  host::debug_printf("archive browse - %s, %d entries", archive_search.results_mode ? "results" : "search",
                     patient_list.count);
}

// NAME, ID and DATE: the results-mode flag flips also when the editor is
// cancelled, so that the old results are shown again.
void edit_and_search(char (&field)[30], const char* label, int size) {
  // Has to come before the flag flips: afterwards current_table() returns the other table, not the
  // one whose button was pressed.
  wait_release(current_table());
  archive_search.results_mode = !archive_search.results_mode;
  if (edit_search_parameter(field, label, size) == kEntryOk) {
    // The old selection may lie beyond the end of the new list, so it goes back to the first row
    // before the search.
    patient_list.selected = 0;
    search_archive_db();
  }
}

// Copies up to 12 characters, the length of an 8.3 name, into a zeroed 13-byte buffer, so the text
// is always terminated. The list must not be empty; callers check patient_list.count first.
struct SelectedName {
  char text[13] = {};
  SelectedName() { std::memcpy(text, patient_list.entries[patient_list.selected].file_name, sizeof text - 1); }
};

void delete_selected() {
  wait_release(current_table());
  if (!confirm_yes_no()) return;
  // Taken before the deletion, so that the error message does not depend on what the list holds
  // afterwards.
  SelectedName name;
  if (const int error = delete_archived_page(patient_list.selected); error != 0) {
    std::snprintf(message_text, sizeof message_text, "Error deleting %s:\r%s", name.text, std::strerror(error));
    show_message_text();
  }
  // The search is repeated after a failed deletion too, so the list is rebuilt in both cases.
  search_archive_db();
}

// Update History; true when the screen ends.
bool update_history_selected() {
  wait_release(current_table());
  // Set only for the studies menu and put back to 0 before any return, so this screen's own labels
  // are not affected.
  alt_label_font = 1;
  const int study = run_studies_menu();
  alt_label_font = 0;
  // No study chosen: the caller stays in its loop and redraws.
  if (study < 0) return false;
  char text[12];
  std::snprintf(text, sizeof text, "%d", study);
  int patient = 0;
  const int result = create_temp_patient(kNewVisitArchived, text, patient);
  if (result == 0) {
    char page[16];
    std::snprintf(page, sizeof page, "%d.PDF", patient);
    import_control(-10, page);
    run_end_of_study_screen(study, patient);
    import_control(-7, nullptr);
  } else if (result == 4) {
    tell("Error creating page.");
  }
  // Once a study has been chosen the screen ends whatever create_temp_patient returned: 0 goes
  // through the end of study screen first, 4 shows a message, and other results end it silently.
  return true;
}

// An imported patient opens the screen on the results for that name.
bool open_on_imported_patient() {
  if (import_control(-6, nullptr) != 0) return false;
  char name[32] = {};
  import_control(-8, name);
  std::memset(archive_search.name, 0, sizeof archive_search.name);
  // At most 28 characters go into the zeroed 30-byte field, so a terminating zero remains even for
  // a longer name.
  std::memcpy(archive_search.name, name, strnlen(name, 28));
  // With Search Again off, the screen stays on this patient's results instead of offering the way
  // back to the search table.
  browse_results_buttons[kRowSearchAgain].state = kButtonOff;
  archive_search.results_mode = 1;
  patient_list.selected = 0;
  search_archive_db();
  return true;
}

}  // namespace

void archive_browse_screen() {
  // The tables are global and keep their states from the last visit, so these rows are set anew
  // each time. Cancel Search and Update History in the search table are turned on only when the
  // mode is switched by button.
  browse_search_buttons[kRowCancelSearch].state = kButtonOff;
  browse_search_buttons[kRowSearchUpdate].state = kButtonOff;
  browse_results_buttons[kRowSearchAgain].state = kButtonOn;
  archive_search = {};
  if (!host::is_file(host::host_path(kArchiveIndexPath))) {
    tell("Database missing: Reindex for speed");
    archive_search.source = 0;
  }
  patient_list_source = kListArchive;
  patient_list.selected = patient_list.top = patient_list.count = 0;
  // Must follow the resets above, which would otherwise undo its search, its results mode and the
  // Search Again button it turns off.
  open_on_imported_patient();
  draw_browse_screen();

  for (;;) {
    const std::int16_t event = wait_button(current_table());
    if (event <= 0) continue;
    // The repeat flag is masked off here, so holding a button keeps scrolling. These cases use
    // continue and so skip the full redraw below.
    switch (event & ~kRepeatFlag) {
      case kBrowseUp: patient_list_up(); continue;
      case kBrowseDown: patient_list_down(); continue;
      case kBrowseTouch: patient_list_touch(get_pointer_position() >> 16); continue;
      default: break;
    }
    // Other buttons ignore repeats, so holding Delete, for instance, does not start a second
    // deletion.
    if (event & kRepeatFlag) continue;
    switch (event) {
      case kBrowseName: edit_and_search(archive_search.name, "NAME: ", 35); break;
      case kBrowseId: edit_and_search(archive_search.id, "ID: ", 33); break;
      case kBrowseDate: edit_and_search(archive_search.date, "DATE: ", 35); break;
      case kBrowseSearchAgain:
        wait_release(current_table());
        // Flips in either direction: from the results to the search table, or with Cancel Search
        // back to the results, whose list has not been touched.
        archive_search.results_mode = !archive_search.results_mode;
        browse_search_buttons[kRowCancelSearch].state = kButtonOn;
        browse_search_buttons[kRowSearchUpdate].state = kButtonOn;
        break;
      case kBrowseView:
        wait_release(current_table());
        if (patient_list.count > 0) {
          SelectedName name;
          run_vproc(name.text, 0);
        }
        break;
      case kBrowsePrint:
        wait_release(current_table());
        run_print_screen();
        break;
      case kBrowseDelete:
        if (patient_list.count > 0) delete_selected();
        break;
      case kBrowseExit:
        wait_release(current_table());
        drain_input(current_table());
        return;
      case kBrowseUpdateHistory:
        if (update_history_selected()) return;
        break;
      default: continue;
    }
    draw_browse_screen();
  }
}
