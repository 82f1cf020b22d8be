#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/crash_points.h"
#include "tests/support/temp_root.h"

namespace {

// A file is read whole or up to the limit, whether its size is known (a plain
// file, read at its size) or not (a file of /proc says 0, a pipe nothing).
TEST(ReadFile, WholeOrUpToTheLimitWhateverTheSource) {
  q7test::TempRoot root;
  for (const std::size_t size : {std::size_t {0}, std::size_t {1}, std::size_t {65535}, std::size_t {65536},
                                 std::size_t {200001}}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    root.write("c/f.bin", bytes);
    for (const std::size_t limit : {SIZE_MAX, std::size_t {0}, std::size_t {100}, size, size + 1, size / 2}) {
      const auto got = host::read_file(root.file("c/f.bin"), limit);
      ASSERT_TRUE(got) << size << " " << limit;
      const std::size_t want = std::min(size, limit);
      EXPECT_EQ(*got, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(want)))
          << size << " " << limit;
    }
  }
  EXPECT_FALSE(host::read_file(root.file("c/missing.bin")));

  // /proc/self/maps says it has no size, yet holds at least one line a mapping.
  const auto maps = host::read_file("/proc/self/maps");
  ASSERT_TRUE(maps);
  EXPECT_GT(maps->size(), 1000u);
  EXPECT_EQ(maps->back(), '\n');

  // A pipe with more than one piece in it, read to its end.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::vector<std::uint8_t> out(150000, 0x5A);
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto piped = host::read_file("/dev/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(piped);
  EXPECT_EQ(*piped, std::vector<std::uint8_t>(150000, 0x5A));
}

// Whether a file holds exactly some bytes: equal, differing in the first or the
// last byte, a byte short or long, across the pieces it is read in.
TEST(FileHolds, ExactlyTheseBytesAndNothingElse) {
  q7test::TempRoot root;
  std::vector<std::uint8_t> bytes(200001);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 257);
  const auto changed_at = [&](std::size_t at) {
    auto b = bytes;
    b[at] ^= 0x40;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> in_file;
    bool holds;
  } cases[] = {
      {"the same bytes", bytes, true},
      {"the first byte differs", changed_at(0), false},
      {"a byte past the first piece differs", changed_at(65537), false},
      {"the last byte differs", changed_at(bytes.size() - 1), false},
      {"a byte short", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), false},
      {"a byte long", [&] { auto b = bytes; b.push_back(0); return b; }(), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    root.write("c/f.bin", c.in_file);
    EXPECT_EQ(host::file_holds(root.file("c/f.bin"), bytes), c.holds) << c.what;
  }
  root.write("c/empty.bin", std::vector<std::uint8_t> {});
  EXPECT_TRUE(host::file_holds(root.file("c/empty.bin"), {}));
  EXPECT_FALSE(host::file_holds(root.file("c/missing.bin"), {}));
  root.mkdir("c/folder");
  EXPECT_FALSE(host::file_holds(root.file("c/folder"), {}));
}

// A file goes; a folder never does, and a missing file says so.
TEST(RemoveFile, AFileGoesAFolderStays) {
  q7test::TempRoot root;
  root.write("c/f", "x");
  root.mkdir("c/folder");
  EXPECT_EQ(host::remove_file(root.file("c/f")), 0);
  EXPECT_FALSE(root.exists("c/f"));
  EXPECT_EQ(host::remove_file(root.file("c/folder")), EISDIR);
  EXPECT_TRUE(root.exists("c/folder"));
  EXPECT_EQ(host::remove_file(root.file("c/f")), ENOENT);
}

TEST(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old contents"));
  const std::vector<std::uint8_t> fresh = {1, 2, 3};
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), fresh), 0);
  EXPECT_EQ(root.read("c/f.bin"), fresh);
  EXPECT_EQ(root.list("c"), std::vector<std::string>{"f.bin"});
}

