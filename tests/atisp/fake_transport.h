// A DFU link for tests: records every control request with its OUT data and
// answers IN requests from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "atisp/atisp.h"
#include "atisp/dfu_transport.h"

namespace atisp::test {

struct Sent {
  ControlSetup setup;
  std::vector<std::uint8_t> data;  // OUT payload (empty for IN)
};

inline bool operator==(const ControlSetup& a, const ControlSetup& b) {
  return a.request_type == b.request_type && a.request == b.request && a.value == b.value && a.index == b.index &&
         a.length == b.length;
}

class FakeTransport : public DfuTransport {
 public:
  int Open(std::string& detail) override {
    ++opens;
    detail = "fake";
    // A forced error returns before open is set, but the attempt has already been counted.
    if (open_error) return open_error;
    open = true;
    return 0;
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  int Control(const ControlSetup& setup, std::span<std::uint8_t> data) override {
    // Recorded before any failure is decided, so failed requests also appear in sent.
    sent.push_back({setup, {}});
    if (fail_transfers) return -1;
    // OUT requests succeed without using up an answer; the queue serves IN requests alone.
    if (setup.request_type == kRequestTypeOut) {
      sent.back().data.assign(data.begin(), data.end());
      return static_cast<int>(data.size());
    }
    if (answers.empty()) return -1;
    std::vector<std::uint8_t> a = answers.front();
    answers.pop_front();
    // An answer shorter than the request fails, and it has already left the queue. A longer one is
    // cut to the requested size.
    if (a.size() < data.size()) return -1;
    std::copy_n(a.begin(), data.size(), data.begin());
    return static_cast<int>(data.size());
  }
  // Notes the time without waiting, so timeout tests finish at once.
  void Sleep(unsigned ms) override { sleeps.push_back(ms); }

  // Queues a GETSTATUS answer.
  void Status(std::uint8_t status, std::uint8_t state = kStateDfuIdle, unsigned poll_ms = 0) {
    // The poll time takes three bytes, low byte first: 300 is 0x12C and goes out as 2C 01 00. With
    // status, state and a last zero byte this makes the six bytes that GetStatus() asks for.
    answers.push_back({status, static_cast<std::uint8_t>(poll_ms & 0xFF), static_cast<std::uint8_t>((poll_ms >> 8) & 0xFF),
                       static_cast<std::uint8_t>(poll_ms >> 16), state, 0});
  }
  void Data(std::vector<std::uint8_t> bytes) { answers.push_back(std::move(bytes)); }

  bool open = false;
  int open_error = 0;
  int opens = 0;
  bool fail_transfers = false;
  std::vector<Sent> sent;
  std::deque<std::vector<std::uint8_t>> answers;
  std::vector<unsigned> sleeps;
};

// The requests the DFU client sends, for writing expectations.
inline ControlSetup Dnload(std::uint16_t length) { return {kRequestTypeOut, kDfuDnload, 0, 0, length}; }
inline ControlSetup Upload(std::uint16_t length) { return {kRequestTypeIn, kDfuUpload, 0, 0, length}; }
inline ControlSetup GetStatus() { return {kRequestTypeIn, kDfuGetStatus, 0, 0, 6}; }
inline ControlSetup ClrStatus() { return {kRequestTypeOut, kDfuClrStatus, 0, 0, 0}; }

}  // namespace atisp::test
