#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_root.h"

namespace {

// A child process that takes the lock and holds it until it is killed; the
// parent learns over a pipe whether the child got it.
class Holder {
 public:
  explicit Holder(const std::string& path) {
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
  ~Holder() { kill(); }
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

TEST(FileLock, CreateGivesAnOwnerOnlyFileAndKeepsAnExistingOne) {
  q7test::TempRoot root;
  const std::string path = root.file("c/lock.fil");
  host::LockedFile lock;
  EXPECT_EQ(host::open_locked(path, lock), host::LockOpen::Missing);
  EXPECT_FALSE(lock.held());
  ASSERT_EQ(host::create_lock_file(path), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  root.write("c/lock.fil", std::string("kept"));
  EXPECT_EQ(host::create_lock_file(path), 0);
  EXPECT_EQ(root.read("c/lock.fil").size(), 4u);
}

TEST(FileLock, OneOpenHoldsItAgainstEveryOtherUntilReleased) {
  q7test::TempRoot root;
  const std::string path = root.file("c/lock.fil");
  ASSERT_EQ(host::create_lock_file(path), 0);
  host::LockedFile first, second;
  ASSERT_EQ(host::open_locked(path, first), host::LockOpen::Held);
  EXPECT_TRUE(first.held());
  // Another open of the same process is another holder.
  EXPECT_EQ(host::open_locked(path, second), host::LockOpen::Denied);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(host::open_locked(path, second), host::LockOpen::Held);
  // Moving the lock keeps it held by its new owner only.
  host::LockedFile moved = std::move(second);
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(host::open_locked(path, first), host::LockOpen::Denied);
}

TEST(FileLock, AnotherProcessHoldsItUntilItDies) {
  q7test::TempRoot root;
  const std::string path = root.file("c/lock.fil");
  ASSERT_EQ(host::create_lock_file(path), 0);
  Holder holder(path);
  ASSERT_TRUE(holder.holds());
  host::LockedFile lock;
  EXPECT_EQ(host::open_locked(path, lock), host::LockOpen::Denied);
  holder.kill();
  EXPECT_EQ(host::open_locked(path, lock), host::LockOpen::Held);
}

TEST(FileLock, AFolderInPlaceOfTheFileIsAnError) {
  q7test::TempRoot root;
  root.mkdir("c/lock.fil");
  host::LockedFile lock;
  EXPECT_EQ(host::open_locked(root.file("c/lock.fil"), lock), host::LockOpen::Error);
  EXPECT_FALSE(lock.held());
}

}  // namespace