TEST(AtomicWrite, FailureLeavesTheOldFileWhole) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old"));
  // The temporary name is taken by a folder, so the write cannot even start.
  root.mkdir("c/~f.bin.tmp-" + std::to_string(::getpid()));
  EXPECT_NE(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>{9}), 0);
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(AtomicWrite, AFaultPartWayLeavesTheOldFileWholeAndNoTemporary) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("old"));
  static std::string asked;
  host::set_write_hook([](const std::string& path, host::WritePoint at) {
    asked = path;
    return at == host::WritePoint::Written ? ENOSPC : 0;
  });
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>(1000, 7)), ENOSPC);
  host::set_write_hook(nullptr);
  EXPECT_EQ(asked, root.file("c/f.bin"));
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(root.list("c"), std::vector<std::string>{"f.bin"});
}

TEST(AtomicWrite, GivesTheNewFileTheTimesAsked) {
  q7test::TempRoot root;
  const host::FileTimes times {1211184000, 250, 1211187600, 500};
  EXPECT_EQ(host::write_file_atomic(root.file("c/f.bin"), std::vector<std::uint8_t>{1, 2}, times), 0);
  EXPECT_EQ(host::file_times(root.file("c/f.bin")), times);
  EXPECT_EQ(root.read("c/f.bin"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(host::file_times(root.file("c/none.bin")));
}

TEST(AtomicWrite, MissingFolderIsReported) {
  q7test::TempRoot root;
  EXPECT_NE(host::write_file_atomic(root.file("c/none/f.bin"), std::vector<std::uint8_t>{1}), 0);
  EXPECT_FALSE(root.exists("c/none"));
}

TEST(Missing, OnlyWhatTheSystemSaysIsNotThere) {
  q7test::TempRoot root;
  root.write("c/f.bin", std::string("x"));
  root.mkdir("c/folder");
  // A link to itself cannot be looked at: that is not the same as missing.
  ASSERT_EQ(::symlink(root.file("c/loop").c_str(), root.file("c/loop").c_str()), 0);
  const struct {
    const char* path;
    bool missing;
  } cases[] = {
      {"c/f.bin", false}, {"c/folder", false}, {"c/none.bin", true},
      {"c/none/f.bin", true}, {"c/f.bin/x", true}, {"c/loop", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::is_missing(root.file(c.path)), c.missing) << c.path;
}

}  // namespace

namespace {

TEST(FileStamp, ChangesWhenTheFileIsRewrittenAndIsNoneForAMissingFile) {
  q7test::TempRoot root;
  EXPECT_FALSE(host::file_stamp(root.file("c/none.bmp")).has_value());
  root.write("c/a.bmp", std::string("12345"));
  const auto first = host::file_stamp(root.file("c/a.bmp"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5);
  root.write("c/a.bmp", std::string("1234567"));
  const auto second = host::file_stamp(root.file("c/a.bmp"));
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*first == *second);
}

// A kill at each point of an atomic write leaves the old file or the new one,
// never a torn file or none; a full disk leaves the old one and no temporary.
TEST(AtomicWrite, AKillAtAnyPointLeavesTheOldOrTheNewFile) {
  const std::vector<std::uint8_t> old_bytes(5000, 'o'), new_bytes(7000, 'n');
  for (host::WritePoint point : {host::WritePoint::Opened, host::WritePoint::Written, host::WritePoint::Synced,
                                 host::WritePoint::Renamed}) {
    q7test::TempRoot root;
    root.write("c/f.bin", old_bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::set_write_hook([point](const std::string&, host::WritePoint at) {
        if (at == point) ::raise(SIGKILL);
        return 0;
      });
      host::write_file_atomic(root.file("c/f.bin"), new_bytes);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << static_cast<int>(point);
    const auto now = root.read("c/f.bin");
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << static_cast<int>(point) << ": " << now.size() << " bytes";
    if (point == host::WritePoint::Renamed) {
      EXPECT_EQ(now, new_bytes);
    }
    // What the killed writer left behind goes at the next start.
    EXPECT_EQ(host::remove_stale_temporaries(root.file("c")), point == host::WritePoint::Renamed ? 0 : 1);
    EXPECT_EQ(root.list("c"), std::vector<std::string>{"f.bin"});
  }
}

TEST(StaleTemporaries, OnlyThoseOfProcessesThatAreGone) {
  q7test::TempRoot root;
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), mine = std::to_string(::getpid());
  for (const std::string& n : std::vector<std::string> {"setup.hdw.tmp-" + dead, "5.PDF.tmp-" + mine, "1.1.tmp-1", "a.tmp-x1", ".tmp-" + dead,
                               std::string("setup.hdw")})
    root.write("c/" + n, std::string("x"));
  EXPECT_EQ(host::remove_stale_temporaries(root.file("c")), 1);
  EXPECT_EQ(root.list("c"), (std::vector<std::string>{".tmp-" + dead, "1.1.tmp-1", "5.PDF.tmp-" + mine, "a.tmp-x1",
                                                      "setup.hdw"}));
}

// Lists that outside programs read later: a missing file is made for its owner
// only, an existing one keeps what it held, and a missing folder is an error.
TEST(Append, CreatesPrivatelyAddsAtTheEndAndReportsAMissingFolder) {
  q7test::TempRoot root;
  root.mkdir("c/temp");
  const std::string path = root.file("c/temp/list.fil");
  ASSERT_EQ(host::append_file(path, std::vector<std::uint8_t>{'a', 0}), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(host::append_file(path, std::vector<std::uint8_t>{'b', 'c'}), 0);
  EXPECT_EQ(root.read("c/temp/list.fil"), (std::vector<std::uint8_t>{'a', 0, 'b', 'c'}));
  EXPECT_EQ(host::append_file(root.file("c/none/list.fil"), std::vector<std::uint8_t>{'x'}), ENOENT);
}

// A stream other programs parse: what a failing append added is cut off again,
// whether the write failed at once, after a whole block, or short of the end
// (the file size limit makes the kernel write only part of one call).
TEST(AppendWhole, AFailedAppendLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    host::CrashPlan plan;
    std::size_t block;
    rlim_t size_limit;  // 0: none
    int error;
  };
  const Case cases[] = {
      {"first write fails", {1, ENOSPC}, 4, 0, ENOSPC},
      {"second block fails", {2, ENOSPC}, 4, 0, ENOSPC},
      {"last block fails", {3, EIO}, 4, 0, EIO},
      {"short write at the size limit", {}, 64, 8, EFBIG},
  };
  const std::vector<std::uint8_t> added = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q7test::TempRoot root;
    root.write("c/stream", std::string("old"));
    host::arm_crash_points(c.plan);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    if (c.size_limit) {
      const struct rlimit limited {c.size_limit, saved.rlim_max};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    const int r = host::append_file_whole(root.file("c/stream"), added, c.block);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, old_handler);
    host::arm_crash_points({});
    EXPECT_EQ(r, c.error);
    EXPECT_EQ(root.read("c/stream"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

TEST(AppendWhole, AddsEverythingInBlocksAndCreatesPrivately) {
  q7test::TempRoot root;
  root.mkdir("c/temp");
  const std::string path = root.file("c/temp/stream");
  host::arm_crash_points({});
  ASSERT_EQ(host::append_file_whole(path, std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}, 2), 0);
  EXPECT_EQ(host::crash_points_passed(), 3) << "one point per block";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(host::append_file_whole(path, std::vector<std::uint8_t>{'f'}), 0);
  EXPECT_EQ(root.read("c/temp/stream"), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(host::append_file_whole(root.file("c/none/stream"), std::vector<std::uint8_t>{'x'}), ENOENT);
}

}  // namespace
