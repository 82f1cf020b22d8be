// The sender's log as the sending list reads it: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/dicom/dicom_send.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const std::string line = last_log_line(log);
  if (line.size() > size || line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (!line.empty() && log.find(line) == std::string_view::npos) __builtin_trap();
  return 0;
}
