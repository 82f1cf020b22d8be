/*
 * Turns the first character of argv[1] into one of three screen runs and returns 0 once the screen
 * ends.
 */
#include "app/file_list_program.h"

#include <cstdio>

#include "archive/browse/archive_browse_screen.h"
#include "records/patient_list.h"
#include "archive/temp_files_screen.h"
#include "dispatch/import_control.h"
#include "pages/print_queue.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "dispatch/program_dispatch.h"
#include "steps/end_of_study.h"
#include "steps/studies_menu.h"

namespace {

void empty_import_folder() { import_control(-7, nullptr); }

void run_study() {
  alt_label_font = 1;
  const int study = run_studies_menu();
  alt_label_font = 0;
  // A result of 0 or less ends the run before a temporary patient list is built, and
  // import_control(-7) is then not called either.
  if (study <= 0) return;
  patient_list_source = kListTempFiles;
  build_temp_file_list();
  run_end_of_study_screen(study, 0);
  empty_import_folder();
}

}  // namespace

int run_mastermn_program(int argc, char** argv) {
  // The count is tested before argv[1] is read. An empty argument passes and, its first character
  // being the terminator, takes the default case.
  if (argc != 2 || !argv || !argv[1]) return 4;
  print_queue = get_print_queue();
  switch (argv[1][0]) {
    case 'M': run_study(); break;
    case 'P':
      empty_import_folder();
      temp_files_screen();
      empty_import_folder();
      break;
    default:
      archive_browse_screen();
      empty_import_folder();
      break;
  }
  return 0;
}
