// The programmer's application: shows the dialog, then gives the worker a little
// time to end before the process does.
#pragma once

#include <wx/app.h>

class CFirmwareUpdateApp : public wxApp {
 public:
  bool OnInit() override { return InitInstance(); }
  bool InitInstance();
};

// The whole command line, captured before the toolkit sees the arguments.
void SetCommandLine(std::string line);
// 0 when the sequence completed, 1 otherwise (also when it was still running).
int FirmwareUpdateExitCode();

constexpr unsigned kWorkerExitWaitMs = 3000;
