// Taking entries out of zips that came from outside: every size, the method,
// the encryption flag and the CRC are checked, and an entry that fails any of
// them leaves no file behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ExtractFailure { None, Encrypted, Method, TooLarge, Open, Read, SizeLie, Crc, Write };

// A name from a zip, fit for a log line: bytes outside printable ASCII as '?',
// cut to 80 characters.
std::string printable_entry_name(std::string_view name);

// "encrypted", "method", "too large", "open", "read", "size", "CRC", "write".
const char* extract_failure_text(ExtractFailure why);

// Extracts the current entry of `unz` (minizip's unzFile) into the host file
// `host_target`, which must not exist yet: written under a temporary name beside
// it, flushed, and renamed into place only when every check passed. Entries
// declared larger than `max_bytes` are refused before anything is written; no
// more than the declared size is ever written. 0, or -1 with `why` set.
int checked_extract(void* unz, const std::string& host_target, std::uint64_t max_bytes, ExtractFailure& why);

// Reads one entry after another of a zip (a DOS path, diskette drives
// included), each with the checks above, keeping nothing.
class ZipTester {
 public:
  ZipTester() = default;
  ~ZipTester();
  ZipTester(const ZipTester&) = delete;
  ZipTester& operator=(const ZipTester&) = delete;

  // The entry count, or -1 when the zip cannot be opened or read.
  long open(const std::string& dos_path, std::uint64_t max_entry_bytes = 0xFFFFFFFEu);
  // 1 one more entry tested (its name and bytes in the arguments when given),
  // 0 every entry was, -1 a failure (`failure()` tells which).
  int next(std::string* name = nullptr, std::vector<std::uint8_t>* bytes = nullptr);
  void close();
  bool is_open() const { return unz_ != nullptr; }
  ExtractFailure failure() const { return failure_; }

 private:
  void* unz_ = nullptr;
  bool done_ = false;
  std::uint64_t max_ = 0;
  ExtractFailure failure_ = ExtractFailure::None;
};

// Tests every entry of a zip; 0 when each passed, -1 otherwise.
int test_zip_entries(const std::string& dos_path);

}  // namespace host
