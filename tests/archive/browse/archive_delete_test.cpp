// Deleting an archived page killed at each file-changing call: a record is never
// cleared while its page is still there, and every record stays whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archive/browse/archive_search.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/crash_harness.h"

namespace {

// Kills the deletion of page 17 before its file-changing calls and checks the folder and the index
// each time. The harness is given reset to lay out pages 16 to 18, the deletion to run, and checks
// for the state after a kill and for the end state. The page must go before its record is cleared,
// so an interruption may leave a record without a page but never a page without its record.
class DeleteCrash : public testing::Test {
 protected:
  q7test::TempRoot root;
  browse_test::Archive archive {root};

  void reset() {
    // Drops all but the blank record 0, so nothing from an earlier run survives.
    archive.records.resize(1);
    for (int n = 16; n <= 18; ++n) archive.page(n, "SMITH^" + std::to_string(n), "", "01/01/2008 09:00 AM");
    archive.write_index();
    patient_list.count = 1;
    // The deletion takes a position in the list, not a page number, so entry 0 has to name page
    // 17.
    std::snprintf(patient_list.entries[0].file_name, 13, "17");
  }

  void invariants(const std::string& when) {
    for (int n = 16; n <= 18; ++n) {
      ArchiveDbRecord r {};
      ASSERT_TRUE(read_db_record(n, r)) << when;
      EXPECT_TRUE(db_record_checksum(r)) << when << ": record " << n;
      if (root.exists("c/archive/" + std::to_string(n))) {
        EXPECT_EQ(r.flags, kArchiveRecordInUse) << when << ": page " << n << " lost its record";
      }
    }
  }
};

TEST_F(DeleteCrash, NoRecordIsClearedWhileItsPageExists) {
  q7test::CrashHarness harness;
  harness.reset = [this] { reset(); };
  harness.operation = [] { return delete_archived_page(0); };
  harness.after_kill = [this](const q7test::ChildRun& run) { invariants("killed before " + run.where); };
  harness.end_state = [this](const q7test::ChildRun& run) {
    const std::string when = "after a kill before " + run.where;
    invariants(when);
    EXPECT_FALSE(root.exists("c/archive/17")) << when;
    ArchiveDbRecord r {};
    ASSERT_TRUE(read_db_record(17, r));
    EXPECT_EQ(r.flags, 0) << when;
    EXPECT_TRUE(root.exists("c/archive/16") && root.exists("c/archive/18")) << when;
  };
  const auto kills = harness.run();
  EXPECT_GE(kills.size(), 2u) << "the deletion and the record's write";
}

}  // namespace
