/*
 * Carries out the library's operations on one chip connection and one image buffer, leaving an
 * error number and a text for the caller to fetch. The expected order is Init, then the device and
 * link choices, then OpenUsbPort; the checks at the start of the methods enforce it. Parsing a HEX
 * file lays its bytes over the buffer and sets the range that ProgramDevice and VerifyDevice then
 * walk, one flash page at a time. DfuClient does the talking to the bootloader.
 */
#include "atisp/isp_session.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace atisp {
namespace {

// Where the bootloader keeps a byte, and whether WriteSpecialByte may send a write for it.
struct SpecialByte {
  ConfigByteAddress address;
  bool writable;
};

// Indexed by the ISP_BYTE_ numbers.
constexpr std::array<SpecialByte, 12> kSpecialBytes{{
    {{0x00, 0x00}, false},  // bootloader version
    {{0x00, 0x01}, false},  // boot ID1
    {{0x00, 0x02}, false},  // boot ID2
    {{0x01, 0x00}, true},   // BSB
    {{0x01, 0x05}, true},   // SSB
    {{0x01, 0x06}, true},   // EB
    {{0x01, 0x01}, true},   // SBV
    {{0x02, 0x00}, false},  // HSB
    {{0x01, 0x30}, false},  // manufacturer
    {{0x01, 0x31}, false},  // device ID1
    {{0x01, 0x60}, false},  // device ID2
    {{0x01, 0x61}, false},  // device ID3
}};

// Accepts one or two hex digits without a prefix: "5" gives 5 and "A5" gives 10 * 16 + 5 = 165. A
// longer text may wrap value, which does no harm because the digit count then rejects it.
std::optional<std::uint8_t> parse_fill(const char* text) {
  if (!text) return std::nullopt;
  unsigned value = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p, ++digits) {
    const char c = *p;
    unsigned d = 0;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else return std::nullopt;
    value = value * 16 + d;
  }
  if (digits < 1 || digits > 2) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// The mask keeps the text to two digits, so 0x1FF gives "FF".
std::string HexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string HexAddress(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

// client_ keeps a reference to the object behind transport_, so transport_ must be declared before
// client_, must not be null and must not be replaced during the session's life.
IspSession::IspSession(std::unique_ptr<DfuTransport> transport)
    : transport_(std::move(transport)), client_(*transport_) {
  // 0xFF is what erased flash reads as, so bytes no file sets look blank.
  buffer_.fill(0xFF);
}

// Without an argument this empties the last result, so text from an earlier call does not linger.
int IspSession::Succeed(std::string result) {
  last_error_ = ISP_OK;
  last_result_ = std::move(result);
  return 1;
}

int IspSession::Fail(int error, std::string detail) {
  last_error_ = error;
  last_result_ = std::move(detail);
  return 0;
}

int IspSession::CheckInitialised() const { return initialised_ ? 0 : ISP_ERR_NOT_INITIALISED; }

int IspSession::CheckConnected() const {
  if (!initialised_) return ISP_ERR_NOT_INITIALISED;
  if (!transport_->IsOpen()) return ISP_ERR_NOT_OPEN;
  return 0;
}

// May be called again at any time: it drops the connection, both selections and the range. The old
// parsed image stays in memory, but nothing uses it once have_range_ is false.
int IspSession::Init() {
  transport_->Close();
  initialised_ = true;
  device_ = -1;
  hardware_ = -1;
  buffer_.fill(0xFF);
  have_range_ = false;
  return Succeed();
}

int IspSession::SelectDevice(int device) {
  if (const int e = CheckInitialised()) return Fail(e);
  if (device != ISP_DEVICE_AT89C5131) return Fail(ISP_ERR_UNKNOWN_DEVICE, std::to_string(device));
  device_ = device;
  return Succeed();
}

// A refused choice leaves the earlier one in place.
int IspSession::SelectCommHardware(int hardware) {
  if (const int e = CheckInitialised()) return Fail(e);
  if (hardware == ISP_HARDWARE_RS232 || hardware == ISP_HARDWARE_CAN) return Fail(ISP_ERR_NOT_SUPPORTED, "USB only");
  if (hardware != ISP_HARDWARE_USB) return Fail(ISP_ERR_UNKNOWN_HARDWARE, std::to_string(hardware));
  hardware_ = hardware;
  return Succeed();
}

// Nothing is stored, because flash is the only choice accepted.
int IspSession::SelectMemory(int memory) {
  if (const int e = CheckInitialised()) return Fail(e);
  if (memory != ISP_MEMORY_FLASH) return Fail(ISP_ERR_NOT_SUPPORTED, "flash only");
  return Succeed();
}

int IspSession::NotSupported() { return Fail(ISP_ERR_NOT_SUPPORTED); }

int IspSession::OpenUsbPort() {
  if (const int e = CheckInitialised()) return Fail(e);
  if (device_ < 0) return Fail(ISP_ERR_DEVICE_NOT_SELECTED);
  if (hardware_ != ISP_HARDWARE_USB) return Fail(ISP_ERR_HARDWARE_NOT_SELECTED);
  std::string detail;
  // Open fills detail on success too, and that text becomes the result of this call.
  if (const int e = transport_->Open(detail)) return Fail(e, detail);
  // A bootloader left in an error state by an earlier session is cleared here.
  if (const int e = client_.Ping()) {
    transport_->Close();
    return Fail(e);
  }
  return Succeed(detail);
}

int IspSession::SyncTarget() {
  if (const int e = CheckConnected()) return Fail(e);
  if (const int e = client_.Ping()) return Fail(e);
  return Succeed();
}

// Needs no earlier Init. The selections, buffer and range survive, so OpenUsbPort can follow
// directly.
int IspSession::Cancel() {
  transport_->Close();
  return Succeed();
}

int IspSession::ReadSpecialByte(int which) {
  if (const int e = CheckConnected()) return Fail(e);
  if (which < 0 || which >= static_cast<int>(kSpecialBytes.size())) return Fail(ISP_ERR_BAD_ARGUMENT, std::to_string(which));
  std::uint8_t value = 0;
  if (const int e = client_.ReadConfigByte(kSpecialBytes[static_cast<std::size_t>(which)].address, value)) return Fail(e);
  return Succeed(HexByte(value));
}

int IspSession::WriteSpecialByte(int which, int value) {
  if (const int e = CheckConnected()) return Fail(e);
  if (which < 0 || which >= static_cast<int>(kSpecialBytes.size()) || value < 0 || value > 0xFF)
    return Fail(ISP_ERR_BAD_ARGUMENT);
  const SpecialByte& b = kSpecialBytes[static_cast<std::size_t>(which)];
  // Refused here, before anything is sent to the chip.
  if (!b.writable) return Fail(ISP_ERR_NOT_SUPPORTED, "read-only byte");
  if (const int e = client_.WriteConfigByte(b.address, static_cast<std::uint8_t>(value))) return Fail(e);
  return Succeed();
}

// Only the chip is erased; the buffer and its range remain ready for ProgramDevice.
int IspSession::EraseDevice() {
  if (const int e = CheckConnected()) return Fail(e);
  if (const int e = client_.EraseChip()) return Fail(e);
  return Succeed();
}

int IspSession::BlankCheckDevice() {
  if (const int e = CheckConnected()) return Fail(e);
  std::uint16_t address = 0;
  const int e = client_.BlankCheck(0, ISP_FLASH_SIZE - 1, address);
  // Only this failure has an address to report, that of the first byte that is not blank.
  if (e == ISP_ERR_BLANK_CHECK) return Fail(e, HexAddress(address));
  if (e) return Fail(e);
  return Succeed();
}

int IspSession::FillBuffer(const char* value) {
  if (const int e = CheckInitialised()) return Fail(e);
  const auto fill = parse_fill(value);
  // The null case is replaced by an empty text because a std::string cannot be built from a null
  // pointer.
  if (!fill) return Fail(ISP_ERR_BAD_ARGUMENT, value ? value : "");
  // Overwrites file data as well but leaves the range alone. To fill only the gaps of a file, call
  // this before ParseHexFile; called after it, the file's whole range holds the fill value.
  buffer_.fill(*fill);
  return Succeed();
}

int IspSession::ParseHexFile(const char* file_name) {
  if (const int e = CheckInitialised()) return Fail(e);
  HexError error;
  // A failed parse returns before the buffer and range are touched, so an earlier file can still
  // be programmed.
  if (atisp::ParseHexFile(file_name, *parsed_, error)) return Fail(error.code, error.detail);
  // Only bytes the file sets are copied, and the rest keep their fill or earlier contents.
  for (std::size_t a = 0; a < buffer_.size(); ++a)
    if (parsed_->present.test(a)) buffer_[a] = parsed_->bytes[a];
  // The range is replaced, not merged: after a second file, only that file's range is programmed.
  // A file without data leaves no range at all.
  have_range_ = parsed_->has_data;
  low_ = parsed_->low;
  high_ = parsed_->high;
  return have_range_ ? Succeed(HexAddress(low_) + "-" + HexAddress(high_)) : Succeed();
}

int IspSession::ReadSingleByteFromBuffer(long address) {
  if (const int e = CheckInitialised()) return Fail(e);
  if (address < 0 || address >= ISP_FLASH_SIZE) return Fail(ISP_ERR_BAD_ARGUMENT);
  return Succeed(HexByte(buffer_[static_cast<std::size_t>(address)]));
}

// Copies flash into the buffer without changing the range to program. If a page fails, those
// before it have already replaced the buffer's contents.
int IspSession::ReadAddrRange(long start, long end) {
  if (const int e = CheckConnected()) return Fail(e);
  if (start < 0 || end < start || end >= ISP_FLASH_SIZE) return Fail(ISP_ERR_BAD_ARGUMENT);
  for (long a = start; a <= end;) {
    // Cuts the range at page boundaries, since ReadFlash takes at most one page. With 128-byte
    // pages, 112 to 272 is read as 112-127, 128-255 and 256-272.
    const long page_end = std::min(end, (a / ISP_PAGE_SIZE + 1) * ISP_PAGE_SIZE - 1);
    std::span<std::uint8_t> chunk(buffer_.data() + a, static_cast<std::size_t>(page_end - a + 1));
    if (const int e = client_.ReadFlash(static_cast<std::uint16_t>(a), chunk)) return Fail(e, HexAddress(static_cast<unsigned>(a)));
    a = page_end + 1;
  }
  return Succeed();
}

// Sends everything from low_ to high_, including gaps the file left, with whatever the buffer
// holds there. It does not erase first.
int IspSession::ProgramDevice() {
  if (const int e = CheckConnected()) return Fail(e);
  if (!have_range_) return Fail(ISP_ERR_NOTHING_TO_PROGRAM);
  for (unsigned a = low_; a <= high_;) {
    const unsigned page_end = std::min<unsigned>(high_, (a / ISP_PAGE_SIZE + 1) * ISP_PAGE_SIZE - 1);
    std::span<const std::uint8_t> chunk(buffer_.data() + a, page_end - a + 1);
    // The address reported is the start of the failed chunk; the chunks before it are already
    // written.
    if (const int e = client_.ProgramPage(static_cast<std::uint16_t>(a), chunk)) return Fail(e, HexAddress(a));
    a = page_end + 1;
  }
  return Succeed(HexAddress(low_) + "-" + HexAddress(high_));
}

// Compares with the buffer as it is now, so a FillBuffer or ReadAddrRange since programming
// changes what the chip is held against.
int IspSession::VerifyDevice() {
  if (const int e = CheckConnected()) return Fail(e);
  if (!have_range_) return Fail(ISP_ERR_NOTHING_TO_PROGRAM);
  std::array<std::uint8_t, ISP_PAGE_SIZE> read{};
  for (unsigned a = low_; a <= high_;) {
    const unsigned page_end = std::min<unsigned>(high_, (a / ISP_PAGE_SIZE + 1) * ISP_PAGE_SIZE - 1);
    const std::size_t n = page_end - a + 1;
    if (const int e = client_.ReadFlash(static_cast<std::uint16_t>(a), std::span(read.data(), n))) return Fail(e, HexAddress(a));
    // Stops at the first difference and reports that byte's exact address, unlike a failed read,
    // which gives the start of the chunk.
    for (std::size_t i = 0; i < n; ++i)
      if (read[i] != buffer_[a + i]) return Fail(ISP_ERR_VERIFY, HexAddress(static_cast<unsigned>(a + i)));
    a = page_end + 1;
  }
  return Succeed();
}

int IspSession::EnterAppliMode(int mode, long address) {
  if (const int e = CheckConnected()) return Fail(e);
  if (mode != ISP_START_RESET && mode != ISP_START_JUMP) return Fail(ISP_ERR_BAD_ARGUMENT);
  // The address counts only for a jump; a reset ignores it and passes 0.
  if (mode == ISP_START_JUMP && (address < 0 || address >= ISP_FLASH_SIZE)) return Fail(ISP_ERR_BAD_ARGUMENT);
  const int e = client_.StartApplication(mode == ISP_START_JUMP, static_cast<std::uint16_t>(mode == ISP_START_JUMP ? address : 0));
  // On failure the connection stays open, so the caller can try again.
  if (e) return Fail(e);
  // The bootloader has left the bus.
  transport_->Close();
  return Succeed();
}

}  // namespace atisp
