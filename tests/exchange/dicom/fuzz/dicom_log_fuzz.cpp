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
  // than line feeds and wrapped columns make. A row ends at a word once it is
  // full; only after a row that held one blank at its start does the next end
  // at once (its word then being longer than a row), so two rows at most for
  // each 79 characters.
  std::size_t breaks = 0;
  for (char c : log) breaks += c == '\n';
  const auto rows = dicom_log_rows(log);
  if (rows.empty() || rows.size() > breaks + 2 * (size / 79) + 2) __builtin_trap();
  for (const std::string& row : rows)
    if (row.size() > 80 || row.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  // Without carriage returns nothing is written over: the rows keep every
  // character that is no blank, in order (controls show as blanks).
  if (log.find('\r') == std::string_view::npos) {
    std::string kept, given;
    for (const std::string& row : rows)
      for (char c : row)
        if (c != ' ') kept.push_back(c);
    for (char c : log)
      if (static_cast<unsigned char>(c) > 32) given.push_back(c);
    if (kept != given) __builtin_trap();
  }
  return 0;
}
