// Files held open under an exclusive lock that other instruments sharing the
// folder (over NFS or SMB) honour: an fcntl lock on the open file description,
// so it belongs to this one open, not to the process, and dies with its holder.
#pragma once

#include <string>

namespace host {

enum class LockOpen {
  Held,     // open for reading and writing, locked against every other open
  Missing,  // the file does not exist (nothing is created)
  Denied,   // another open holds the lock
  Error,    // any other failure; errno tells
};

class LockedFile;

// Opens an existing file for reading and writing and locks it whole without
// waiting. A lock held before by `out` is released first.
LockOpen open_locked(const std::string& path, LockedFile& out);

class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool held() const { return fd_ >= 0; }
  // Closing the file gives the lock up.
  void release();

 private:
  friend LockOpen open_locked(const std::string& path, LockedFile& out);
  int fd_ = -1;
};

// Creates an empty file readable and writable by its owner only; an existing file
// is left as it is. 0 or errno.
int create_lock_file(const std::string& path);

}  // namespace host
