// The crash-point seam and the file calls that pass it: each call counted, the
// armed one failed with its errno or never made because the process died first.
#include "platform/crash_points.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/crash_harness.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CrashPoints : testing::Test {
  q7test::TempRoot root;
  // A plan stays armed in the process, so it is cleared here; otherwise it could strike a file
  // call of a later test.
  void TearDown() override { host::arm_crash_points({}); }
};

TEST(CrashPlan, ParsesPointAndErrno) {
  // A bare number is a kill at that point, which is error 0; point 0 is no plan. Text that is
  // wrong in part is dropped whole: "4:EPERM" loses its point too, as that errno is not accepted.
  struct Case {
    const char* text;
    int point;
    int error;
  } cases[] = {
      {"7", 7, 0},          {"12:ENOSPC", 12, ENOSPC}, {"1:EIO", 1, EIO}, {"3:EROFS", 3, EROFS},
      {"0", 0, 0},          {"", 0, 0},                {"x", 0, 0},       {"-3", 0, 0},
      {"4:EPERM", 0, 0},    {"4:", 0, 0},              {"4x", 0, 0},      {"9999999999", 0, 0},
  };
  for (const Case& c : cases) {
    const host::CrashPlan p = host::parse_crash_plan(c.text);
    EXPECT_EQ(p.point, c.point) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

// A new file of three blocks passes create, three writes and a flush; a failure
// at any of them leaves no file, and the count goes on from there.
TEST_F(CrashPoints, EachCallOfANewFileCanFailAndLeavesNothing) {
  const Bytes bytes(250, 'x');
  const std::string path = root.file("c/new");
  root.mkdir("c");
  // In blocks of 100 the 250 bytes are writes of 100, 100 and 50, so point 1 is the create, 2 to 4
  // the writes and 5 the flush.
  for (int n = 1; n <= 5; ++n) {
    host::arm_crash_points({n, EROFS});
    EXPECT_EQ(host::write_new_file(path, bytes, 100), EROFS) << n;
    EXPECT_EQ(host::crash_points_passed(), n) << "the calls after a failure are not made";
    EXPECT_FALSE(root.exists("c/new")) << n;
  }
  // One point past the last: nothing fails, and the count stops at 5.
  host::arm_crash_points({6, EROFS});
  EXPECT_EQ(host::write_new_file(path, bytes, 100), 0);
  EXPECT_EQ(host::crash_points_passed(), 5);
  EXPECT_EQ(root.read("c/new"), bytes);
  host::arm_crash_points({});
  // A file already there is refused, not overwritten, as the unchanged content shows.
  EXPECT_EQ(host::write_new_file(path, bytes, 100), EEXIST);
  EXPECT_EQ(root.read("c/new"), bytes);
}

TEST_F(CrashPoints, AtomicWritesAndDeletesPassTheSeamToo) {
  root.write("c/f", std::string("old"));
  // The one byte is a single write, which makes the rename point 4. A failure there must also take
  // the temporary file away, so the folder lists nothing but f.
  host::arm_crash_points({4, ENOSPC});  // create, write, flush, rename
  EXPECT_EQ(host::write_file_atomic(root.file("c/f"), Bytes {'n'}), ENOSPC);
  EXPECT_EQ(root.read("c/f"), (Bytes {'o', 'l', 'd'}));
  EXPECT_EQ(root.list("c"), std::vector<std::string> {"f"});
  host::arm_crash_points({1, EIO});
  EXPECT_EQ(host::remove_file(root.file("c/f")), EIO);
  EXPECT_TRUE(root.exists("c/f"));
  host::arm_crash_points({});
  EXPECT_EQ(host::remove_file(root.file("c/f")), 0);
  // Arming starts the count afresh, even with an empty plan: the failed removal above is not in
  // it.
  EXPECT_EQ(host::crash_points_passed(), 1);
}

TEST_F(CrashPoints, AKillHappensBeforeTheCallAndNamesIt) {
  root.mkdir("c");
  const std::string path = root.file("c/new");
  // Run in a child, because the kill ends the process. Point 3 is the second write, so the create
  // and the first 100 bytes are done, and unlike after an error the partial file stays.
  const auto run = q7test::run_in_child([&] { return host::write_new_file(path, Bytes(300, 'k'), 100); }, {3, 0});
  EXPECT_TRUE(run.killed);
  EXPECT_EQ(run.where, "kill before write " + path);
  EXPECT_EQ(root.read("c/new").size(), 100u) << "the first block only";
  // Three bytes pass create, one write and flush. Point 9 is not reached, so the child ends
  // normally and reports 3 points.
  const auto whole = q7test::run_in_child([&] { return host::write_new_file(root.file("c/other"), Bytes(3, 'k')); }, {9, 0});
  EXPECT_FALSE(whole.killed);
  EXPECT_EQ(whole.exit_status, 0);
  EXPECT_EQ(whole.points, 3);
}

TEST_F(CrashPoints, RenameNeverReplaces) {
  root.write("c/tmp", std::string("new"));
  root.write("c/taken", std::string("old"));
  // A link to nothing looks free to a check that follows links, yet its name is taken and the
  // rename must refuse it.
  ASSERT_EQ(::symlink("/nonexistent", root.file("c/dangling").c_str()), 0);
  EXPECT_EQ(host::rename_no_replace(root.file("c/tmp"), root.file("c/taken")), EEXIST);
  EXPECT_EQ(host::rename_no_replace(root.file("c/tmp"), root.file("c/dangling")), EEXIST);
  EXPECT_EQ(root.read("c/taken"), (Bytes {'o', 'l', 'd'}));
  // readlink puts no terminator, so the buffer is zeroed and its last byte held back.
  char target[32] = {};
  EXPECT_GT(::readlink(root.file("c/dangling").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/nonexistent");
  EXPECT_EQ(host::rename_no_replace(root.file("c/tmp"), root.file("c/free")), 0);
  EXPECT_EQ(root.read("c/free"), (Bytes {'n', 'e', 'w'}));
  EXPECT_FALSE(root.exists("c/tmp"));
}

TEST_F(CrashPoints, TemporaryNamesBeginWithANonDigit) {
  const std::string t = host::temporary_name(root.file("c/17"));
  const std::string name = t.substr(t.rfind('/') + 1);
  EXPECT_EQ(name, "~17.tmp-" + std::to_string(::getpid()));
  EXPECT_TRUE(host::is_temporary_name(name));
  // These fail for want of the leading tilde, or of digits and nothing else after the dash.
  for (const char* other : {"17", "17.tmp-12", "~17.tmp-", "~17.tmp-1x", "~.tmp-5x"})
    EXPECT_FALSE(host::is_temporary_name(other)) << other;
}

TEST_F(CrashPoints, InPlaceWritesNeverCreate) {
  EXPECT_EQ(host::write_in_place(root.file("c/db"), 86, Bytes(86, 1)), ENOENT);
  EXPECT_FALSE(root.exists("c/db"));
  root.write("c/db", Bytes(4, 0));
  // Three bytes at offset 2 of a four-byte file replace the last two and lengthen it to five.
  ASSERT_EQ(host::write_in_place(root.file("c/db"), 2, Bytes {7, 8, 9}), 0);
  EXPECT_EQ(root.read("c/db"), (Bytes {0, 0, 7, 8, 9}));
  // Asks for 10 bytes where 2 are left: a short read is a result, not an error.
  const auto back = host::read_file_at(root.file("c/db"), 3, 10);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, (Bytes {8, 9}));
}

}  // namespace
