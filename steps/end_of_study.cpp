#include "steps/end_of_study.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "dispatch/program_dispatch.h"
#include "steps/patient_info_fields.h"
#include "steps/studies_menu.h"
#include "steps/study_runner.h"
#include "steps/temp_patients.h"

// Rows without an area (state 0) answer only their keys; the list pane is an
// invisible touch pane and comes last, where the key search stops.
ButtonDef eos_buttons[] = {
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyUp, kEosUp, 19},
    {1, 427, 408, 639, 479, BUTTON_LABEL("Proceed^glbl_procd"), kKeyPageUp, kEosProceed, kHardBack},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 's', kEosPrintStep, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDown, kEosDown, 20},
    {1, 0, 408, 131, 479, BUTTON_LABEL("Exit^glbl_exit"), kKeyEsc, kEosExit, kHardExit},
    {1, 433, 37, 640, 97, BUTTON_LABEL("New study^eos_new"), 'n', kEosNewStudy, 16},
    {1, 433, 97, 640, 157, BUTTON_LABEL("Pat. Info^eos_pat"), kKeyPageDown, kEosPatInfo, kHardNext},
    {1, 433, 157, 640, 217, BUTTON_LABEL("Export^eos_exp"), 'e', kEosExport, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), 'a', kEosArchive, 0},
    {1, 433, 217, 640, 277, BUTTON_LABEL("View^eos_view"), 'v', kEosView, 12},
    {1, 433, 277, 640, 337, BUTTON_LABEL("Print^eos_print"), 'p', kEosPrint, kHardAccept},
    {2, 0, 37, 427, 388, BUTTON_LABEL(""), 0, kEosTouch, 0},
    BUTTON_TABLE_END,
};

EndOfStudyState eos_state;
EndOfStudyServices end_of_study_services;

std::int16_t check_firmware_for_study() {
  return end_of_study_services.check_module_firmware ? end_of_study_services.check_module_firmware() : 0;
}

