/*
 * Reads zip entries through minizip with checks on encryption, method, size and CRC, either into a
 * new host file or just to test them. Both routes run through read_entry, which takes the
 * archive's current entry and hands its bytes in chunks to a callback: checked_extract writes them
 * to a temporary file and renames it at the end, while ZipTester collects or drops them and then
 * moves to the next entry. The archive's position is shared state, so a caller of checked_extract
 * must stand on an entry first and do the moving on itself.
 */
#include "platform/zip_kit/zip_entry_check.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <span>

#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace host {
namespace {

constexpr std::size_t kChunk = 4096;

using Sink = std::function<int(std::span<const std::uint8_t>)>;

// Reads the current entry through `sink` with every check; closes the entry.
ExtractFailure read_entry(unzFile unz, std::uint64_t max_bytes, const Sink& sink) {
  unz_file_info info{};
  if (unzGetCurrentFileInfo(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return ExtractFailure::Read;
  if (info.flag & 1) return ExtractFailure::Encrypted;
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return ExtractFailure::Method;
  const std::uint64_t declared = info.uncompressed_size;
  // The declared size is judged before the entry is opened, so a refused entry hands nothing to
  // the sink. A size equal to max_bytes still passes; 0xFFFFFFFF is refused whatever limit the
  // caller gives.
  if (declared > max_bytes || declared > 0xFFFFFFFEu) return ExtractFailure::TooLarge;
  if (unzOpenCurrentFile(unz) != UNZ_OK) return ExtractFailure::Open;
  std::uint8_t buffer[kChunk];
  std::uint64_t total = 0;
  ExtractFailure why = ExtractFailure::None;
  for (;;) {
    const int n = unzReadCurrentFile(unz, buffer, sizeof buffer);
    if (n < 0) {
      why = ExtractFailure::Read;
      break;
    }
    if (n == 0) break;
    total += static_cast<unsigned>(n);
    // minizip stops at the declared size; this guards the bound all the same.
    if (total > declared) {
      why = ExtractFailure::SizeLie;
      break;
    }
    // An empty sink means the bytes are read for the checks alone. A nonzero answer stops the
    // reading.
    if (sink && sink({buffer, static_cast<std::size_t>(n)}) != 0) {
      why = ExtractFailure::Write;
      break;
    }
  }
  // minizip reports a CRC mismatch from this call, once the whole entry was read. So a reason
  // found in the loop goes first, then a wrong length, and the result of the close counts last.
  const int closed = unzCloseCurrentFile(unz);
  if (why != ExtractFailure::None) return why;
  if (total != declared) return ExtractFailure::SizeLie;
  if (closed == UNZ_CRCERROR) return ExtractFailure::Crc;
  if (closed != UNZ_OK) return ExtractFailure::Read;
  return ExtractFailure::None;
}

}  // namespace

std::string printable_entry_name(std::string_view name) {
  std::string out;
  // The cut counts bytes, not letters: a two-byte UTF-8 letter becomes two question marks.
  for (const char c : name.substr(0, 80)) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 32 || b >= 127 ? '?' : c);
  }
  return out;
}

const char* extract_failure_text(ExtractFailure why) {
  switch (why) {
    case ExtractFailure::None: return "";
    case ExtractFailure::Encrypted: return "encrypted";
    case ExtractFailure::Method: return "method";
    case ExtractFailure::TooLarge: return "too large";
    case ExtractFailure::Open: return "open";
    case ExtractFailure::Read: return "read";
    case ExtractFailure::SizeLie: return "size";
    case ExtractFailure::Crc: return "CRC";
    case ExtractFailure::Write: return "write";
  }
  return "";
}

