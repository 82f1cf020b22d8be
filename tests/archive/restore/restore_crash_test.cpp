// The restore of one disk killed before each of its file-changing calls, under
// each standing conflict policy: whatever the kill left, every archive file is
// whole (its old bytes or a backed-up page), and a full run afterwards ends as
// the policy says.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "platform/files.h"
#include "tests/archive/restore/restore_fixture.h"
#include "tests/support/crash_harness.h"

namespace {

using q7test::Bytes;
using q7test::RestoreTest;

const char* kCompleted = "Disk completed successfully.\nPress 'Cancel' if you have no more disks.";

class RestoreCrashTest : public RestoreTest {
 protected:
  static Bytes old_page(int n) { return page(n, 77); }
  void reset() {
    std::filesystem::remove_all(root.file("c/archive"));
    std::filesystem::remove_all(root.file("c/temp"));
    root.mkdir("c/temp");
    for (int n = 1; n <= 3; ++n) root.write("c/archive/" + std::to_string(n), old_page(n));
    root.write("c/archive/0", std::string("3"));
    root.write("c/programs/DB", Bytes(86 * 4, 0));
    disk(1, {entry(1), entry(2), entry(3), entry(4)});
  }
  // Every file of the archive is a whole page: its own old bytes or a page of
  // the backup; temporaries are named so that no scan takes them for pages.
  void invariants(const std::string& when) {
    for (const auto& [name, bytes] : archive()) {
      if (name == "0" || name.starts_with("~")) continue;
      const int n = archive_number_of(name);
      ASSERT_GT(n, 0) << when << ": " << name;
      bool whole = n <= 3 && bytes == old_page(n);
      for (int k = 1; k <= 4; ++k) whole = whole || bytes == page(k);
      EXPECT_TRUE(whole) << when << ": " << name << " is no whole page";
    }
  }
  // `expected`: the archive after the full run; for Append only its pages up to
  // `exact_up_to`, since a second run of the same disk appends its conflicts
  // again (by design): above it each appended page must be there at least once,
  // and nothing but the disk's pages.
  void run_policy(int policy, const std::map<std::string, Bytes>& expected, int exact_up_to = 65535) {
    q7test::CrashHarness harness;
    harness.reset = [this] { reset(); };
    harness.operation = [this, policy] {
      host::set_flush_to_disk(false);
      open_on('D');
      restore_state.policy = policy;
      press_start();
      return restore_state.message == kCompleted ? 0 : 1;
    };
    harness.after_kill = [this](const q7test::ChildRun& run) { invariants("killed before " + run.where); };
    harness.end_state = [this, &expected, exact_up_to](const q7test::ChildRun& run) {
      const std::string when = "after a kill before " + run.where;
      auto a = archive();
      a.erase("0");
      std::map<std::string, Bytes> exact, above;
      for (const auto& [name, bytes] : a) (archive_number_of(name) <= exact_up_to ? exact : above)[name] = bytes;
      std::map<std::string, Bytes> expected_exact;
      std::vector<Bytes> appended;
      for (const auto& [name, bytes] : expected) {
        if (archive_number_of(name) <= exact_up_to)
          expected_exact[name] = bytes;
        else
          appended.push_back(bytes);
      }
      EXPECT_EQ(exact, expected_exact) << when;
      for (const Bytes& b : appended) {
        bool found = false;
        for (const auto& [name, bytes] : above) found = found || bytes == b;
        EXPECT_TRUE(found) << when;
      }
      // A page the killed run had placed conflicts with itself on the second
      // run and is appended as well: any page of the disk may be there.
      for (const auto& [name, bytes] : above) {
        bool from_disk = false;
        for (int k = 1; k <= 4; ++k) from_disk = from_disk || bytes == page(k);
        EXPECT_TRUE(from_disk) << when << ": " << name;
      }
    };
    const auto kills = harness.run();
    EXPECT_GE(kills.size(), 12u);  // four entries unpacked, four pages placed
  }
};

TEST_F(RestoreCrashTest, Overwrite) {
  run_policy(kPolicyOverwrite, {{"1", page(1)}, {"2", page(2)}, {"3", page(3)}, {"4", page(4)}});
}

TEST_F(RestoreCrashTest, Append) {
  run_policy(kPolicyAppend, {{"1", old_page(1)},
                             {"2", old_page(2)},
                             {"3", old_page(3)},
                             {"4", page(4)},
                             {"5", page(1)},
                             {"6", page(2)},
                             {"7", page(3)}},
             4);
}

TEST_F(RestoreCrashTest, Skip) {
  run_policy(kPolicySkip, {{"1", old_page(1)}, {"2", old_page(2)}, {"3", old_page(3)}, {"4", page(4)}});
}

}  // namespace
