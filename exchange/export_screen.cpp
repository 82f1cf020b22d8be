#include "exchange/export_screen.h"

#include <cstdio>

#include "shell/kit/dos_services.h"

// Until the export screen is built, the operator is told that exporting is not there yet.
void export_screen() {
  std::snprintf(message_text, sizeof message_text, "Export is not available yet.");
  show_message_text();
}
