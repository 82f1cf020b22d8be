// Helpers for the link tests: a pseudo-terminal pair, a scripted device on a COM
// number, and the messages shown while a test runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/serial.h"
#include "kit/input.h"

namespace q7test {

// Both ends of a pseudo-terminal: the test plays the device on `master`; the
// program opens `device`.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      char name[128];
      if (::ptsname_r(master_, name, sizeof name) == 0) device_ = name;
    }
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !device_.empty(); }
  int master() const { return master_; }
  const std::string& device() const { return device_; }

  void write(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until `count` bytes came or `timeout_ms` passed without any.
  std::vector<std::uint8_t> read(std::size_t count, int timeout_ms = 1000) const {
    std::vector<std::uint8_t> out;
    while (out.size() < count) {
      pollfd p {master_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      std::uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int master_ = -1;
  std::string device_;
};

// A device that delivers the bytes it is given and records what it receives.
class ScriptedPeer : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t byte) override { received.push_back(byte); }
  int deliver_byte() override {
    ++deliver_calls;
    if (to_deliver.empty()) return -1;
    const int b = to_deliver.front();
    to_deliver.pop_front();
    return b;
  }
  void queue(const std::vector<std::uint8_t>& bytes) {
    to_deliver.insert(to_deliver.end(), bytes.begin(), bytes.end());
  }

  std::deque<std::uint8_t> to_deliver;
  std::vector<std::uint8_t> received;
  int deliver_calls = 0;
};

// Collects "message_box - <title>: <text>" lines (and other diagnostics) for one
// test. There is no window to answer a message box, so the program is marked as
// stopping: every box then returns at once, after writing its line.
class MessageLog {
 public:
  MessageLog() {
    host::set_debug_sink([this](std::string_view line) { lines_.emplace_back(line); });
    stop_running();
  }
  ~MessageLog() { host::set_debug_sink(nullptr); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.rfind("message_box - ", 0) == 0) out.push_back(l);
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

}  // namespace q7test
