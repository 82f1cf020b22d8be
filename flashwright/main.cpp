// Flashwright: reprograms the Doppler board's microcontroller from an Intel HEX
// file named by the whole command line.
#include <wx/app.h>
#include <wx/init.h>

#include "flashwright/command_line.h"
#include "flashwright/firmware_update_app.h"

wxIMPLEMENT_APP_NO_MAIN(CFirmwareUpdateApp);

int main(int argc, char** argv) {
  SetCommandLine(JoinCommandLine(argc, argv));
  // The toolkit gets no arguments: every word of the command line is the file
  // name's, none is an option.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  wxEntry(toolkit_argc, toolkit_argv);
  return FirmwareUpdateExitCode();
}
