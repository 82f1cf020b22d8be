/*
 * Plays the device side of a DFU session against flash held in memory. Serial bytes count towards
 * entry to the bootloader; once it is in, Control checks each request and either answers it at
 * once or passes the payload to Download. Download runs the command immediately but leaves the
 * outcome in the status and state, which the host fetches with GETSTATUS, and leaves any reply
 * bytes for one upload. An error stalls further downloads and uploads until the host clears or
 * aborts. Starting the application takes two downloads, the command and then an empty one, after
 * which every control request is stalled.
 */
#include "atisp/sim/sim_chip.h"

#include <ini.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace atisp {
namespace {

// Masks to 16 bits, so the text is always four digits: 0x3D gives "003D". Callers that want two
// digits drop the first two.
std::string hex4(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%04X", v & 0xFFFFu);
  return t;
}

// Base 0 lets the file use decimal or 0x notation, and a leading 0 means octal, so "010" is 8.
// Trailing characters are refused, and `out` is written only on success.
bool parse_number(const char* text, long min, long max, long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (*end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// Called by inih for each entry. Returning 0 marks the entry as bad, and the parser reports the
// line of the first one, so unknown sections, keys and values are all errors rather than ignored.
int config_entry(void* user, const char* section, const char* name, const char* value) {
  auto& c = *static_cast<SimChipConfig*>(user);
  if (std::strcmp(section, "chip") != 0) return 0;
  const std::string key = name;
  long n = 0;
  if (key == "present") {
    if (std::strcmp(value, "yes") == 0) c.present = true;
    else if (std::strcmp(value, "no") == 0) c.present = false;
    else return 0;
  } else if (key == "boot_after_requests") {
    // Only the word "never" gives -1; a literal -1 is outside the accepted range.
    if (std::strcmp(value, "never") == 0) c.boot_after_requests = -1;
    else if (parse_number(value, 0, 1000, n)) c.boot_after_requests = static_cast<int>(n);
    else return 0;
  } else if (key == "blank_check_fails_at") {
    // The upper bound matters: Download uses this address as an index into the flash array without
    // checking it again.
    if (!parse_number(value, 0, ISP_FLASH_SIZE - 1, n)) return 0;
    c.blank_check_fails_at = static_cast<std::uint16_t>(n);
  } else if (key == "verify_mismatch_at") {
    if (!parse_number(value, 0, ISP_FLASH_SIZE - 1, n)) return 0;
    c.verify_mismatch_at = static_cast<std::uint16_t>(n);
  } else if (key == "fail") {
    // These must stay the same strings that Download passes to Fails. A misspelt name would
    // otherwise be accepted and no command would ever fail.
    static constexpr const char* kCommands[] = {"erase", "blank_check", "program", "read",
                                                "read_config", "write_config", "start"};
    if (std::none_of(std::begin(kCommands), std::end(kCommands), [&](const char* k) { return std::strcmp(k, value) == 0; }))
      return 0;
    c.fail_command = value;
  } else if (key == "bootloader_version") {
    if (!parse_number(value, 0, 255, n)) return 0;
    c.bootloader_version = static_cast<std::uint8_t>(n);
  } else if (key == "security_byte") {
    if (!parse_number(value, 0, 255, n)) return 0;
    c.security_byte = static_cast<std::uint8_t>(n);
  } else if (key == "delay_ms") {
    if (!parse_number(value, 0, 10000, n)) return 0;
    c.delay_ms = static_cast<unsigned>(n);
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

int LoadSimChipConfig(const std::string& path, SimChipConfig& config) {
  // Starts from the defaults, so a key absent from the file never keeps a value the caller had
  // there before.
  config = SimChipConfig{};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  const int result = ini_parse_file(f, config_entry, &config);
  std::fclose(f);
  return result;
}

SimChip::SimChip(SimChipConfig config) : config_(std::move(config)) {
  flash_.fill(0xFF);
  // The security byte gets its own copy because erase and configuration writes change it, while
  // config_ stays as loaded.
  ssb_ = config_.security_byte;
}

void SimChip::ReceiveSerial(std::uint8_t byte) {
  if (byte == 0x3D) {
    ++boot_requests_;
    Note("serial boot request");
  } else {
    Note("serial byte " + hex4(byte).substr(2));
  }
}

// With the default of 0 requests the comparison holds from the start, so the bootloader answers
// without any serial byte. Once the application has started, later boot requests are still counted
// but no longer bring the bootloader back.
bool SimChip::InBootloader() const {
  if (!config_.present || application_started_) return false;
  if (config_.boot_after_requests < 0) return false;
  return boot_requests_ >= config_.boot_after_requests;
}

std::vector<std::string> SimChip::TakeEvents() {
  std::vector<std::string> out;
  // The swap empties the stored list, so each event is handed out once.
  out.swap(events_);
  return out;
}

// The command itself is still accepted; the host learns of the failure from its next GETSTATUS.
// The error state holds until CLRSTATUS or ABORT.
void SimChip::SetError(std::uint8_t status) {
  status_ = status;
  state_ = kStateDfuError;
}

int SimChip::Control(const ControlSetup& setup, std::span<std::uint8_t> data, bool& flash_changed) {
  flash_changed = false;
  if (!InBootloader()) return -1;
  if (setup.index != kDfuInterface || data.size() != setup.length) return -1;
  if (setup.request_type == kRequestTypeOut) {
    switch (setup.request) {
      case kDfuDnload:
        if (state_ == kStateDfuError) return -1;  // the host must clear the error first
        return Download(data, flash_changed);
      case kDfuClrStatus:
      case kDfuAbort:
        status_ = kStatusOk;
        state_ = kStateDfuIdle;
        upload_.clear();
        return 0;
      default:
        return -1;
    }
  }
  if (setup.request_type == kRequestTypeIn) {
    switch (setup.request) {
      case kDfuGetStatus: {
        if (data.size() != kStatusLength) return -1;
        std::fill(data.begin(), data.end(), 0);
        // Each GETSTATUS uses up one busy answer before the real result shows. After an erase,
        // which sets 2, the first two polls say busy and the third gives the stored status and
        // state.
        if (busy_polls_ > 0) {
          --busy_polls_;
          data[0] = kStatusOk;
          data[4] = kStateDnBusy;
        } else {
          data[0] = status_;
          data[4] = state_;
        }
        return static_cast<int>(data.size());
      }
      case kDfuGetState:
        if (data.size() != 1) return -1;
        data[0] = state_;
        return 1;
      case kDfuUpload: {
        // Asking for fewer bytes than wait is allowed and the rest are dropped; asking for more is
        // stalled.
        if (data.size() > upload_.size() || state_ == kStateDfuError) return -1;
        std::copy_n(upload_.begin(), data.size(), data.begin());
        upload_.clear();
        state_ = kStateDfuIdle;
        return static_cast<int>(data.size());
      }
      default:
        return -1;
    }
  }
  return -1;
}

int SimChip::Download(std::span<const std::uint8_t> p, bool& flash_changed) {
  // Returned for failed commands too, since the transfer itself succeeded.
  const int accepted = static_cast<int>(p.size());
  upload_.clear();
  if (p.empty()) {
    // End of a download; after a start command it is the signal to go.
    if (start_pending_) {
      application_started_ = true;
      start_pending_ = false;
      Note("start application");
    }
    state_ = kStateDfuIdle;
    return 0;
  }
  state_ = kStateDnloadIdle;
  // Reads two big-endian addresses, the end inclusive. It does not check the payload's length, so
  // callers must have made sure that four bytes follow `at`.
  auto range = [&](std::size_t at, unsigned& start, unsigned& end) {
    start = static_cast<unsigned>((p[at] << 8) | p[at + 1]);
    end = static_cast<unsigned>((p[at + 2] << 8) | p[at + 3]);
    return start <= end && end < ISP_FLASH_SIZE;
  };
  const std::uint8_t cmd = p[0];
  unsigned start = 0;
  unsigned end = 0;
  if (cmd == 0x01) {  // program
    if (p.size() < 32 || p[1] != 0x00) {
      SetError(kStatusErrFile);
      return accepted;
    }
    if (!range(2, start, end)) {
      SetError(kStatusErrAddress);
      return accepted;
    }
    // The data sits after the 32-byte header at the same offset within a 32-byte block as its
    // flash address, and 16 bytes follow it. For 0x0025 to 0x0044, pad is 5 and count is 32, so
    // the payload must be 85 bytes and the first data byte is p[37].
    const std::size_t pad = start % 32;
    const std::size_t count = end - start + 1;
    if (p.size() != 32 + pad + count + 16) {
      SetError(kStatusErrFile);
      return accepted;
    }
    if (Fails("program")) {
      SetError(kStatusErrWrite);
      return accepted;
    }
    // Flash bits only go from 1 to 0 until the next erase.
    for (std::size_t i = 0; i < count; ++i) flash_[start + i] &= p[32 + pad + i];
    flash_changed = true;
    busy_polls_ = 1;
    Note("program " + hex4(start) + "-" + hex4(end));
    return accepted;
  }
  if (cmd == 0x03 && p.size() == 6 && (p[1] == 0x00 || p[1] == 0x01)) {
    if (!range(2, start, end)) {
      SetError(kStatusErrAddress);
      return accepted;
    }
    if (p[1] == 0x00) {
      if (Fails("read")) {
        SetError(kStatusErrUnknown);
        return accepted;
      }
      upload_.assign(flash_.begin() + start, flash_.begin() + end + 1);
      // Only the reply is altered, so the flash keeps its true value. With a read from 0x0100 and
      // a mismatch at 0x0105, bit 0 of reply byte 5 flips.
      if (config_.verify_mismatch_at && *config_.verify_mismatch_at >= start && *config_.verify_mismatch_at <= end)
        upload_[*config_.verify_mismatch_at - start] ^= 0x01;
      Note("read " + hex4(start) + "-" + hex4(end));
      return accepted;
    }
    Note("blank check " + hex4(start) + "-" + hex4(end));
    if (Fails("blank_check")) {
      SetError(kStatusErrUnknown);
      return accepted;
    }
    // Stops at the first byte that is not blank and offers its address high byte first: 0x1234
    // waits as 0x12, 0x34. SetError is not used here because its error state would refuse the
    // upload that fetches the address.
    for (unsigned a = start; a <= end; ++a) {
      if (flash_[a] != 0xFF) {
        status_ = kStatusErrCheckErased;
        state_ = kStateUploadIdle;  // the address waits for an upload
        upload_ = {static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a & 0xFF)};
        return accepted;
      }
    }
    return accepted;
  }
  if (cmd == 0x04 && p.size() == 3 && p[1] == 0x00 && p[2] == 0xFF) {  // erase
    if (Fails("erase")) {
      SetError(kStatusErrErase);
      return accepted;
    }
    flash_.fill(0xFF);
    if (config_.blank_check_fails_at) flash_[*config_.blank_check_fails_at] = 0x00;  // a cell that will not erase
    // Erasing lifts the security level to 0xFF, whatever level was configured.
    ssb_ = 0xFF;
    flash_changed = true;
    busy_polls_ = 2;
    Note("erase");
    return accepted;
  }
  if (cmd == 0x04 && p.size() == 4 && (p[1] == 0x01 || p[1] == 0x02)) {  // write a configuration byte
    if (Fails("write_config")) {
      SetError(kStatusErrWrite);
      return accepted;
    }
    // Stays null for a selector that names no writable byte, which is then answered with a target
    // error.
    std::uint8_t* target = nullptr;
    if (p[1] == 0x01 && p[2] == 0x00) target = &bsb_;
    if (p[1] == 0x01 && p[2] == 0x01) target = &sbv_;
    if (p[1] == 0x01 && p[2] == 0x05) target = &ssb_;
    if (p[1] == 0x01 && p[2] == 0x06) target = &eb_;
    if (p[1] == 0x02 && p[2] == 0x00) target = &hsb_;
    if (!target) {
      SetError(kStatusErrTarget);
      return accepted;
    }
    // Security only rises until the next erase.
    *target = target == &ssb_ ? static_cast<std::uint8_t>(ssb_ & p[3]) : p[3];
    Note("write config " + hex4(static_cast<unsigned>((p[1] << 8) | p[2])) + " " + hex4(p[3]).substr(2));
    return accepted;
  }
  if (cmd == 0x04 && p[1] == 0x03 && ((p.size() == 3 && p[2] == 0x00) || (p.size() == 5 && p[2] == 0x01))) {
    if (Fails("start")) {
      SetError(kStatusErrUnknown);
      return accepted;
    }
    // This only arms the start. The application runs when the empty download arrives, so the host
    // can still read the status in between.
    start_pending_ = true;
    return accepted;
  }
  if (cmd == 0x05 && p.size() == 3) {  // read a configuration byte
    if (Fails("read_config")) {
      SetError(kStatusErrUnknown);
      return accepted;
    }
    const unsigned which = static_cast<unsigned>((p[1] << 8) | p[2]);
    // An optional tells an unknown selector from a byte whose value is 0x00, such as the boot IDs.
    std::optional<std::uint8_t> value;
    switch (which) {
      case 0x0000: value = config_.bootloader_version; break;
      case 0x0001: value = 0x00; break;  // boot ID1
      case 0x0002: value = 0x00; break;  // boot ID2
      case 0x0100: value = bsb_; break;
      case 0x0101: value = sbv_; break;
      case 0x0105: value = ssb_; break;
      case 0x0106: value = eb_; break;
      case 0x0200: value = hsb_; break;
      case 0x0130: value = 0x58; break;  // manufacturer
      case 0x0131: value = 0xD7; break;  // device IDs
      case 0x0160: value = 0xF7; break;
      case 0x0161: value = 0xDF; break;
      default: break;
    }
    if (!value) {
      SetError(kStatusErrTarget);
      return accepted;
    }
    upload_ = {*value};
    return accepted;
  }
  // Reached by unknown commands and by known ones whose length or selector matched no branch
  // above.
  SetError(kStatusErrUnknown);
  return accepted;
}

}  // namespace atisp
