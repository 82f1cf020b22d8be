// Taking one entry out of a zip made by somebody else: every check is made
// before the entry's file carries its name, so that a bad entry leaves no file.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class ExtractFailure {
  None,
  Encrypted,  // a password is needed
  Method,     // neither stored nor deflated
  TooLarge,   // declared larger than allowed
  Open,       // the entry's data cannot be found
  Read,       // broken data or a truncated zip
  SizeLie,    // fewer bytes than declared
  Crc,        // the data do not match their check value
  Write,      // the target cannot be written (a full disk, a failing drive)
  Exists,     // the target name is taken
};

// Writes the current entry of `zip` (minizip's unzFile) to `host_target`: the
// bytes go to a temporary name beside it in reads of 4096, never more than the
// entry declares, are flushed, and only after the entry's check value held is the
// file renamed to the target (never replacing it). 0, or -1 with `why` set and
// nothing left behind. Every change passes a crash point.
int checked_extract(void* zip, const std::string& host_target, std::uint64_t max_bytes, ExtractFailure& why);

// "encrypted", "method", "too large", ...: for logs.
const char* extract_failure_text(ExtractFailure why);

}  // namespace host
