// Test helpers for the programmer: a scratch instrument root, a pseudo-terminal
// standing in for COM2, a virtual clock, and a view that records what the
// dialog would show.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "flashwright/clock.h"
#include "flashwright/programming_thread.h"
#include "tests/atisp/test_hex.h"

namespace fwtest {

// Every variable the programmer or the simulated chip reads, cleared.
inline void ClearEnvironment() {
  for (const char* name : {"Q7_ROOT", "XDG_DATA_HOME", "FLASHWRIGHT_ATISP", "FLASHWRIGHT_COM1", "FLASHWRIGHT_COM2",
                           "ATISP_SIM_DIR", "ATISP_SIM_SERIAL_FD", "FW_SCRIPT_CALLS", "FW_SCRIPT_FAIL", "FW_SCRIPT_OK",
                           "FW_SCRIPT_ERROR", "FW_SCRIPT_RESULT", "FW_SCRIPT_RESULT_TEXT"})
    ::unsetenv(name);
}

class TempRoot {
 public:
  TempRoot() {
    ClearEnvironment();
    char templ[] = "/tmp/flashwright-root-XXXXXX";
    path_ = ::mkdtemp(templ);
    std::filesystem::create_directories(path_ + "/c/programs");
    ::setenv("Q7_ROOT", path_.c_str(), 1);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = file(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& relative) const { return testhex::ReadFile(file(relative)); }
  void Install(const std::string& library, const std::string& relative = "c/programs/atisp.dll") const {
    std::filesystem::create_directories(std::filesystem::path(file(relative)).parent_path());
    std::filesystem::copy_file(library, file(relative), std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::string path_;
};

// COM2 for a test: the programmer opens the terminal side by name; the test or
// the simulated chip reads the board side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (::openpty(&board_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(terminal_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal_, TCSANOW, &raw);
    ::fcntl(board_, F_SETFL, ::fcntl(board_, F_GETFL) | O_NONBLOCK);
    name_ = ::ttyname(terminal_);
  }
  ~PseudoTerminal() {
    if (board_ >= 0) ::close(board_);
    if (terminal_ >= 0) ::close(terminal_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& name() const { return name_; }
  int board_fd() const { return board_; }
  int terminal_fd() const { return terminal_; }
  // What the programmer has written so far.
  std::vector<std::uint8_t> Drain() const {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[64];
    ssize_t n = 0;
    while ((n = ::read(board_, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }

 private:
  int board_ = -1;
  int terminal_ = -1;
  std::string name_;
};

// Sleeps advance a counter instead of time. `before_sleep` runs at the start of
// every sleep, at the time the sleep begins.
class VirtualClock {
 public:
  VirtualClock() {
    SetSleepFunction([this](unsigned ms) {
      if (before_sleep) before_sleep();
      std::lock_guard guard(lock_);
      sleeps.push_back(ms);
      now_ms += ms;
    });
  }
  ~VirtualClock() { SetSleepFunction({}); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  unsigned long now() {
    std::lock_guard guard(lock_);
    return now_ms;
  }

  std::function<void()> before_sleep;
  std::vector<unsigned> sleeps;
  unsigned long now_ms = 0;

 private:
  std::mutex lock_;
};

inline constexpr const char* kOkEnabled = "<OK enabled>";

// Records what the dialog would show, in order, with the virtual time of each.
class RecordingView : public ProgressView {
 public:
  explicit RecordingView(VirtualClock* clock = nullptr) : clock_(clock) { SetProgressView(this); }
  ~RecordingView() override { SetProgressView(nullptr); }
  RecordingView(const RecordingView&) = delete;
  RecordingView& operator=(const RecordingView&) = delete;

  void AppendLine(const std::string& text) override { Add(text); }
  void EnableOk() override { Add(kOkEnabled); }

  std::vector<std::string> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<unsigned long> times() {
    std::lock_guard guard(lock_);
    return times_;
  }
  // The list lines only.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e != kOkEnabled) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    events_.clear();
    times_.clear();
  }

 private:
  void Add(const std::string& e) {
    const unsigned long t = clock_ ? clock_->now() : 0;
    std::lock_guard guard(lock_);
    events_.push_back(e);
    times_.push_back(t);
  }
  VirtualClock* clock_;
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<unsigned long> times_;
};

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    out.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return out;
}

// The lines of a run that succeeds with the simulated chip's defaults.
inline const std::vector<std::string> kSuccessLines = {
    "Beginning ISP Programming Routine.....",
    "Initializing......PASS",
    "Device selection......PASS",
    "Hardware selection......PASS",
    "Opening USB port......PASS",
    "Reading the bootloader version: 1.1.2......PASS",
    "Reading the security byte: ff......PASS",
    "Erasing FLASH......PASS",
    "Blank checking FLASH memory......PASS",
    "Filling buffer with 00......PASS",
    "Parsing HEX file......PASS",
    "Programming FLASH......PASS",
    "Verifying FLASH......PASS",
    "Writing the security byte: ff......PASS",
    "Switching to appli mode......PASS",
    "DEVICE REPROGRAMMING COMPLETED SUCCESSFULLY......PASS",
};

}  // namespace fwtest
