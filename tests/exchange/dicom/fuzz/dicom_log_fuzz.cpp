// The sender's log as the sending list and the log view read it: any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/dicom/dicom_list.h"
#include "exchange/dicom/dicom_send.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const std::string line = last_log_line(log);
  if (line.size() > size || line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (!line.empty() && log.find(line) == std::string_view::npos) __builtin_trap();
  // The log view's rows: 80 columns at most, no line end in them, no more rows
  // than line feeds and wrapped columns make.
  std::size_t breaks = 0;
  for (char c : log) breaks += c == '\n';
  const auto rows = dicom_log_rows(log);
  if (rows.empty() || rows.size() > breaks + size / 80 + 1) __builtin_trap();
  for (const std::string& row : rows)
    if (row.size() > 80 || row.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
