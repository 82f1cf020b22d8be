// A simulated Doppler board: the AT89C5131 with its DFU bootloader, answering the
// same control requests the real one does, with flash held in memory.
//
// The board runs its application until it has received the serial boot request
// (0x3D) the configured number of times; from then on the bootloader is on USB.
// Faults can be injected: no board at all, a flash byte that will not erase
// (blank check fails there), a byte that reads back wrong (verify fails there),
// and a command the bootloader refuses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atisp/atisp.h"
#include "atisp/dfu_transport.h"

namespace atisp {

struct SimChipConfig {
  bool present = true;
  int boot_after_requests = 0;  // requests needed before the bootloader answers; -1: never
  std::optional<std::uint16_t> blank_check_fails_at;
  std::optional<std::uint16_t> verify_mismatch_at;
  // A command answered with an error status: "erase", "blank_check", "program",
  // "read", "read_config", "write_config" or "start"; empty for none.
  std::string fail_command;
  std::uint8_t bootloader_version = 0x12;
  std::uint8_t security_byte = 0xFF;
  unsigned delay_ms = 0;  // slows each command down, for watching a demo
};

// Reads chip.ini ([chip] section, keys as in SimChipConfig). A missing file gives
// the defaults. Returns 0, or the line of the first bad entry (-1: unreadable).
int LoadSimChipConfig(const std::string& path, SimChipConfig& config);

class SimChip {
 public:
  explicit SimChip(SimChipConfig config);

  // A byte on the board's serial line.
  void ReceiveSerial(std::uint8_t byte);
  int boot_requests() const { return boot_requests_; }
  // Whether the bootloader is on USB now.
  bool InBootloader() const;

  // One control request, as the device answers it: bytes transferred, or -1 for
  // a stalled request. `flash_changed` tells the caller to save the flash.
  int Control(const ControlSetup& setup, std::span<std::uint8_t> data, bool& flash_changed);

  std::array<std::uint8_t, ISP_FLASH_SIZE>& flash() { return flash_; }
  const SimChipConfig& config() const { return config_; }
  bool application_started() const { return application_started_; }
  std::uint8_t security_byte() const { return ssb_; }
  // What the board did, one line per event ("open", "erase", "program 0000-007F").
  std::vector<std::string> TakeEvents();

 private:
  int Download(std::span<const std::uint8_t> payload, bool& flash_changed);
  void SetError(std::uint8_t status);
  void Note(std::string event) { events_.push_back(std::move(event)); }
  bool Fails(const char* command) const { return config_.fail_command == command; }

  SimChipConfig config_;
  std::array<std::uint8_t, ISP_FLASH_SIZE> flash_{};
  int boot_requests_ = 0;
  std::uint8_t status_ = kStatusOk;
  std::uint8_t state_ = kStateDfuIdle;
  int busy_polls_ = 0;              // GETSTATUS answers of "busy" still to give
  std::vector<std::uint8_t> upload_;  // answer waiting for DFU_UPLOAD
  std::uint8_t ssb_ = 0xFF;
  std::uint8_t bsb_ = 0x00;
  std::uint8_t sbv_ = 0xF0;
  std::uint8_t eb_ = 0xFF;
  std::uint8_t hsb_ = 0x7B;
  bool start_pending_ = false;
  bool application_started_ = false;
  std::vector<std::string> events_;
};

}  // namespace atisp