int checked_extract(void* unz, const std::string& host_target, std::uint64_t max_bytes, ExtractFailure& why) {
  why = ExtractFailure::None;
  const std::string temp = temporary_name(host_target);
  if (crash_point(FileCall::Create, temp) != 0) {
    why = ExtractFailure::Write;
    return -1;
  }
  // O_EXCL makes an existing file of that name an error. That is why this failure returns without
  // the unlink below: the file would not be ours to delete.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = ExtractFailure::Write;
    return -1;
  }
  const Sink sink = [&](std::span<const std::uint8_t> bytes) -> int {
    if (const int err = crash_point(FileCall::Write, temp)) return err;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A short write goes round the loop with the rest. A write of 0 bytes becomes EIO, or the
      // loop would never end.
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  };
  why = read_entry(static_cast<unzFile>(unz), max_bytes, sink);
  if (why == ExtractFailure::None) {
    if (crash_point(FileCall::Flush, temp) != 0 || (flush_to_disk_enabled() && ::fsync(fd) != 0))
      why = ExtractFailure::Write;
  }
  // The close runs on every path from here, but its error counts only when nothing failed earlier,
  // so the first reason survives.
  if (::close(fd) != 0 && why == ExtractFailure::None) why = ExtractFailure::Write;
  if (why == ExtractFailure::None && rename_no_replace(temp, host_target) != 0) why = ExtractFailure::Write;
  if (why != ExtractFailure::None) {
    ::unlink(temp.c_str());
    return -1;
  }
  return 0;
}

ZipTester::~ZipTester() { close(); }

long ZipTester::open(const std::string& dos_path, std::uint64_t max_entry_bytes) {
  close();
  ZipFileFuncs funcs{};
  fill_zip_file_funcs(funcs);
  zlib_filefunc_def def{};
  to_minizip(funcs, def);
  unzFile unz = unzOpen2(dos_path.c_str(), &def);
  failure_ = ExtractFailure::None;
  if (!unz) {
    failure_ = ExtractFailure::Open;
    return -1;
  }
  unz_global_info global{};
  if (unzGetGlobalInfo(unz, &global) != UNZ_OK) {
    unzClose(unz);
    failure_ = ExtractFailure::Read;
    return -1;
  }
  unz_ = unz;
  max_ = max_entry_bytes;
  // An empty zip has no first entry to go to: open() returns 0 and next() answers 0 at once.
  done_ = global.number_entry == 0;
  if (!done_ && unzGoToFirstFile(unz) != UNZ_OK) {
    close();
    failure_ = ExtractFailure::Read;
    return -1;
  }
  return static_cast<long>(global.number_entry);
}

int ZipTester::next(std::string* name, std::vector<std::uint8_t>* bytes) {
  if (!unz_) return -1;
  if (done_) return 0;
  unzFile unz = static_cast<unzFile>(unz_);
  // The name is fetched before the entry is read, so the caller has it even when the checks then
  // fail. A failed entry may also leave its first chunks in `bytes`.
  if (name) {
    char buffer[257];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(unz, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK) {
      failure_ = ExtractFailure::Read;
      return -1;
    }
    buffer[sizeof buffer - 1] = 0;
    *name = buffer;
  }
  if (bytes) bytes->clear();
  const Sink keep = [&](std::span<const std::uint8_t> chunk) {
    bytes->insert(bytes->end(), chunk.begin(), chunk.end());
    return 0;
  };
  // `keep` dereferences `bytes`, so it is handed over only when the caller gave a vector.
  failure_ = read_entry(unz, max_, bytes ? keep : Sink{});
  if (failure_ != ExtractFailure::None) return -1;
  // Moving on happens after the test, so the last entry still returns 1 and the call after it
  // returns 0: two entries give 1, 1, 0.
  const int r = unzGoToNextFile(unz);
  if (r == UNZ_END_OF_LIST_OF_FILE) {
    done_ = true;
  } else if (r != UNZ_OK) {
    failure_ = ExtractFailure::Read;
    return -1;
  }
  return 1;
}

void ZipTester::close() {
  if (unz_) unzClose(static_cast<unzFile>(unz_));
  unz_ = nullptr;
  done_ = false;
}

int test_zip_entries(const std::string& dos_path) {
  ZipTester tester;
  if (tester.open(dos_path) < 0) return -1;
  for (;;) {
    const int r = tester.next();
    if (r < 0) return -1;
    if (r == 0) return 0;
  }
}

}  // namespace host
