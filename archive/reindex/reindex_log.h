// C:\TEMP\dbindex.log: what the reindex and study recognition could not do,
// appended one line at a time for the service engineer.
#pragma once

#include <string_view>

inline constexpr const char* kReindexLogPath = "C:\\TEMP\\dbindex.log";

// Appends the text and CR LF; a log that cannot be written is passed over.
void reindex_log(std::string_view text);
void reindex_logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
