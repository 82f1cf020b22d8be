/*
 * Checks an exclusive lock on a file, from creating the file to taking, moving and losing the
 * lock. Opening does not create the file, so create_lock_file has to come first. The lock belongs
 * to one LockedFile rather than to the process, so a second open is denied from inside the same
 * process just as from another.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/lock_holder.h"
#include "tests/support/temp_root.h"

namespace {

using q7test::LockHolder;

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
  // Creating over an existing file succeeds without truncating it: the four bytes of "kept"
  // remain.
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
  // A LockedFile whose open was denied can be used for another try.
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
  LockHolder holder(path);
  ASSERT_TRUE(holder.holds());
  host::LockedFile lock;
  EXPECT_EQ(host::open_locked(path, lock), host::LockOpen::Denied);
  // Nothing releases the lock explicitly here; the death of its holder is enough to free it.
  holder.kill();
  EXPECT_EQ(host::open_locked(path, lock), host::LockOpen::Held);
}

// A folder is told apart from Missing and Denied, since neither creating the file nor waiting for
// a holder would help.
TEST(FileLock, AFolderInPlaceOfTheFileIsAnError) {
  q7test::TempRoot root;
  root.mkdir("c/lock.fil");
  host::LockedFile lock;
  EXPECT_EQ(host::open_locked(root.file("c/lock.fil"), lock), host::LockOpen::Error);
  EXPECT_FALSE(lock.held());
}

}  // namespace
