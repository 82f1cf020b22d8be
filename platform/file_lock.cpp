/*
 * Takes and drops whole-file locks that live as long as an open descriptor. open_locked gives the
 * descriptor to the LockedFile only once the lock is taken; from then on holding it is holding the
 * lock, and a move leaves -1 behind so that one owner closes it.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace host {

LockedFile::~LockedFile() { release(); }

LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LockedFile::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LockOpen open_locked(const std::string& path, LockedFile& out) {
  out.release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? LockOpen::Missing : LockOpen::Error;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int err = errno;
    ::close(fd);
    // close may overwrite errno, which the caller reads on Error.
    errno = err;
    return err == EAGAIN || err == EACCES ? LockOpen::Denied : LockOpen::Error;
  }
  out.fd_ = fd;
  return LockOpen::Held;
}

int create_lock_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
  // O_EXCL lets the kernel pick one creator; the loser's EEXIST counts as success.
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace host
