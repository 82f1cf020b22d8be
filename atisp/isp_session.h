// The state and behaviour behind the library's exported functions: selected chip
// and link, the connection, the 32 KB image buffer and the last error and result.
// exports.cpp wraps one process-wide session; tests drive sessions directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "atisp/atisp.h"
#include "atisp/dfu_client.h"
#include "atisp/dfu_transport.h"
#include "atisp/hex_file.h"

namespace atisp {

class IspSession {
 public:
  explicit IspSession(std::unique_ptr<DfuTransport> transport);

  // Each returns 1 on success and 0 on failure, as the exported function does.
  int Init();
  int LastError() const { return last_error_; }
  const char* LastResult() const { return last_result_.c_str(); }

  int SelectDevice(int device);
  int SelectCommHardware(int hardware);
  int SelectMemory(int memory);
  int NotSupported();
  int OpenUsbPort();
  int SyncTarget();
  int Cancel();

  int ReadSpecialByte(int which);
  int WriteSpecialByte(int which, int value);

  int EraseDevice();
  int BlankCheckDevice();

  int FillBuffer(const char* value);
  int ParseHexFile(const char* file_name);
  int ReadSingleByteFromBuffer(long address);
  int ReadAddrRange(long start, long end);

  int ProgramDevice();
  int VerifyDevice();
  int EnterAppliMode(int mode, long address);

  DfuTransport& transport() { return *transport_; }

 private:
  int Succeed(std::string result = {});
  int Fail(int error, std::string detail = {});
  // 0 when the session can talk to the chip, else the error number.
  int CheckConnected() const;
  int CheckInitialised() const;

  std::unique_ptr<DfuTransport> transport_;
  DfuClient client_;
  bool initialised_ = false;
  int device_ = -1;
  int hardware_ = -1;
  int last_error_ = ISP_OK;
  std::string last_result_;
  std::array<std::uint8_t, ISP_FLASH_SIZE> buffer_{};
  bool have_range_ = false;  // a parsed file gave the range to program
  std::uint16_t low_ = 0;
  std::uint16_t high_ = 0;
  std::unique_ptr<HexImage> parsed_ = std::make_unique<HexImage>();
};

// Two upper-case hex digits ("0F"); four for addresses ("7FFF").
std::string HexByte(unsigned value);
std::string HexAddress(unsigned value);

}  // namespace atisp
