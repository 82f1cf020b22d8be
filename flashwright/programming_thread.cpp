/*
 * Runs the programming sequence on one worker thread, passes its progress to a view and keeps its
 * result for whoever waits. Two locks split the shared state: g_view_lock covers the view pointer,
 * g_done_lock the finished flag and the result. The file name has no lock, so it must be set
 * before the worker starts.
 */
#include "flashwright/programming_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "flashwright/clock.h"
#include "flashwright/isp_programming.h"

namespace {

std::string g_file_name;

// Held during the calls into the view, and not recursive: a view that calls SetProgressView or
// AppendProgressLine from inside AppendLine deadlocks.
std::mutex g_view_lock;
ProgressView* g_view = nullptr;

std::thread g_worker;
std::mutex g_done_lock;
std::condition_variable g_done_changed;
bool g_done = false;
std::optional<int> g_result;

}  // namespace

const std::string& FirmwareFileName() { return g_file_name; }
void SetFirmwareFileName(std::string name) { g_file_name = std::move(name); }

void SetProgressView(ProgressView* view) {
  std::lock_guard guard(g_view_lock);
  g_view = view;
}

void AppendProgressLine(const std::string& text) {
  std::lock_guard guard(g_view_lock);
  if (g_view) g_view->AppendLine(text);
}

void EnableOkButton() {
  std::lock_guard guard(g_view_lock);
  if (g_view) g_view->EnableOk();
}

int ProgrammingThreadProc() {
  AppendProgressLine("Firmware File Name: " + FirmwareFileName());
  SleepMilliseconds(1000);
  const int result = RunIspProgramming();
  EnableOkButton();
  if (result != 0) AppendProgressLine("Please Contact VELMORA Technical Support");
  return result;
}

void StartProgrammingThread() {
  // A thread that has finished but was not joined is still joinable, so another start is refused
  // until WaitForProgrammingThread has joined it.
  if (g_worker.joinable()) return;
  {
    std::lock_guard guard(g_done_lock);
    g_done = false;
    g_result.reset();
  }
  g_worker = std::thread([] {
    const int result = ProgrammingThreadProc();
    {
      std::lock_guard guard(g_done_lock);
      g_result = result;
      g_done = true;
    }
    g_done_changed.notify_all();
  });
}

bool ProgrammingThreadRunning() {
  std::lock_guard guard(g_done_lock);
  return g_worker.joinable() && !g_done;
}

bool WaitForProgrammingThread(unsigned milliseconds) {
  if (!g_worker.joinable()) return true;
  {
    std::unique_lock lock(g_done_lock);
    // Testing g_done also covers a worker that finished before the wait began, whose notification
    // is already past.
    if (!g_done_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_done; })) return false;
  }
  g_worker.join();
  return true;
}

std::optional<int> ProgrammingResult() {
  std::lock_guard guard(g_done_lock);
  return g_result;
}
