// A second process that takes a file's lock through the host layer and holds it
// until it is killed, as another instrument sharing the folder would; the parent
// learns over a pipe whether the child got the lock.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/file_lock.h"

namespace q7test {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      host::LockedFile lock;
      const char got = host::open_locked(path, lock) == host::LockOpen::Held ? 'y' : 'n';
      if (::write(ends[1], &got, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    char got = 0;
    if (pid_ > 0 && ::read(ends[0], &got, 1) == 1) holds_ = got == 'y';
    ::close(ends[0]);
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holds() const { return holds_; }
  // Dies without giving the lock up, as a crashed instrument would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

}  // namespace q7test
