/*
 * Reads, replaces, appends to and removes files, reporting failure as an errno value, an empty
 * optional, a null stream or false. Replacing a whole file goes through replace_file, which writes
 * a temporary beside the target, flushes it and renames it over, so that a reader opening the path
 * finds the old bytes or the new, never a mixture. Many changing steps first ask crash_point,
 * whose nonzero result ends the operation like a failed system call. The hooks and the flush
 * switch are process-wide, so setting one affects every later call that consults it.
 */
#include "platform/files.h"

#include "platform/crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace host {

namespace {

// Closes its descriptor when the scope ends. Code that needs the result of close calls it by hand
// and sets fd to -1; otherwise the destructor would close the same number again, which may by then
// belong to another file.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

WriteHook g_write_hook;
ReadHook g_read_hook;

int hook(const std::string& path, WritePoint point) { return g_write_hook ? g_write_hook(path, point) : 0; }

// temporary_name writes this mark, while is_temporary_name and remove_stale_temporaries search for
// it. Changing it would leave temporaries made under the old mark unrecognised.
constexpr std::string_view kTemporaryMark = ".tmp-";

// Writes all of `bytes`; 0 or errno.
int write_bytes(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing from a nonempty request sets no errno and could repeat for ever,
    // so it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes all of `bytes` in pieces of at most `block` bytes, each passing a crash
// point; 0 or errno.
int write_all(int fd, const std::string& path, std::span<const std::uint8_t> bytes, std::size_t block) {
  // With a block of 4096, 10000 bytes pass three crash points, before 4096, 4096 and 1808 bytes;
  // an empty span passes none. The block must not be 0, since done would then never advance; the
  // callers here replace a 0 beforehand.
  for (std::size_t done = 0; done < bytes.size();) {
    if (const int err = crash_point(FileCall::Write, path)) return err;
    const std::size_t want = std::min(block, bytes.size() - done);
    if (const int err = write_bytes(fd, bytes.subspan(done, want))) return err;
    done += want;
  }
  return 0;
}

// When off, only the fsync calls are left out; writes, renames and crash points go on as before.
bool g_flush_to_disk = true;

int flush(int fd, const std::string& path) {
  if (const int err = crash_point(FileCall::Flush, path)) return err;
  if (!g_flush_to_disk) return 0;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Returns nothing because the rename has already taken effect when this runs. A path without a
// folder part stands for the current folder.
void flush_folder_of(const std::string& path) {
  if (!g_flush_to_disk) return;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
}

// The order carries the guarantee: the bytes are synced before the rename, or a power loss could
// leave the final name on an unfinished file. Up to the rename an error removes the temporary and
// leaves the target as it was; an error from the last hook comes when the new file is already in
// place. The target becomes a new file, so it doesn't inherit the mode of the one it replaces.
int replace_file(const std::string& path, std::span<const std::uint8_t> bytes, const FileTimes* times,
                 mode_t mode = 0644) {
  const std::string tmp = temporary_name(path);
  int err = 0;
  {
    if ((err = crash_point(FileCall::Create, tmp))) return err;
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (f.fd < 0) return errno;
    err = hook(path, WritePoint::Opened);
    if (!err) err = write_all(f.fd, tmp, bytes, SIZE_MAX);
    if (!err) err = hook(path, WritePoint::Written);
    if (!err) err = flush(f.fd, tmp);
    if (!err && times) {
      // Set after the last write, which would otherwise move the modification time to the present.
      const struct timespec ts[2] = {{static_cast<time_t>(times->access_s), static_cast<long>(times->access_ns)},
                                     {static_cast<time_t>(times->write_s), static_cast<long>(times->write_ns)}};
      if (::futimens(f.fd, ts) != 0) err = errno;
    }
    if (!err) err = hook(path, WritePoint::Synced);
    // close can report a delayed write error, as on NFS, so it counts too, unless an earlier error
    // is already held.
    if (::close(f.fd) != 0 && !err) err = errno;
    f.fd = -1;
  }
  if (!err) err = crash_point(FileCall::Rename, path);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable.
  flush_folder_of(path);
  return hook(path, WritePoint::Renamed);
}

}  // namespace

// The limit cuts a longer file without a sign, and a limit of 0 gives an empty vector. For a
// regular file of 100 bytes the buffer holds 101: the first read returns 100, the second asks for
// the one byte left and gets 0, and the loop ends without growing the buffer.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t limit) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::nullopt;
  // A regular file is read in one call of its size (one more byte finds a file
  // that grew meanwhile); anything else, or a file that grows, in growing pieces.
  struct stat st {};
  std::size_t want = 65536;
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
    want = std::min(static_cast<std::size_t>(st.st_size), SIZE_MAX - 1) + 1;
  std::vector<std::uint8_t> out;
  std::size_t done = 0;
  while (done < limit) {
    if (out.size() == done) out.resize(done + std::min(want, limit - done));
    const ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    // Past 65536 bytes the buffer grows by as much as was already read, so it doubles and a long
    // stream needs few reallocations.
    want = std::max<std::size_t>(65536, done);
  }
  out.resize(done);
  return out;
}

// A different size is answered without reading. For 100000 bytes the reads ask for 65537, then
// 34464 and get 34463, then ask for 1 and get 0, which proves the end; a byte arriving there
// instead would exceed what is left and give false.
bool file_holds(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size())
    return false;
  constexpr std::size_t kPiece = 65536;
  std::vector<std::uint8_t> piece(std::min(kPiece, bytes.size()) + 1);
  std::size_t done = 0;
  for (;;) {
    // One byte more than is left: a file that grew meanwhile is told apart.
    const std::size_t want = std::min(kPiece, bytes.size() - done) + 1;
    const ssize_t n = ::read(f.fd, piece.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return done == bytes.size();
    const auto got = static_cast<std::size_t>(n);
    if (got > bytes.size() - done || std::memcmp(piece.data(), bytes.data() + done, got) != 0) return false;
    done += got;
  }
}

void set_flush_to_disk(bool on) { g_flush_to_disk = on; }
bool flush_to_disk_enabled() { return g_flush_to_disk; }

void set_write_hook(WriteHook h) { g_write_hook = std::move(h); }

// kSizedReadAbsent covers a file that cannot be opened, isn't regular or has another size, and
// leaves out untouched. kSizedReadFailed means trouble after the size had matched, including a
// file that shrank before it was read through.
SizedRead read_sized_file(const std::string& path, std::size_t size, std::vector<std::uint8_t>& out) {
  const auto failed_at = [&path](ReadPoint point) { return g_read_hook && g_read_hook(path, point) != 0; };
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0 || failed_at(ReadPoint::Opened)) return kSizedReadAbsent;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
    return kSizedReadAbsent;
  if (failed_at(ReadPoint::Sized)) return kSizedReadFailed;
  out.assign(size, 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(f.fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size || failed_at(ReadPoint::Read)) {
    out.clear();
    return kSizedReadFailed;
  }
  return kSizedReadOk;
}

void set_read_hook(ReadHook h) { g_read_hook = std::move(h); }

int write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replace_file(path, bytes, nullptr);
}

