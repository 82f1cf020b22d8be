/*
 * Lets the operator export temporary patients' pages: export_screen finds the configured
 * destinations, builds and draws the list, then loops on button events. An export event goes
 * through export_batch, which takes the folder lock, calls export_entry for the chosen pages and
 * ends the batch, after which the screen is left. When the lock is refused, the operator stays on
 * the screen. The destination number in st is shared state: the accessors read it, Left and Right
 * change it, and current_destination copies its settings for the dispatch calls.
 */
#include "exchange/export_screen.h"

#include <cstdio>
#include <strings.h>
#include <string>
#include <vector>

#include "exchange/export_lock.h"
#include "dispatch/import_control.h"
#include "platform/debug.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"

// Rows without an area answer only their keys; the list pane is an invisible
// touch pane and comes last, where the key search stops.
ButtonDef export_buttons[] = {
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEnter, kExportSelected, kHardAccept},
    {1, 0, 282, 319, 342, BUTTON_LABEL("Export Patient^exp_save"), 'p', kExportPatient, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'a', kExportAll, 0},
    {1, 0, 343, 319, 403, BUTTON_LABEL("View^exp_view"), 'v', kExportView, 0},
    {1, 0, 408, 157, 479, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, kExportExit, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyLeft, kExportPrevious, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyRight, kExportNext, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyUp, kExportUp, 19},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDown, kExportDown, 20},
    {2, 0, 66, 639, 275, BUTTON_LABEL(""), 0, kExportTouch, 0},
    BUTTON_TABLE_END,
};

ExportScreenState export_screen_state;

namespace {

// Indexes into export_buttons, so they must follow the order of its rows: Export Patient is row 1
// and View row 3.
constexpr int kRowPatient = 1, kRowView = 3;

ExportScreenState& st = export_screen_state;

constexpr const char* kNoDriveText =
    "Drive D was not found. Make sure that\ryour external USB drive is properly\rconnected, you have given it enough "
    "time\rto be recognized by DAXO, and you have\ronly one connected to DAXO.";

// Packs the numbers of the destinations that have an Exp. Control to the front and makes the first
// one current. With only the second configured, count is 1 and current is 2, so current is a
// destination number and not an index; with none it is 0.
void find_destinations() {
  st.count = 0;
  if (hardware_setup.exp_control_1[0]) st.numbers[st.count++] = 1;
  if (hardware_setup.exp_control_2[0]) st.numbers[st.count++] = 2;
  st.current = st.count > 0 ? st.numbers[0] : 0;
}

void set_row(int row, bool on) {
  if (on) enable_button(&export_buttons[row]);
  else disable_button(&export_buttons[row]);
}

// Only the drawn rows switch; the key-only rows (destinations, export selected,
// export all) are checked by the loop, since key searches ignore a row's state.
void set_export_buttons() {
  const bool entries = patient_list.count > 0;
  for (int row : {kRowPatient, kRowView}) set_row(row, entries);
}

void draw_export_screen() {
  fill_colour = kColourBackground;
  clear_screen();
  draw_status_text("Main Menu");
  draw_buttons(export_buttons);
  draw_patient_list();
}

// One patient's page through the module, with its import files and display
// line in place while it runs. The module's result.
int export_entry(const PatientListEntry& entry) {
  std::string name(text_of(entry.file_name));
  // The -7 call below also runs when the module failed, so this -10 call has its counterpart
  // before the result is returned.
  import_control(-10, name.data());
  write_export_info(entry);
  const int result = run_export_module(name, current_destination());
  if (result != 0) show_message_text();
  import_control(-7, nullptr);
  return result;
}

// Pages belong together when the first 29 columns of their display lines agree, letter case aside;
// what follows that column does not count.
bool same_patient(const PatientListEntry& a, const PatientListEntry& b) {
  return strncasecmp(a.display_line, b.display_line, kExportNameColumn) == 0;
}

enum class Which { Selected, Patient, All };

// False when the lock was not taken (the screen stays).
bool export_batch(Which which) {
  const ExportDestination destination = current_destination();
  if (!lock_export_folder(destination, export_buttons)) return false;
  // A copy: the module may not change the list, but a message box redraws it.
  const std::vector<PatientListEntry> entries(patient_list.entries, patient_list.entries + patient_list.count);
  // Needs a list that is not empty; export_screen checks this before it starts a batch.
  const PatientListEntry selected = entries[patient_list.selected];
  if (which == Which::Selected) {
    export_entry(selected);
  } else {
    for (const PatientListEntry& entry : entries) {
      if (which == Which::Patient && !same_patient(entry, selected)) continue;
      // The first page that fails ends the loop, but control still reaches end_export_batch,
      // without which the folder would stay locked.
      if (export_entry(entry) != 0) break;
    }
  }
  end_export_batch(destination);
  return true;
}

// Builds the page with run_iproc and opens it with run_vproc only when that gave 0; otherwise the
// message text is shown. Both ways end in a reload of the background and a full redraw.
void view_selected() {
  wait_release(export_buttons);
  std::string name(text_of(patient_list.entries[patient_list.selected].file_name));
  import_control(-10, name.data());
  const std::int16_t built = run_iproc(name);
  import_control(-7, nullptr);
  if (built != 0) show_message_text();
  else run_vproc(name, 1);
  load_background("exp_bkgd");
  draw_export_screen();
}

// Waits for the button to be let go before draining, so that input left from this screen is not
// taken by the next one.
void leave() {
  wait_release(export_buttons);
  drain_input(export_buttons);
}

}  // namespace

