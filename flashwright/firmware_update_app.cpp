#include "flashwright/firmware_update_app.h"

#include <cstdio>
#include <cstdlib>

#include "flashwright/firmware_update_dlg.h"
#include "flashwright/programming_thread.h"

namespace {
std::string g_command_line;
}  // namespace

void SetCommandLine(std::string line) { g_command_line = std::move(line); }

int FirmwareUpdateExitCode() {
  const auto result = ProgrammingResult();
  return result && *result == 0 ? 0 : 1;
}

bool CFirmwareUpdateApp::InitInstance() {
  // The toolkit draws its own three-dimensional controls; nothing to enable.
  SetFirmwareFileName(g_command_line);
  {
    CFirmwareUpdateDlg dlg;
    SetTopWindow(&dlg);
    dlg.ShowModal();
    SetTopWindow(nullptr);
  }
  if (!WaitForProgrammingThread(kWorkerExitWaitMs)) {
    // The worker is still inside the library; it ends with the process.
    std::fflush(nullptr);
    std::_Exit(FirmwareUpdateExitCode());
  }
  // The application ends with the dialog.
  return false;
}
