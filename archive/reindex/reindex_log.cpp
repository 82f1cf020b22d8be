#include "archive/reindex/reindex_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug.h"
#include "platform/paths.h"

void reindex_log(std::string_view text) {
  std::FILE* log = std::fopen(host::host_path(kReindexLogPath).c_str(), "ab");
  if (!log) return;
  std::fwrite(text.data(), 1, text.size(), log);
  std::fputs("\r\n", log);
  std::fclose(log);
  host::debug_printf("dbindex - %.*s", static_cast<int>(text.size()), text.data());
}

void reindex_logf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reindex_log(line);
}
