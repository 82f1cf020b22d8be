/*
 * Holds an flock on a file whose name joins the lock's name with a hash of the instrument root, so
 * that copies are told apart by root. The constructor tries once, without waiting.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/files.h"
#include "platform/paths.h"

namespace host {
namespace {

std::string runtime_folder() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && is_dir(dir)) return dir;
  const std::string run_user = "/run/user/" + std::to_string(::getuid());
  if (is_dir(run_user)) return run_user;
  return root();  // the instrument's own folder is private to its user too
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string> {}(root()));
  path_ = runtime_folder() + "/q7win-" + name + "-" + hash + ".lock";
  // The flock is what counts, not the file, which stays behind on release and blocks no later
  // start.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  // The destructor's call after an explicit release ends here.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace host