// Any number but 2 reads the first destination's settings, also the 0 that stands before
// find_destinations has run.
std::uint8_t export_code() {
  return st.current == 2 ? hardware_setup.export_code_2 : hardware_setup.export_code_1;
}

std::string_view export_path() {
  return st.current == 2 ? text_of(hardware_setup.export_path_2) : text_of(hardware_setup.export_path_1);
}

std::string_view export_control() {
  return st.current == 2 ? text_of(hardware_setup.exp_control_2) : text_of(hardware_setup.exp_control_1);
}

ExportDestination current_destination() {
  return ExportDestination {std::string(export_control()), std::string(export_path()), export_code()};
}

void write_export_info(const PatientListEntry& entry) {
  std::vector<std::uint8_t> bytes(entry.display_line, entry.display_line + kDisplayLineSize);
  // Forced to NUL so that a reader finds an end even when the display line fills its whole field.
  bytes.back() = 0;
  host::write_file_atomic(host::host_path("c:\\temp\\exinfo"), bytes);
}

int check_usb_drive() {
  while (!host::drive_present('D')) {
    if (message_box(kNoDriveText, "Save Failure", kMbRetryCancel) != kIdRetry) return 0;
  }
  return 1;
}

void export_screen() {
  find_destinations();
  if (st.count == 0) return;
  // The list may be older than the patient just studied.
  patient_list_source = kListTempFiles;
  build_temp_file_list();
  load_background("exp_bkgd");
  set_export_buttons();
  draw_export_screen();
  host::debug_printf("export screen - %d entries, destination %d of %d", patient_list.count, st.current, st.count);
  for (;;) {
    const std::int16_t event = wait_button(export_buttons);
    const bool entries = patient_list.count > 0;
    // Only the list and destination events are also matched with kRepeatFlag; an export, View or
    // EXIT event carrying it falls to default and does nothing.
    switch (event) {
      case kExportUp:
      case kExportUp | kRepeatFlag:
        patient_list_up();
        continue;
      case kExportDown:
      case kExportDown | kRepeatFlag:
        patient_list_down();
        continue;
      case kExportSelected:
      case kExportAll:
        if (!entries) continue;
        wait_release(export_buttons);
        if (!export_batch(event == kExportSelected ? Which::Selected : Which::All)) {
          draw_export_screen();
          continue;
        }
        leave();
        return;
      case kExportPatient:
        if (!entries) continue;
        wait_release(export_buttons);
        if (!check_usb_drive()) {
          leave();
          return;
        }
        message_box("\r\rCreating PDF File on USB Drive...", "Please Wait", kMbNoButtons);
        if (!export_batch(Which::Patient)) {
          draw_export_screen();
          continue;
        }
        leave();
        return;
      case kExportView:
        if (!entries) continue;
        view_selected();
        continue;
      case kExportExit:
        leave();
        return;
      case kExportTouch:
      case kExportTouch | kRepeatFlag:
        patient_list_touch(get_pointer_position() >> 16);
        continue;
      case kExportPrevious:
      case kExportPrevious | kRepeatFlag:
      case kExportNext:
      case kExportNext | kRepeatFlag: {
        if (st.count != 2) continue;
        const bool next = (event & ~kRepeatFlag) == kExportNext;
        // With two destinations the numbers are 1 and 2, so the arithmetic can work on the number
        // itself. Next from 2 gives 2 % 2 + 1 = 1; Previous from 1 gives (1 + 2 - 2) % 2 + 1 = 2.
        // A single destination may be number 2, which is why other counts are turned away above.
        st.current = next ? st.current % st.count + 1 : (st.current + st.count - 2) % st.count + 1;
        draw_export_screen();
        host::debug_printf("export screen - destination %d: %.*s", st.current, static_cast<int>(export_control().size()),
                           export_control().data());
        continue;
      }
      default: continue;
    }
  }
}
