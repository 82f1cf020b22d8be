// The bootloader's command set, spoken over DFU class requests.
//
// Every command is one DFU_DNLOAD (request type 0x21, request 1, wValue 0,
// wIndex 0) whose payload starts with a command byte, followed by DFU_GETSTATUS
// (0xA1, 3, wLength 6) to learn how it went; reads then fetch their answer with
// DFU_UPLOAD (0xA1, 2, wValue 0). Addresses are big-endian.
//
//   program     01 00 sH sL eH eL, zero-padded to 32 bytes, then (start % 32) zero
//               bytes so the data keeps its alignment within the bootloader's
//               32-byte packets, then the data, then a 16-byte suffix the
//               bootloader ignores (zeros)
//   read flash  03 00 sH sL eH eL, then UPLOAD of e - s + 1 bytes
//   blank check 03 01 sH sL eH eL; status errCHECK_ERASED means not blank, and an
//               UPLOAD of 2 bytes gives the first non-blank address
//   erase       04 00 FF (the whole flash; the bootloader may answer busy for a while)
//   write byte  04 gg ii vv (group, index, value of a configuration byte)
//   start       04 03 00 (reset) or 04 03 01 aH aL (jump), then a zero-length
//               DNLOAD that makes the bootloader act; it leaves the bus at once
//   read byte   05 gg ii, then UPLOAD of 1 byte
//
// While the bootloader answers dfuDNBUSY the status is polled again after the
// poll time it gives. A failing status is cleared with DFU_CLRSTATUS (0x21, 4),
// after fetching the blank check's address, so the next command starts from
// dfuIDLE.
#pragma once

#include <cstdint>
#include <span>

#include "atisp/dfu_transport.h"

namespace atisp {

// Group and index of a configuration byte in the read and write commands.
struct ConfigByteAddress {
  std::uint8_t group = 0;
  std::uint8_t index = 0;
};

class DfuClient {
 public:
  explicit DfuClient(DfuTransport& transport) : transport_(transport) {}

  // Each returns 0 or an ISP_ERR_ number.
  int ReadConfigByte(ConfigByteAddress where, std::uint8_t& value);
  int WriteConfigByte(ConfigByteAddress where, std::uint8_t value);
  int EraseChip();
  // first_non_blank is set when the result is ISP_ERR_BLANK_CHECK.
  int BlankCheck(std::uint16_t start, std::uint16_t end, std::uint16_t& first_non_blank);
  // Writes data at start; the range must lie within one 128-byte page.
  int ProgramPage(std::uint16_t start, std::span<const std::uint8_t> data);
  // Reads out.size() bytes (at most one page) from start.
  int ReadFlash(std::uint16_t start, std::span<std::uint8_t> out);
  int StartApplication(bool jump, std::uint16_t address);
  // A GETSTATUS round trip: does the bootloader still answer?
  int Ping();

  // Bound on waiting for a busy bootloader (an erase takes well under a second).
  static constexpr unsigned kMaxBusyWaitMilliseconds = 20000;
  static constexpr unsigned kMinPollMilliseconds = 1;

 private:
  struct Status {
    std::uint8_t status = 0;
    unsigned poll_ms = 0;
    std::uint8_t state = 0;
  };
  int Download(std::span<const std::uint8_t> payload);
  int Upload(std::span<std::uint8_t> out);
  int GetStatus(Status& status);
  void ClearStatus();
  // Sends a command and waits until the bootloader is done with it. On a failing
  // status returns `failure` (or the address error), leaves the raw status in
  // `status` and, unless told not to, clears it on the bootloader.
  int Command(std::span<const std::uint8_t> payload, int failure, Status& status, bool clear_on_error = true);

  DfuTransport& transport_;
};

}  // namespace atisp
