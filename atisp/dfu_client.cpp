/*
 * Carries out the chip operations as USB DFU control transfers. An operation builds a short
 * command and gives it to Command(), which downloads it, polls the status until the bootloader is
 * no longer busy and turns the outcome into an ISP_ERR number, 0 for success. Operations that
 * return data then fetch it with Upload(), so the two must follow each other directly. Error
 * states are cleared along the way, so that one failed command does not block the next.
 */
#include "atisp/dfu_client.h"

#include <algorithm>
#include <array>
#include <vector>

#include "atisp/atisp.h"

namespace atisp {
namespace {

constexpr std::uint8_t kCmdProgram = 0x01;
constexpr std::uint8_t kCmdDisplay = 0x03;
constexpr std::uint8_t kCmdWrite = 0x04;
constexpr std::uint8_t kCmdRead = 0x05;

// A program download is header, padding, data and suffix. Padding and data together stay within
// 128 bytes because a call keeps to one page, so the largest is 32 + 128 + 16 = 176 bytes.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kPacketSize = 32;
constexpr std::size_t kSuffixSize = 16;

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

int DfuClient::Download(std::span<const std::uint8_t> payload) {
  const ControlSetup setup{kRequestTypeOut, kDfuDnload, 0, kDfuInterface,
                           static_cast<std::uint16_t>(payload.size())};
  // The transport takes a mutable span for both directions; OUT data is only read.
  std::vector<std::uint8_t> copy(payload.begin(), payload.end());
  const int n = transport_.Control(setup, copy);
  // A short transfer counts as failed, like a negative result.
  return n == static_cast<int>(payload.size()) ? 0 : ISP_ERR_TRANSFER;
}

int DfuClient::Upload(std::span<std::uint8_t> out) {
  const ControlSetup setup{kRequestTypeIn, kDfuUpload, 0, kDfuInterface,
                           static_cast<std::uint16_t>(out.size())};
  const int n = transport_.Control(setup, out);
  return n == static_cast<int>(out.size()) ? 0 : ISP_ERR_TRANSFER;
}

int DfuClient::GetStatus(Status& status) {
  std::array<std::uint8_t, kStatusLength> raw{};
  const ControlSetup setup{kRequestTypeIn, kDfuGetStatus, 0, kDfuInterface,
                           static_cast<std::uint16_t>(raw.size())};
  if (transport_.Control(setup, raw) != static_cast<int>(raw.size())) return ISP_ERR_TRANSFER;
  status.status = raw[0];
  // The poll time is 24 bits, low byte first: 0x10, 0x01, 0x00 gives 272 ms.
  status.poll_ms = raw[1] | (raw[2] << 8) | (raw[3] << 16);
  status.state = raw[4];
  return 0;
}

// The result is ignored, as the callers have already settled what they return.
void DfuClient::ClearStatus() {
  const ControlSetup setup{kRequestTypeOut, kDfuClrStatus, 0, kDfuInterface, 0};
  transport_.Control(setup, {});
}

int DfuClient::Command(std::span<const std::uint8_t> payload, int failure, Status& status, bool clear_on_error) {
  if (!transport_.IsOpen()) return ISP_ERR_NOT_OPEN;
  if (const int e = Download(payload)) return e;
  unsigned waited_ms = 0;
  for (;;) {
    if (const int e = GetStatus(status)) return e;
    // A "not done" status counts as busy and not as an error, so a slow operation is waited for.
    const bool busy = status.state == kStateDnBusy || status.status == kStatusErrNotDone;
    if (!busy) break;
    // The minimum keeps a poll time of 0 from looping without a pause and without ever reaching
    // the limit.
    const unsigned wait = std::max(status.poll_ms, kMinPollMilliseconds);
    // Tested before sleeping, so the sleeps together never exceed the limit; the time spent in
    // transfers is not counted.
    if (waited_ms + wait > kMaxBusyWaitMilliseconds) return ISP_ERR_BUSY_TIMEOUT;
    transport_.Sleep(wait);
    waited_ms += wait;
  }
  if (status.status == kStatusOk) return 0;
  if (clear_on_error) ClearStatus();
  if (status.status == kStatusErrAddress || status.status == kStatusErrTarget) return ISP_ERR_ADDRESS;
  return failure;
}

// The command only selects the byte, and the upload fetches it. On failure value is left as it
// was.
int DfuClient::ReadConfigByte(ConfigByteAddress where, std::uint8_t& value) {
  const std::array<std::uint8_t, 3> cmd{kCmdRead, where.group, where.index};
  Status status;
  if (const int e = Command(cmd, ISP_ERR_READ, status)) return e;
  std::array<std::uint8_t, 1> answer{};
  if (const int e = Upload(answer)) return e;
  value = answer[0];
  return 0;
}

int DfuClient::WriteConfigByte(ConfigByteAddress where, std::uint8_t value) {
  const std::array<std::uint8_t, 4> cmd{kCmdWrite, where.group, where.index, value};
  Status status;
  return Command(cmd, ISP_ERR_WRITE_SPECIAL, status);
}

int DfuClient::EraseChip() {
  const std::array<std::uint8_t, 3> cmd{kCmdWrite, 0x00, 0xFF};
  Status status;
  return Command(cmd, ISP_ERR_ERASE, status);
}

int DfuClient::BlankCheck(std::uint16_t start, std::uint16_t end, std::uint16_t& first_non_blank) {
  const std::array<std::uint8_t, 6> cmd{kCmdDisplay, 0x01, hi(start), lo(start), hi(end), lo(end)};
  Status status;
  // The failing address is uploaded before the error status is cleared.
  const int e = Command(cmd, ISP_ERR_DEVICE_STATUS, status, false);
  if (e == 0) return 0;
  // In these cases there is no final status to judge, so nothing is uploaded or cleared.
  if (e == ISP_ERR_TRANSFER || e == ISP_ERR_BUSY_TIMEOUT || e == ISP_ERR_NOT_OPEN) return e;
  // Command() was told not to clear the error, so each way out from here on does it.
  if (status.status != kStatusErrCheckErased) {
    ClearStatus();
    return e;
  }
  std::array<std::uint8_t, 2> where{};
  // The result is kept until the status is cleared, so a failed upload does not leave the error
  // standing.
  const int u = Upload(where);
  ClearStatus();
  if (u) return u;
  first_non_blank = static_cast<std::uint16_t>((where[0] << 8) | where[1]);
  return ISP_ERR_BLANK_CHECK;
}

int DfuClient::ProgramPage(std::uint16_t start, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > ISP_PAGE_SIZE) return ISP_ERR_BAD_ARGUMENT;
  // The end address is inclusive and must lie in the start's page: 16 bytes at 0x0070 end at
  // 0x007F and pass, while 17 end at 0x0080 and are refused.
  const unsigned end = start + data.size() - 1;
  if (end >= ISP_FLASH_SIZE || start / ISP_PAGE_SIZE != end / ISP_PAGE_SIZE) return ISP_ERR_BAD_ARGUMENT;
  // Keeps each byte at the same place in its 32-byte packet as in flash: start 0x0025 gives 5
  // bytes of padding, so the data begins at offset 37 of the payload.
  const std::size_t pad = start % kPacketSize;
  std::vector<std::uint8_t> payload(kHeaderSize + pad + data.size() + kSuffixSize, 0);
  payload[0] = kCmdProgram;
  payload[1] = 0x00;  // flash
  payload[2] = hi(start);
  payload[3] = lo(start);
  payload[4] = hi(static_cast<std::uint16_t>(end));
  payload[5] = lo(static_cast<std::uint16_t>(end));
  std::copy(data.begin(), data.end(), payload.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + pad));
  Status status;
  return Command(payload, ISP_ERR_PROGRAM, status);
}

