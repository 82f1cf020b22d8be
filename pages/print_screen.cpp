/*
 * Runs the print screen as a loop over button events until the operator prints or leaves. A print
 * request turns each chosen entry of the patient list into a page path, has a job file written for
 * a free slot of the print queue, and queues that slot; the printing itself happens later, in the
 * queue's own steps. Pages of temporary patients are built anew before they are printed or viewed,
 * while others are taken from the archive as they are.
 */
#include "pages/print_screen.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "pages/print_queue.h"
#include "pages/printer/printer.h"
#include "platform/debug.h"
#include "dispatch/program_dispatch.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"

// Rows without an area answer only their keys; the list pane is an invisible
// touch pane and comes last, where the key search stops.
ButtonDef print_buttons[] = {
    {1, 0, 282, 212, 342, BUTTON_LABEL("Print Page^print_page"), 'p', kPrintPage, kHardAccept},
    {1, 0, 343, 212, 403, BUTTON_LABEL("Print Patient^print_pat"), 0x01, kPrintPatient, 0},
    {1, 215, 282, 425, 342, BUTTON_LABEL("Print All^print_all"), 0x02, kPrintAll, 0},
    {1, 215, 343, 425, 403, BUTTON_LABEL("View^print_view"), 'v', kPrintView, 0},
    {1, 428, 282, 545, 342, BUTTON_LABEL("Ink^print_ink"), 'm', kPrintInk, 0},
    {1, 428, 343, 545, 403, BUTTON_LABEL("Copies^print_copy"), 'c', kPrintCopies, 0},
    {1, 0, 408, 157, 479, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, kPrintExit, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyUp, kPrintUp, 19},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDown, kPrintDown, 20},
    {2, 0, 66, 639, 275, BUTTON_LABEL(""), 0, kPrintTouch, 0},
    BUTTON_TABLE_END,
};

PrintScreenState print_screen_state;

namespace {

// Indexes into print_buttons, so they must follow the order of its first four rows.
constexpr int kRowPage = 0, kRowPatient = 1, kRowAll = 2, kRowView = 3;

PrintScreenState& st = print_screen_state;

void tell(const char* text) {
  std::snprintf(message_text, sizeof message_text, "%s", text);
  show_message_text();
}

void draw_copies() {
  char name[16];
  // A count of 2 draws the bitmap print_ind_2, so each count up to kMaxPrintCopies needs its own
  // bitmap.
  std::snprintf(name, sizeof name, "print_ind_%d", st.copies);
  DrawBitmap(name, 570, 365, 585, 382);
}

void draw_ink() { DrawBitmap(st.monochrome ? "print_ind_mono" : "print_ind_color", 546, 305, 614, 320); }

// The print and view buttons need entries and a printer that is ready.
void set_print_buttons() {
  // The halt bit is masked out, so a halted queue waiting for its printer, 8 + 1, still counts as
  // not ready.
  const bool usable = patient_list.count > 0 && (get_print_queue()->state & ~kQueueHalted) != kQueueNotReady;
  for (int row : {kRowPage, kRowPatient, kRowAll, kRowView}) {
    if (usable) enable_button(&print_buttons[row]);
    else disable_button(&print_buttons[row]);
  }
}

void draw_print_screen() {
  fill_colour = kColourBackground;
  clear_screen();
  draw_status_text("Print");
  draw_copies();
  draw_ink();
  draw_buttons(print_buttons);
  draw_patient_list();
}

void show_printing_panel() {
  fill_rect_colour(134, 260, 506, 280, 1);
  line_colour = 8;
  draw_rectangle(134, 260, 506, 280);
  line_colour = 15;
  // text_align is shared with other drawing code, so it is put back afterwards. The text sits at
  // the panel's centre: (134 + 506) / 2 is 320 and (260 + 280) / 2 is 270.
  const int align = text_align;
  text_align = kAlignCentre | kAlignMiddle;
  out_text_xy(320, 270, "Printing....");
  text_align = align;
}

// The entry's page, rebuilt first when it is a temporary patient's; false when
// the build failed (its message shown).
bool page_path_of(const PatientListEntry& entry, std::string& path) {
  // Twelve characters are copied, the length of an 8.3 name; the 13th byte stays 0 and ends the
  // string even when all twelve are used.
  char name[13] = {};
  std::memcpy(name, entry.file_name, sizeof name - 1);
  if (patient_list_source != kListTempFiles) {
    path = std::string(text_of(hardware_setup.archive_path_1)) + name;
    return true;
  }
  import_control(-10, name);
  const std::int16_t built = run_iproc(name);
  // Comes before the test of the result, so it follows a failed build too.
  import_control(-7, nullptr);
  if (built != 0) {
    show_message_text();
    return false;
  }
  path = std::string(text_of(hardware_setup.data_folder)) + name;
  return true;
}

// Skipped means the page could not be built and the next entry is tried; Stop, for a full queue or
// a job file that could not be made, ends the whole request.
enum class Queued { Yes, Skipped, Stop };

Queued queue_entry(const PatientListEntry& entry) {
  put_text("Adding to Printer Queue:                                        ", 0, 0, kColourBackground, 0);
  put_text(entry.display_line, 14, 0, kColourBackground, 0);
  std::string path;
  if (!page_path_of(entry, path)) return Queued::Skipped;
  const std::uint8_t slot = find_free_print_slot();
  if (slot == kNoFreeSlot) {
    tell("Print queue is full");
    draw_print_screen();
    return Queued::Stop;
  }
  PrintQueue& q = *get_print_queue();
  // A done slot becomes free before its file is replaced, so a failure below leaves it free and
  // not queued.
  q.slots[slot].state = kSlotFree;
  if (make_print_job(slot, path, st.monochrome) != 0) {
    show_message_text();
    return Queued::Stop;
  }
  // All copies share one slot and one job file. The ink is already fixed in that file, so changing
  // it later does not affect this job.
  queue_print_slot(slot, st.copies);
  host::debug_printf("print screen - slot %02d: %s, %d copies", slot, path.c_str(), st.copies);
  return Queued::Yes;
}

// Entries belong together when the first kPrintNameColumn characters of their lines agree,
// whatever their case.
bool same_patient(const PatientListEntry& a, const PatientListEntry& b) {
  return strncasecmp(a.display_line, b.display_line, kPrintNameColumn) == 0;
}

enum class Which { Page, Patient, All };

void print_entries(Which which) {
  wait_release(print_buttons);
  // Without an open printer a job would be dropped unseen.
  if (!printer_selection.open) {
    message_box("Printer not found. Unable to print.", "Error", kMbOk);
    return;
  }
  show_printing_panel();
  // A copy, so the comparison below keeps the chosen entry even if the list changes while pages
  // are built. The list must not be empty, which run_print_screen checks.
  const PatientListEntry selected = patient_list.entries[patient_list.selected];
  if (which == Which::Page) {
    queue_entry(selected);
    return;
  }
  for (int i = 0; i < patient_list.count; ++i) {
    const PatientListEntry entry = patient_list.entries[i];
    if (which == Which::Patient && !same_patient(entry, selected)) continue;
    if (queue_entry(entry) == Queued::Stop) return;
  }
}

void view_selected() {
  wait_release(print_buttons);
  char name[13] = {};
  std::memcpy(name, patient_list.entries[patient_list.selected].file_name, sizeof name - 1);
  const bool temp = patient_list_source == kListTempFiles;
  if (temp) {
    import_control(-10, name);
    const std::int16_t built = run_iproc(name);
    import_control(-7, nullptr);
    if (built != 0) {
      show_message_text();
      draw_print_screen();
      return;
    }
  }
  run_vproc(name, temp ? 1 : 0);
  load_background("print_bkgd");
  draw_print_screen();
}

}  // namespace