namespace {

constexpr host::Colour kRowInk = host::rgb(36, 67, 74);
constexpr host::Colour kSelectedInk = host::rgb(255, 255, 255);

// Where the study's title and progress are written, between Exit and Proceed.
constexpr int kCaptionLeft = 146;
constexpr int kCaptionTop = 412;
constexpr int kCaptionRight = 420;

enum class ScreenEnd { kLeave, kRun };

void tell(const char* text) {
  std::snprintf(message_text, sizeof message_text, "%s", text);
  show_message_text();
}

void set_number_text(char (&text)[12], int value) { std::snprintf(text, sizeof text, "%d", value); }

// The run's study and patient become the ones the step programs and page
// builders are given.
void make_current(int study, int patient) {
  eos_state.study = study;
  eos_state.patient = patient;
  set_number_text(current_study_text, study);
  set_number_text(current_patient_text, patient);
}

std::string data_folder() { return std::string(text_of(hardware_setup.data_folder)); }

// "<N>.PDF", in a buffer of its own for the services that take a writable name.
struct PageName {
  char text[13] = {};
  PageName() { std::snprintf(text, sizeof text, "%d.PDF", eos_state.patient); }
};

std::string page_path() { return data_folder() + PageName().text; }

void read_patient_header() {
  std::memset(&patient_header, 0, sizeof patient_header);
  if (auto bytes = host::read_file(host::host_path(page_path()), kPageHeaderSize)) {
    page_header_from_bytes(*bytes, patient_header);
    sanitize_page_header_texts(patient_header);
  }
}

// The study of a patient whose run was not started here: the study file name in
// the first of its identification and test files.
int study_of_patient(char (&study_name)[kStudyNameSize]) {
  for (const host::DirEntry& e : host::find_entries(data_folder() + "*." + std::to_string(eos_state.patient))) {
    if (e.is_dir || !host::is_plain_component(e.name) || !belongs_by_extension(e.name, eos_state.patient)) continue;
    const auto bytes = host::read_file(host::host_path(data_folder() + e.name), kTestCaptureSize);
    if (!bytes || bytes->size() < kTestCaptureSize) return -1;
    TestCapture capture;
    std::memcpy(&capture, bytes->data(), kTestCaptureSize);
    // The name becomes part of a path: only "NNNNNNNN.sty" is taken.
    if (!study_name_of_capture(capture, study_name)) return -1;
    return std::atoi(study_name);
  }
  return -1;
}

PatientListEntry* patient_list_entry() {
  for (int i = 0; i < patient_list.count; ++i)
    if (page_file_patient(patient_list.entries[i].file_name) == eos_state.patient) return &patient_list.entries[i];
  return nullptr;
}

// The shared list shows the patient as this screen knows it.
void refresh_list_entry(bool keep_study_column) {
  PatientListEntry* entry = patient_list_entry();
  if (!entry) return;
  std::string study(study_title());
  if (keep_study_column) study.assign(entry->display_line + 30, 29);
  format_display_line(entry->display_line, text_of(patient_header.name), study, text_of(patient_header.exam_date));
}

const StudyStepEntry* selected_entry() {
  if (eos_state.selected < 0 || eos_state.selected >= study_steps.count) return nullptr;
  return &study_steps.entries[eos_state.selected];
}

void clamp_selection() {
  const int count = study_steps.count;
  eos_state.selected = std::clamp(eos_state.selected, 0, std::max(count - 1, 0));
  if (eos_state.top > eos_state.selected) eos_state.top = eos_state.selected;
  if (eos_state.selected >= eos_state.top + kEosRows) eos_state.top = eos_state.selected - kEosRows + 1;
  eos_state.top = std::clamp(eos_state.top, 0, std::max(count - 1, 0));
}

void draw_row(int entry, int selected) {
  const int row = entry - eos_state.top;
  if (entry < 0 || entry >= study_steps.count || row < 0 || row >= kEosRows) return;
  const StudyStepEntry& e = study_steps.entries[entry];
  char line[36];
  step_display_line(e, line);
  draw_eos_row(line, row, selected);
  // The status itself, right-aligned in the row, after the side and site.
  host::Font* f = font(kFontCell);
  if (!f || !back_buffer_dc || step_not_done(e)) return;
  std::string_view status(e.status, kStepStatusSize);
  status = status.substr(0, status.find_last_not_of(' ') + 1);
  const int y = kEosListTop + kEosRowHeight * row;
  const int x = kEosListRight - 10 - f->text_width(status);
  draw_font_text(*back_buffer_dc, *f, x, y + 1, status, selected ? kSelectedInk : kRowInk);
  present_rect(x, y, kEosListRight + 1, y + kEosRowHeight + 1);
}

void clear_row(int row) {
  const int y = kEosListTop + kEosRowHeight * row;
  fill_rect_colour(0, y, kEosListRight + 1, y + kEosRowHeight, kColourBackground);  // x 427 included, as the bar
  present_rect(0, y, kEosListRight + 1, y + kEosRowHeight + 1);
}

// The study's title and how far the run has come.
void draw_caption() {
  fill_rect_colour(kCaptionLeft, kCaptionTop, kCaptionRight, 476, kColourBackground);
  host::Font* title = font(kFontTitle);
  host::Font* small = font(kFontCell);
  if (!back_buffer_dc || !title || !small) return;
  draw_font_text(*back_buffer_dc, *title, kCaptionLeft, kCaptionTop + 4, study_title(), kRowInk);
  char progress[48];
  std::snprintf(progress, sizeof progress, "%d of %d steps done", steps_done(), study_steps.count);
  draw_font_text(*back_buffer_dc, *small, kCaptionLeft, kCaptionTop + 38, progress, kRowInk);
  present_rect(kCaptionLeft, kCaptionTop, kCaptionRight, 476);
}

void move_selection(int step) {
  const int next = eos_state.selected + step;
  if (next < 0 || next >= study_steps.count) return;
  unhighlight_eos_row(eos_state.selected);
  eos_state.selected = next;
  const int top = eos_state.top;
  clamp_selection();
  if (eos_state.top != top)
    draw_eos_list();
  else
    highlight_eos_row(eos_state.selected);
}

void select_at(int y) {
  if (y < kEosListTop) return;
  const int row = (y - kEosListTop) / kEosRowHeight;
  const int entry = eos_state.top + row;
  if (row >= kEosRows || entry >= study_steps.count || entry == eos_state.selected) return;
  unhighlight_eos_row(eos_state.selected);
  eos_state.selected = entry;
  highlight_eos_row(entry);
}

// ---- Actions ----

int open_patient_info(int start) {
  return end_of_study_services.patient_info_screen ? end_of_study_services.patient_info_screen(start) : 0;
}

// Repeats the runner while Back leaves the first step: each time the patient's
// details are asked for again.
void run_steps() {
  for (;;) {
    if (eos_state.selected == -2) {
      if (open_patient_info(0) == 1) return;
    }
    const int r = run_study_steps(eos_state.selected, study_steps.count);
    if (r != -1) {
      eos_state.selected = r;
      return;
    }
    eos_state.selected = 0;
    // Without the patient's details to go back to, Back leads to the list.
    if (!end_of_study_services.patient_info_screen || open_patient_info(7) == 1) return;
  }
}

void delete_unused_patient_files() {
  const std::string stem = data_folder() + std::to_string(eos_state.patient);
  for (const char* ext : {".PDF", ".imp", ".exp"}) host::remove_file(host::host_path(stem + ext));
}

void print_step() {
  const StudyStepEntry* e = selected_entry();
  if (!e) return;
  wait_release(eos_buttons);
  // The step's own record number: rows and records differ once a step is left
  // out of the list. A LEFT row prints its pair, whose RIGHT record comes first.
  const int step = std::string_view(e->text, 5) == " LEFT" ? e->step - 1 : e->step;
  // Without the print queue the step's page would be rebuilt for nothing.
  if (!end_of_study_services.print_page_file) return tell("Printing is not available yet.");
  PageName name;
  if (run_sprint(name.text, static_cast<std::int16_t>(step)) != 0) return show_message_text();
  end_of_study_services.print_page_file(name.text);
}

void patient_info() {
  wait_release(eos_buttons);
  if (!end_of_study_services.patient_info_screen) return tell("Patient information\ris not available yet.");
  const PatientInfoEnabled saved = enable_all_patient_info_fields();
  open_patient_info(0);
  restore_patient_info_fields(saved);
  refresh_list_entry(true);
}

void print_page() {
  wait_release(eos_buttons);
  if (end_of_study_services.print_screen) end_of_study_services.print_screen();
  PageName name;
  import_control(-10, name.text);
}

void export_page() {
  wait_release(eos_buttons);
  if (end_of_study_services.export_screen) end_of_study_services.export_screen();
  PageName name;
  import_control(-10, name.text);
}

// The studies menu chooses the study; the same patient's details start it.
bool new_study() {
  wait_release(eos_buttons);
  alt_label_font = 1;
  const int study = run_studies_menu();
  alt_label_font = 0;
  if (study < 0) return false;
  // Loading the new study replaces the field labels; the old ones, with this
  // patient's texts, carry over into the new study's fields of the same name.
  keep_patient_info_carry_over(patient_info_fields, patient_header);
  int patient = 0;
  if (create_temp_patient(kNewStudySamePatient, std::to_string(study).c_str(), patient) != 0) {
    tell("Error creating page.");
    return false;
  }
  // Before anything runs: the step programs write the new patient's files.
  make_current(study, patient);
  enable_all_patient_info_fields();
  open_patient_info(-1);
  eos_state.selected = 0;
  return true;
}

bool archive() {
  wait_release(eos_buttons);
  if (!end_of_study_services.archive_screen) {
    tell("Archiving is not available yet.");
    return false;
  }
  end_of_study_services.archive_screen();
  drain_input(eos_buttons);
  return true;
}

ScreenEnd leave() {
  wait_release(eos_buttons);
  if (nothing_done()) delete_unused_patient_files();
  drain_input(eos_buttons);
  return ScreenEnd::kLeave;
}

// The list with the actions: kRun to run the steps again from the selected row.
ScreenEnd screen() {
  refresh_list_entry(false);
  clamp_selection();
  draw_eos_screen();
  if (check_firmware_for_study() != 0) {
    host::debug_out("end-of-study screen - the module's firmware is not confirmed: leaving");
    return leave();
  }
  host::debug_printf("end-of-study screen - %d steps, %d done, patient \"%s\"", study_steps.count, steps_done(),
                     std::string(text_of(patient_header.name)).c_str());
  for (;;) {
    const std::int16_t event = wait_button(eos_buttons);
    if (event & 0x8000) continue;
    switch (event) {
      case kEosProceed:
        wait_release(eos_buttons);
        return ScreenEnd::kRun;
      case kEosUp:
      case kEosUp | kRepeatFlag: move_selection(-1); continue;
      case kEosDown:
      case kEosDown | kRepeatFlag: move_selection(+1); continue;
      case kEosTouch:
      case kEosTouch | kRepeatFlag: select_at(get_pointer_position() >> 16); continue;
      case kEosExit: return leave();
      case kEosArchive:
        if (nothing_done()) continue;
        if (archive()) return ScreenEnd::kLeave;
        break;
      case kEosNewStudy:
        if (nothing_done()) continue;
        if (new_study()) return ScreenEnd::kRun;
        break;
      case kEosPrintStep: print_step(); break;
      case kEosPatInfo: patient_info(); break;
      case kEosPrint:
        if (nothing_done()) continue;
        print_page();
        break;
      case kEosView:
        if (nothing_done()) continue;
        wait_release(eos_buttons);
        view_patient_page();
        break;
      case kEosExport:
        if (nothing_done()) continue;
        export_page();
        break;
      default: continue;
    }
    // After an action the screen is drawn again.
    clamp_selection();
    draw_eos_screen();
  }
}

}  // namespace