// Unlike ProgramPage(), the range may cross a page boundary; only its length and end are limited.
int DfuClient::ReadFlash(std::uint16_t start, std::span<std::uint8_t> out) {
  if (out.empty() || out.size() > ISP_PAGE_SIZE) return ISP_ERR_BAD_ARGUMENT;
  const unsigned end = start + out.size() - 1;
  if (end >= ISP_FLASH_SIZE) return ISP_ERR_BAD_ARGUMENT;
  const std::array<std::uint8_t, 6> cmd{kCmdDisplay, 0x00, hi(start), lo(start),
                                        hi(static_cast<std::uint16_t>(end)),
                                        lo(static_cast<std::uint16_t>(end))};
  Status status;
  if (const int e = Command(cmd, ISP_ERR_READ, status)) return e;
  // A failed upload is reported as a read error, whereas a failed transfer inside Command() keeps
  // its own number.
  return Upload(out) ? ISP_ERR_READ : 0;
}

// The address is used only for a jump. The first command chooses the kind of start, and the empty
// download sets it off.
int DfuClient::StartApplication(bool jump, std::uint16_t address) {
  Status status;
  int e = 0;
  if (jump) {
    const std::array<std::uint8_t, 5> cmd{kCmdWrite, 0x03, 0x01, hi(address), lo(address)};
    e = Command(cmd, ISP_ERR_START_APPLICATION, status);
  } else {
    const std::array<std::uint8_t, 3> cmd{kCmdWrite, 0x03, 0x00};
    e = Command(cmd, ISP_ERR_START_APPLICATION, status);
  }
  if (e) return e;
  // The bootloader acts on this empty download and drops off the bus, so the
  // transfer may well fail; the start has been accepted either way.
  Download({});
  return 0;
}

int DfuClient::Ping() {
  if (!transport_.IsOpen()) return ISP_ERR_NOT_OPEN;
  Status status;
  if (const int e = GetStatus(status)) return e;
  // A bootloader in the error state has still answered, so this succeeds and leaves it ready for
  // the next command.
  if (status.state == kStateDfuError) ClearStatus();
  return 0;
}

}  // namespace atisp