int write_private_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replace_file(path, bytes, nullptr, 0600);
}

// Process 4321 writing data/x.bin uses data/~x.bin.tmp-4321. It sits in the target's folder
// because rename cannot cross file systems, and the process number lets remove_stale_temporaries
// ask whether the writer still runs.
std::string temporary_name(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = "~" + p.filename().string() + std::string(kTemporaryMark) + std::to_string(::getpid());
  return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

bool is_temporary_name(std::string_view name) {
  // The last mark is taken, since the file's own name may contain one. A position below 2 leaves
  // no name between the tilde and the mark: ~.tmp-12 is refused, ~a.tmp-12 accepted.
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (!name.starts_with('~') || mark == std::string_view::npos || mark < 2) return false;
  const std::string_view digits = name.substr(mark + kTemporaryMark.size());
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// O_EXCL makes an existing file fail with EEXIST before anything is written, so the unlink after
// an error can only concern the file this call created. A block of 0 means one piece.
int write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, std::size_t block) {
  if (const int err = crash_point(FileCall::Create, path)) return err;
  int err = 0;
  {
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (f.fd < 0) return errno;
    err = write_all(f.fd, path, bytes, block == 0 ? SIZE_MAX : block);
    if (!err) err = flush(f.fd, path);
    if (::close(f.fd) != 0 && !err) err = errno;
    f.fd = -1;
  }
  if (err) ::unlink(path.c_str());
  return err;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (const int err = crash_point(FileCall::Rename, to)) return err;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // Only errors that can mean the flag is unsupported lead on to link, which fails with EEXIST
    // if the target exists. Between link and unlink the file has both names.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the flag: a new link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
  }
  flush_folder_of(to);
  return 0;
}

