/*
 * Unpacks the zip's current entry through a temporary file in three stages. The entry's header is
 * judged first, while nothing has been opened or created. Then the data are inflated block by
 * block into the temporary file, and last, closing, flushing and renaming settle the result. From
 * the read loop on, `why` carries the state: the first failure stays in it, later steps can set it
 * only while it is None, and both closes happen either way.
 */
#include "platform/zip_kit/checked_extract.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cerrno>

#include "platform/crash_points.h"
#include "platform/files.h"

namespace host {
namespace {

constexpr std::uint64_t kLargestEntry = 0xFFFFFFFEu;  // beyond it a size field means zip64
constexpr unsigned kReadBlock = 4096;

// Returns 0 or an errno value. A short write goes round again with the rest, and the crash point
// is asked before each attempt, a retry after EINTR included.
int write_all(int fd, const std::string& path, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    if (const int e = crash_point(FileCall::Write, path)) return e;
    const ssize_t k = ::write(fd, bytes, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += k;
    n -= static_cast<std::size_t>(k);
  }
  return 0;
}

}  // namespace

const char* extract_failure_text(ExtractFailure why) {
  switch (why) {
    case ExtractFailure::None: return "none";
    case ExtractFailure::Encrypted: return "encrypted";
    case ExtractFailure::Method: return "method";
    case ExtractFailure::TooLarge: return "too large";
    case ExtractFailure::Open: return "open";
    case ExtractFailure::Read: return "read";
    case ExtractFailure::SizeLie: return "size";
    case ExtractFailure::Crc: return "CRC";
    case ExtractFailure::Write: return "write";
    case ExtractFailure::Exists: return "exists";
  }
  return "?";
}

int checked_extract(void* zip, const std::string& host_target, std::uint64_t max_bytes, ExtractFailure& why) {
  why = ExtractFailure::None;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    why = ExtractFailure::Open;
    return -1;
  }
  if (info.flag & 1u) {
    why = ExtractFailure::Encrypted;
    return -1;
  }
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    why = ExtractFailure::Method;
    return -1;
  }
  // A size equal to `max_bytes` still passes; 0xFFFFFFFF is refused however large the limit.
  if (info.uncompressed_size > max_bytes || info.uncompressed_size > kLargestEntry) {
    why = ExtractFailure::TooLarge;
    return -1;
  }
  // Spares the unpacking when the name is taken already; the rename at the end decides for a name
  // taken meanwhile.
  if (!is_missing(host_target)) {
    why = ExtractFailure::Exists;
    return -1;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    why = ExtractFailure::Open;
    return -1;
  }
  const std::string tmp = temporary_name(host_target);
  int fd = -1;
  // With O_EXCL a file already under the temporary name fails the open and is left untouched,
  // since this return comes before the unlink.
  if (crash_point(FileCall::Create, tmp) == 0) fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    why = ExtractFailure::Write;
    return -1;
  }
  // minizip never hands out more than the declared size, so a bomb stops there;
  // fewer bytes than declared is a lie of another kind.
  std::uint8_t buffer[kReadBlock];
  std::uint64_t total = 0;
  for (;;) {
    // An entry of 5000 bytes comes as 4096, then 904, then 0, which ends the loop.
    const int n = unzReadCurrentFile(zip, buffer, kReadBlock);
    if (n < 0) {
      why = ExtractFailure::Read;
      break;
    }
    if (n == 0) break;
    total += static_cast<unsigned>(n);
    if (total > info.uncompressed_size) {
      why = ExtractFailure::SizeLie;
      break;
    }
    if (write_all(fd, tmp, buffer, static_cast<std::size_t>(n)) != 0) {
      why = ExtractFailure::Write;
      break;
    }
  }
  if (why == ExtractFailure::None && total != info.uncompressed_size) why = ExtractFailure::SizeLie;
  // minizip compares the CRC on closing, and only once all the data were read, so this must follow
  // the loop.
  const int closed = unzCloseCurrentFile(zip);
  if (why == ExtractFailure::None && closed == UNZ_CRCERROR) why = ExtractFailure::Crc;
  if (why == ExtractFailure::None && closed != UNZ_OK) why = ExtractFailure::Read;
  if (why == ExtractFailure::None) {
    // Synced before the rename, so that the final name does not reach the disk ahead of the bytes.
    if (crash_point(FileCall::Flush, tmp) != 0 || (flush_to_disk_enabled() && ::fsync(fd) != 0)) why = ExtractFailure::Write;
  }
  if (::close(fd) != 0 && why == ExtractFailure::None) why = ExtractFailure::Write;
  if (why == ExtractFailure::None) {
    const int e = rename_no_replace(tmp, host_target);
    if (e == EEXIST) why = ExtractFailure::Exists;
    else if (e != 0) why = ExtractFailure::Write;
  }
  if (why != ExtractFailure::None) {
    ::unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace host