void view_patient_page() {
  PageName name;
  if (run_iproc(name.text) != 0) return show_message_text();
  run_vproc(name.text, 1);
}

void draw_eos_screen() {
  load_background("eos_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  draw_status_text("Name: " + std::string(text_of(patient_header.name)));
  draw_buttons(eos_buttons);
  draw_eos_list();
  draw_caption();
}

void draw_eos_list() {
  fill_colour = kColourBackground;
  for (int row = 0; row < kEosRows; ++row) {
    const int entry = eos_state.top + row;
    if (entry < study_steps.count)
      draw_row(entry, entry == eos_state.selected);
    else
      clear_row(row);
  }
}

void highlight_eos_row(int entry) { draw_row(entry, 1); }

void unhighlight_eos_row(int entry) {
  fill_colour = kColourBackground;
  draw_row(entry, 0);
}

int run_end_of_study_screen(int study, int patient) {
  patient_list_source = kListTempFiles;
  const bool new_run = study != 0;
  const bool patient_given = patient != 0;
  make_current(study, patient);
  if (patient_given) {
    read_patient_header();
  } else {
    if (study == 0) return 4;
    if (create_temp_patient(kNewPatient, std::to_string(study).c_str(), patient) != 0) return 4;
    // A new patient has no details yet.
    std::memset(&patient_header, 0, sizeof patient_header);
    make_current(study, patient);
  }

  char study_name[kStudyNameSize] = {};
  if (study == 0) {
    study = study_of_patient(study_name);
    if (study < 0) return 4;
    make_current(study, patient);
  } else if (!study_file_name(study_name, current_study_text)) {
    return 4;
  }
  if (patient_given && load_study_steps(std::string(kStudyFolder) + study_name, patient) < 0) return 4;
  eos_state.selected = -2;
  eos_state.top = 0;

  bool run = new_run;
  for (;;) {
    if (run) run_steps();
    if (screen() == ScreenEnd::kLeave) return 8;
    run = true;
  }
}
