/*
 * Answers a service request for one of the file lists by the first letter of argv[1]. Choosing a
 * study returns its number after a message; a cancelled menu returns its negative value without
 * one. The other lists, and a missing or unknown letter, return 0.
 */
#include "steps/file_list_program.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "shell/dos_services.h"
#include "shell/message_box.h"
#include "shell/program_dispatch.h"
#include "steps/studies_menu.h"

namespace {

void not_available(const char* what) {
  std::snprintf(message_text, sizeof message_text, "%s not available in this version.", what);
  show_message_text();
}

// The comma operator drops the result of register_program, so the registration runs as this
// constant is initialised at start-up.
const bool registered = (register_program(kServiceFileList, run_mastermn_program), true);

}  // namespace

int run_mastermn_program(int argc, char** argv) {
  (void)registered;
  const char letter = argc >= 2 && argv[1] ? argv[1][0] : '\0';
  switch (letter) {
    case 'M': {
      const int study = run_studies_menu();
      if (study >= 0) {
        std::snprintf(message_text, sizeof message_text, "Study %d chosen. Running studies is not available yet.",
                      study);
        show_message_text();
      }
      return study;
    }
    case 'L': not_available("The archive is"); return 0;
    case 'P': not_available("The temporary patient files are"); return 0;
    default:
      host::debug_printf("mastermn - unknown list \"%s\"", argc >= 2 && argv[1] ? argv[1] : "");
      return 0;
  }
}