// The result is shorter than size, down to empty, when the file ends first or a read fails, so
// callers must check its length.
std::optional<std::vector<std::uint8_t>> read_file_at(const std::string& path, std::uint64_t offset, std::size_t size) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::nullopt;
  std::vector<std::uint8_t> out(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(f.fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

// Overwrites an existing file without a temporary, so a failure can leave part of the new bytes in
// it. The bytes go out in one pwrite; a short one is reported as EIO and not continued.
int write_in_place(const std::string& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Fd f(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (f.fd < 0) return errno;
  if (const int err = crash_point(FileCall::Write, path)) return err;
  ssize_t n;
  do n = ::pwrite(f.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) != bytes.size()) return EIO;
  if (const int err = flush(f.fd, path)) return err;
  const int err = ::close(f.fd) == 0 ? 0 : errno;
  f.fd = -1;
  return err;
}

// Without this_form_only, names lacking the leading tilde count as well, such as x.tmp-77. The
// result counts files really removed.
int remove_stale_temporaries(const std::string& folder, bool this_form_only) {
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0 || (this_form_only && !is_temporary_name(name))) continue;
    const std::string_view digits = std::string_view(name).substr(mark + kTemporaryMark.size());
    // Nine digits at most keep the number within pid_t: 999999999 is below 2147483647.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Signal 0 sends nothing and only tests for the process. ESRCH alone proves the writer gone;
    // EPERM means it runs under another user. A number of 0 addresses the caller's own process
    // group, which answers, so that file stays.
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    // A writer that is still alive may be between its write and its rename.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code rm;
    if (it->is_regular_file(rm) && std::filesystem::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

int write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes, const FileTimes& times) {
  return replace_file(path, bytes, &times);
}

std::optional<FileTimes> file_times(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTimes {static_cast<std::int64_t>(st.st_atim.tv_sec), static_cast<std::int64_t>(st.st_atim.tv_nsec),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::FILE* create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close, with the errno of fdopen kept for the caller.
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

namespace {

// `length` bytes of `from` at `offset` to the end of what `to` has written.
int copy_range(int from, std::uint64_t offset, std::uint64_t length, int to) {
  // Both ways of copying advance this offset and leave the source's own file position alone. When
  // the kernel copy gives up, the buffered one therefore resumes at the byte reached.
  auto at = static_cast<off_t>(offset);
  bool kernel_copy = true;
  std::vector<std::uint8_t> buffer;
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    ssize_t n = -1;
    if (kernel_copy) {
      n = ::copy_file_range(from, &at, to, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel_copy = false;  // a file system that cannot: through a buffer
        continue;
      }
    } else {
      buffer.resize(std::min<std::size_t>(want, 65536));
      n = ::pread(from, buffer.data(), buffer.size(), at);
      if (n > 0) {
        if (const int err = write_bytes(to, std::span(buffer).first(static_cast<std::size_t>(n)))) return err;
        at += n;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the source ended early
    length -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

// The size is taken once, here, and only for a regular file; later growth doesn't show in it.
FileReader::FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Fills out completely or returns false, possibly with part of it overwritten. If the open failed,
// only an empty request succeeds.
bool FileReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == out.size();
}

// One crash point covers all pieces together, and nothing is flushed. A piece with a descriptor is
// copied from that file, which stays open for its owner; the others bring their own bytes. After
// an error the partly written file remains.
int write_private_file(const std::string& path, std::span<const FilePiece> pieces) {
  if (const int err = crash_point(FileCall::Create, path)) return err;
  Fd f(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (f.fd < 0) return errno;
  if (const int err = crash_point(FileCall::Write, path)) return err;
  for (const FilePiece& piece : pieces) {
    if (piece.from_fd >= 0) {
      if (const int err = copy_range(piece.from_fd, piece.offset, piece.length, f.fd)) return err;
      continue;
    }
    if (const int err = write_bytes(f.fd, piece.bytes)) return err;
  }
  const int fd = f.fd;
  f.fd = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

// Folders that already exist are no error.
int make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? ec.value() : 0;
}

int remove_file(const std::string& path) {
  if (const int err = crash_point(FileCall::Delete, path)) return err;
  if (::unlink(path.c_str()) == 0) return 0;
  const int err = errno;
  // A folder is never removed here: Linux says EISDIR for one, POSIX may say EPERM.
  return err == EPERM && is_dir(path) ? EISDIR : err;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Not the opposite of is_file: a folder is neither. ENOTDIR means an earlier part of the path is
// no folder, so nothing can be there, while other failures such as EACCES give false because the
// file may exist.
bool is_missing(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp {static_cast<std::int64_t>(st.st_mtime), static_cast<std::int64_t>(st.st_size)};
}

// Bytes written before a failure stay in the file; append_file_whole is the variant that cuts them
// off again.
int append_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// Notes the size before the first write and cuts back to it after an error, so nobody else may
// append meanwhile, or their bytes would go too. A file of 500 bytes that fails partway through
// 300 more returns to 500.
int append_file_whole(const std::string& path, std::span<const std::uint8_t> bytes, std::size_t block) {
  Fd f(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
  if (f.fd < 0) return errno;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return errno;
  const int err = write_all(f.fd, path, bytes, std::max<std::size_t>(block, 1));
  if (err) {
    // The failure is what the caller hears of; a cut that fails too leaves the
    // added bytes, which only the next cut or the batch's cleanup can remove.
    if (crash_point(FileCall::Truncate, path) == 0) {
      int r;
      do r = ::ftruncate(f.fd, st.st_size);
      while (r != 0 && errno == EINTR);
    }
    return err;
  }
  const int fd = f.fd;
  f.fd = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace host
