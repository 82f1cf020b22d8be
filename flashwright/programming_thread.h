// The worker side of the programmer: the firmware file name, the worker thread
// that runs the programming sequence, and the two things it tells the dialog
// (a new progress line, OK may be pressed). The dialog registers itself as the
// view and receives both on the worker's thread; it must hand them on to its own
// thread and never touch its controls from there.
#pragma once

#include <optional>
#include <string>

// The firmware file name: the whole command line. Process-wide, set before the
// worker starts.
const std::string& FirmwareFileName();
void SetFirmwareFileName(std::string name);

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void AppendLine(const std::string& text) = 0;
  virtual void EnableOk() = 0;
};

// The view lines go to; nullptr drops them (the dialog has closed). Setting it
// waits for a report in progress, so a view may be destroyed right after.
void SetProgressView(ProgressView* view);

void AppendProgressLine(const std::string& text);
void EnableOkButton();

// The worker's body: the file name line, a second's pause, the sequence, OK on,
// and the support line when the sequence failed. Returns the sequence's result.
int ProgrammingThreadProc();

// Starts the worker thread once.
void StartProgrammingThread();
bool ProgrammingThreadRunning();
// Waits up to `milliseconds` for the worker; true when it has ended (or never started).
bool WaitForProgrammingThread(unsigned milliseconds);
// The worker's result once it has ended.
std::optional<int> ProgrammingResult();
