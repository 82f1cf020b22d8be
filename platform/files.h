// Whole-file helpers on host paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Reads at most `limit` bytes; nullopt when the file cannot be opened.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t limit = SIZE_MAX);

// True when the file holds exactly these bytes. Read piece by piece: a file of
// another length is not read, and a different one no further than its first
// differing piece.
bool file_holds(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces a file the operator cares about: writes a temporary file beside it,
// flushes it to the disk and renames it into place, so that a failure or a power
// loss leaves the old file whole. Returns 0, or the errno of the failure. Its
// changes pass the crash points (platform/crash_points.h).
int write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// As write_file_atomic, the new file readable and writable by its owner only
// (patient data that leaves the instrument through a shared folder).
int write_private_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// The temporary name a write of `path` uses first: "~<name>.tmp-<pid>" beside it.
// It begins with a non-digit, so that no scan of numbered files (the archive's
// "17", "17.VLX") ever reads a leftover as a number.
std::string temporary_name(const std::string& path);
// True for a name temporary_name makes (of any process).
bool is_temporary_name(std::string_view name);

// Creates a file that must not exist yet (owner read and write only), writes it
// in blocks of `block` bytes, flushes it to the disk and closes it. A failure
// removes what was written. 0 or errno (EEXIST when the name is taken).
int write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, std::size_t block = 65536);

// Renames without ever replacing: EEXIST when `to` is taken by anything, a
// dangling link included. Where the file system refuses the no-replace flag the
// file is linked to its new name and the old name removed. The folder is flushed
// afterwards. 0 or errno.
int rename_no_replace(const std::string& from, const std::string& to);

// Tests whose files need not outlive a power loss (a killed process keeps what it
// wrote in the system's cache) turn the flushes to the disk off; the flush's
// crash point is still passed. On by default.
void set_flush_to_disk(bool on);
bool flush_to_disk_enabled();

// Reads at most `size` bytes from `offset`; nullopt when the file cannot be opened.
std::optional<std::vector<std::uint8_t>> read_file_at(const std::string& path, std::uint64_t offset, std::size_t size);

// Writes `bytes` at `offset` of an existing file in one write and flushes it;
// ENOENT when the file does not exist (it is never created). 0 or errno.
int write_in_place(const std::string& path, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// A file's last-access and last-write times, to the nanosecond.
struct FileTimes {
  std::int64_t access_s = 0;
  std::int64_t access_ns = 0;
  std::int64_t write_s = 0;
  std::int64_t write_ns = 0;
  bool operator==(const FileTimes&) const = default;
};
std::optional<FileTimes> file_times(const std::string& path);

// As write_file_atomic, the new file given `times` before it is renamed into place.
int write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes, const FileTimes& times);

// Test seam for crash and full-disk tests: called at each point of
// write_file_atomic with the target path and the point reached; a non-zero result
// fails the write there with that errno. Null removes it.
enum class WritePoint { Opened, Written, Synced, Renamed };
using WriteHook = std::function<int(const std::string& path, WritePoint point)>;
void set_write_hook(WriteHook hook);

// A file that must be exactly `size` bytes long, read whole: kSizedReadOk with the
// bytes in `out`, kSizedReadAbsent when it cannot be opened or has another
// length, kSizedReadFailed when it has that length but the read failed.
enum SizedRead { kSizedReadOk = 0, kSizedReadAbsent = 1, kSizedReadFailed = 4 };
SizedRead read_sized_file(const std::string& path, std::size_t size, std::vector<std::uint8_t>& out);

// Test seam for failing-drive tests: called at each point of read_sized_file with
// the path and the point reached; a non-zero result fails the read there with
// that errno. Null removes it.
enum class ReadPoint { Opened, Sized, Read };
using ReadHook = std::function<int(const std::string& path, ReadPoint point)>;
void set_read_hook(ReadHook hook);

// Removes what write_file_atomic leaves behind when its process dies before the
// rename: "~<name>.tmp-<pid>" (or an older "<name>.tmp-<pid>", unless
// `this_form_only`: a folder other programs share) in the folder whose process is
// gone. Returns how many were removed.
int remove_stale_temporaries(const std::string& folder, bool this_form_only = false);

// Creates (or empties) a file that only its owner may read, opened for reading
// and writing without newline translation; null with errno set when it cannot be.
std::FILE* create_private_file(const std::string& path);

// A file open for reading at offsets, for as long as the reader lives; not
// open when the file could not be opened.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Its size when opened (0 when not open).
  std::uint64_t size() const { return size_; }
  // Exactly out.size() bytes from `offset`; false when fewer are there.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// A part of a file being written: these bytes, or `length` bytes of the open
// file `from_fd` from `offset` (copied by the kernel where it can).
struct FilePiece {
  std::span<const std::uint8_t> bytes;
  int from_fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
// Creates (or empties) a file that only its owner may read and writes the
// pieces into it in order, passing a create and a write crash point; 0 or the
// errno of the failure (EIO for a source file that ends early).
int write_private_file(const std::string& path, std::span<const FilePiece> pieces);

// Creates the folder and any missing parents; 0 or errno.
int make_dirs(const std::string& path);

// Deletes a file (not a folder), passing a crash point; 0 or errno.
int remove_file(const std::string& path);

bool is_dir(const std::string& path);
bool is_file(const std::string& path);
// True only when the system answers that nothing is at the path; a path it
// cannot look at (a folder it may not search, a link loop, a failing drive) is
// not missing.
bool is_missing(const std::string& path);

// When and how large a file was last written, to tell whether a copy is stale.
struct FileStamp {
  std::int64_t mtime = 0;
  std::int64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::string& path);

// Adds bytes at the end of a file, creating it readable and writable by its owner
// only when missing (lists that outside programs pick up later). 0, or errno.
int append_file(const std::string& path, std::span<const std::uint8_t> bytes);

// As append_file, all of the bytes or none: a write that fails part way (a full
// disk) cuts the file back to the length it had, so that a reader never finds
// half of what was added. Writes in calls of at most `block` bytes, each passing
// a crash point; the cut passes one too. 0, or the errno of the failed write.
int append_file_whole(const std::string& path, std::span<const std::uint8_t> bytes, std::size_t block = 65536);

}  // namespace host
