// The end-of-study screen ("eos_bkgd"): the study's step list with each step's
// status, from which a study run starts and resumes (Proceed), and the actions on
// the finished study: a new study for the same patient, the patient's details,
// viewing and printing the page or one step, export and archiving.
#pragma once

#include "kit/buttons.h"
#include "steps/study_steps.h"

// Event codes of the table.
inline constexpr int kEosProceed = 3;
inline constexpr int kEosUp = 100;
inline constexpr int kEosDown = 101;
inline constexpr int kEosExit = 102;
inline constexpr int kEosNewStudy = 103;
inline constexpr int kEosPrintStep = 104;  // the "s" key
inline constexpr int kEosPatInfo = 105;
inline constexpr int kEosArchive = 106;    // the "a" key
inline constexpr int kEosPrint = 107;
inline constexpr int kEosView = 108;
inline constexpr int kEosExport = 109;
inline constexpr int kEosTouch = 110;      // a touch on the list

// The list: 22 rows of 16 pixels from y = 37, x 0..427.
inline constexpr int kEosRows = 22;
inline constexpr int kEosListTop = 37;
inline constexpr int kEosRowHeight = 16;
inline constexpr int kEosListRight = 427;

extern ButtonDef eos_buttons[];

// The screen's state: the run's study and temporary patient, the selected row and
// the first row shown.
struct EndOfStudyState {
  int study = 0;
  int patient = 0;
  int selected = -2;  // -2: a new run, before its first step
  int top = 0;
};
extern EndOfStudyState eos_state;

// Screens and checks of the layers above the study runner that this screen and the
// runner use. The top of the program fills the table in at start-up. An action
// whose screen is not there tells the operator so, and a run starts at its first
// step; print and export screens that are not there do nothing, and without a
// firmware check the module counts as confirmed.
struct EndOfStudyServices {
  // Edits the patient's header from field `start` (-1: a new study of the same
  // patient); 1 when the operator left without accepting.
  int (*patient_info_screen)(int start) = nullptr;
  // Archives pages of the temporary patients list.
  void (*archive_screen)() = nullptr;
  // Queues a page of the data folder for printing; 0 when queued.
  int (*print_page_file)(const char* page_file_name) = nullptr;
  // The print and export screens on the shared patient list.
  void (*print_screen)() = nullptr;
  void (*export_screen)() = nullptr;
  // The module firmware check: 0 when the module reports the image's version.
  std::int16_t (*check_module_firmware)() = nullptr;
};
extern EndOfStudyServices end_of_study_services;

// Runs the screen for `study` and temporary patient `patient`: 0 as the patient
// starts a new patient and runs the study from its first step; a patient number
// reopens that patient's list (with study 0 the study is found from its files).
// Returns 4 when the patient or the study cannot be set up, 8 when it is left by
// Exit or by archiving.
int run_end_of_study_screen(int study, int patient);

// Builds the current patient's page and shows it (the runner's View too).
void view_patient_page();

void draw_eos_screen();
void draw_eos_list();
void highlight_eos_row(int entry);
void unhighlight_eos_row(int entry);

// The module firmware check through the table.
std::int16_t check_firmware_for_study();