void run_print_screen() {
  load_background("print_bkgd");
  st.monochrome = hardware_setup.printout_in ? 1 : 0;
  // Each visit starts with one copy. The button only counts up, to kMaxPrintCopies, so a lower
  // count takes leaving the screen and coming back.
  st.copies = 1;
  // The list of temporary patients may be older than the patient just studied.
  if (patient_list_source == kListTempFiles) build_temp_file_list();
  // Needs the count of the rebuilt list, and must come before the buttons are drawn.
  set_print_buttons();
  draw_print_screen();
  for (;;) {
    const std::int16_t event = wait_button(print_buttons);
    // The first row stands for all four, which set_print_buttons switches together.
    const bool usable = print_buttons[kRowPage].state == kButtonOn && patient_list.count > 0;
    switch (event) {
      case kPrintPage:
      case kPrintPatient:
      case kPrintAll:
        if (!usable) continue;
        print_entries(event == kPrintPage ? Which::Page : event == kPrintPatient ? Which::Patient : Which::All);
        wait_release(print_buttons);
        drain_input(print_buttons);
        // A print request leaves the screen whatever came of it, even when no printer was open.
        return;
      case kPrintCopies:
        wait_release(print_buttons);
        if (st.copies < kMaxPrintCopies) ++st.copies;
        draw_copies();
        continue;
      case kPrintInk:
        wait_release(print_buttons);
        st.monochrome = !st.monochrome;
        draw_ink();
        draw_buttons(print_buttons);
        continue;
      case kPrintView:
        if (!usable) continue;
        view_selected();
        continue;
      case kPrintExit:
        drain_input(print_buttons);
        wait_release(print_buttons);
        return;
      // Only the list takes repeated events; others with kRepeatFlag set reach the default and do
      // nothing.
      case kPrintTouch:
      case kPrintTouch | kRepeatFlag:
        patient_list_touch(get_pointer_position() >> 16);
        continue;
      default: continue;
    }
  }
}
