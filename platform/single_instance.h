// One running copy of the program per instrument root: an exclusive lock on a file
// in the user's runtime folder, held for the life of the process.
#pragma once

#include <string>

namespace host {

class InstanceLock {
 public:
  // Takes the lock named `name` for the current instrument root; held() tells
  // whether it was free.
  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // Why the lock file could not be made (an errno), or 0: then another copy holds it.
  int open_error() const { return open_error_; }
  const std::string& path() const { return path_; }
  void release();

 private:
  int fd_ = -1;
  int open_error_ = 0;
  std::string path_;
};

}  // namespace host
