#include "pages/print_screen.h"

#include <cstdio>

#include "shell/kit/dos_services.h"

// Until the print screen is built, the operator is told that printing is not there yet.
void run_print_screen() {
  std::snprintf(message_text, sizeof message_text, "Printing is not available yet.");
  show_message_text();
}
