/*
 * Appends each message with CR LF to the log file and echoes it, without the line end, to the
 * debug output.
 */
#include "archive/reindex/reindex_log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"

void reindex_log(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  // A log that cannot be written is no reason to stop the pass.
  (void)host::append_file(host::host_path(kReindexLogPath),
                          {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  host::debug_printf("dbindex - %.*s", static_cast<int>(text.size()), text.data());
}

void reindex_logf(const char* format, ...) {
  // Longer messages are cut to 511 characters; reindex_log adds the line end afterwards, so it
  // survives the cut.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reindex_log(line);
}
