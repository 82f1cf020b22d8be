// The link to a DFU bootloader: control transfers on endpoint 0 of interface 0.
// Back-ends: libusb (the real board) and the simulated chip; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace atisp {

// USB ID of the AT89C5131's bootloader.
inline constexpr std::uint16_t kBootloaderVendorId = 0x03EB;
inline constexpr std::uint16_t kBootloaderProductId = 0x2FFD;

// DFU class requests and their request types (class, interface recipient).
inline constexpr std::uint8_t kRequestTypeOut = 0x21;  // host to device
inline constexpr std::uint8_t kRequestTypeIn = 0xA1;   // device to host
enum DfuRequest : std::uint8_t {
  kDfuDetach = 0,
  kDfuDnload = 1,
  kDfuUpload = 2,
  kDfuGetStatus = 3,
  kDfuClrStatus = 4,
  kDfuGetState = 5,
  kDfuAbort = 6,
};

// bStatus of a GETSTATUS answer.
enum DfuStatus : std::uint8_t {
  kStatusOk = 0x00,
  kStatusErrTarget = 0x01,
  kStatusErrFile = 0x02,
  kStatusErrWrite = 0x03,
  kStatusErrErase = 0x04,
  kStatusErrCheckErased = 0x05,
  kStatusErrProg = 0x06,
  kStatusErrVerify = 0x07,
  kStatusErrAddress = 0x08,
  kStatusErrNotDone = 0x09,
  kStatusErrFirmware = 0x0A,
  kStatusErrVendor = 0x0B,
  kStatusErrUsbReset = 0x0C,
  kStatusErrPowerOnReset = 0x0D,
  kStatusErrUnknown = 0x0E,
  kStatusErrStalledPacket = 0x0F,
};

// bState of a GETSTATUS answer.
enum DfuState : std::uint8_t {
  kStateAppIdle = 0,
  kStateAppDetach = 1,
  kStateDfuIdle = 2,
  kStateDnloadSync = 3,
  kStateDnBusy = 4,
  kStateDnloadIdle = 5,
  kStateManifestSync = 6,
  kStateManifest = 7,
  kStateManifestWaitReset = 8,
  kStateUploadIdle = 9,
  kStateDfuError = 10,
};

inline constexpr std::uint16_t kDfuInterface = 0;
inline constexpr std::size_t kStatusLength = 6;

struct ControlSetup {
  std::uint8_t request_type = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

class DfuTransport {
 public:
  virtual ~DfuTransport() = default;
  // Looks for the bootloader afresh and opens it, closing any earlier connection.
  // Returns 0 or an ISP_ERR_ number; `detail` gets a text for the last result.
  virtual int Open(std::string& detail) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // One control transfer; `data` is sent (OUT) or filled (IN) and its size is
  // wLength. Returns the bytes transferred, or -1 when the transfer failed.
  virtual int Control(const ControlSetup& setup, std::span<std::uint8_t> data) = 0;
  // Waits the poll time the bootloader asked for.
  virtual void Sleep(unsigned milliseconds) = 0;
};

}  // namespace atisp
