// The reindex passes over fixture archives: the full pass's renames, refusals
// and index, the quick pass's repairs and failures, the compression, and all
// three killed at each file-changing call.
#include "archive/reindex/reindex_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "archive/index/archive_index.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/crash_harness.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/study_text.h"

namespace {

using q7test::Bytes;

// A built page of `size` bytes whose header names the patient.
Bytes page(const std::string& name, std::size_t size = kPageHeaderSize) {
  Bytes b = browse_test::archived_page(name, "ID-" + name, "05/19/2008 10:14 AM");
  // Cuts or zero-fills to the exact size. The default is the smallest the passes accept;
  // AShortPageIsNoPage asks for one byte less to be refused.
  b.resize(size, 0);
  return b;
}

// Each test lays out files below root, runs a pass directly and then reads the results back from
// disk. root is declared before archive because archive is constructed from it.
class Reindex : public testing::Test {
 protected:
  q7test::TempRoot root;
  browse_test::Archive archive {root};
  ReindexCounters counters;

  void SetUp() override { root.mkdir("c/temp"); }

  // The studies menu with one study, the carotid sample (under another number
  // when asked): a page without elements whose header lines are empty is that
  // study's.
  void install_menu(int number = 20) {
    std::ifstream in(std::string(Q7_SOURCE_DIR) + "/tools/demo/studies/00000020.txt");
    std::stringstream text;
    text << in.rdbuf();
    Bytes study, menu;
    std::string error;
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(q7gen::study_from_text(text.str(), study, error)) << error;
    char name[32];
    // The study file's name is the number padded to eight digits: 20 gives 00000020.sty and 65556
    // gives 00065556.sty.
    std::snprintf(name, sizeof name, "c/studies/%08d.sty", number);
    root.write(name, study);
    ASSERT_TRUE(q7gen::menu_from_text("record = menu\nlabel = \"Studies\"\nchildren = 1\nfirst_child = 1\n"
                                      "record = study\nlabel = \"Carotid\"\nstudy = \"" +
                                          std::to_string(number) + "\"\n",
                                      menu, error))
        << error;
    root.write("c/studies/vconfig.mnu", menu);
  }
  // No log file reads as an empty string, so comparing with "" means that nothing was logged.
  std::string log() const {
    if (!root.exists("c/temp/dbindex.log")) return {};
    const Bytes b = root.read("c/temp/dbindex.log");
    return std::string(b.begin(), b.end());
  }
  // Reads the record from the index on disk. archive.record(n) is a different thing: it edits the
  // fixture's copy in memory, which reaches the disk only through write_index().
  ArchiveDbRecord record(int n) const {
    ArchiveDbRecord r {};
    EXPECT_TRUE(read_db_record(n, r)) << n;
    return r;
  }
  std::string counter() const {
    const Bytes b = root.read("c/archive/0");
    return std::string(b.begin(), b.end());
  }
};

TEST_F(Reindex, FullPassRenamesAForeignExtensionAndIndexesEveryPage) {
  install_menu();
  root.write("c/archive/1", page("ONE"));
  root.write("c/archive/2", page("TWO"));
  root.write("c/archive/5.VLX", page("FIVE"));
  // The counter starts too low on purpose; the pass must raise it to 5, the highest page number
  // after the rename.
  root.write("c/archive/0", std::string("2"));
  full_reindex(counters, nullptr, nullptr, last_archive_number(1));
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"0", "1", "2", "5"}));
  EXPECT_EQ(counter(), "5");
  EXPECT_EQ(counters.renamed, 1);
  EXPECT_EQ(counters.processed_ok, 2) << "the renamed file is counted once, as renamed";
  // The two pages already well named plus the renamed one: 2 + 1 = 3.
  EXPECT_EQ(counters.created, 3);
  EXPECT_EQ(counters.skipped, 0);
  // The index has a fixed size, 50001 records of 86 bytes or 4,300,086 in all, however few pages
  // there are. Record n starts at byte n * 86, so record 5 is at 430.
  EXPECT_EQ(root.read("c/programs/DB").size(), 50001u * 86u);
  for (auto [n, name] : {std::pair {1, "ONE"}, {2, "TWO"}, {5, "FIVE"}}) {
    const ArchiveDbRecord r = record(n);
    EXPECT_TRUE(db_record_checksum(r));
    EXPECT_EQ(r.flags, kArchiveRecordInUse);
    EXPECT_STREQ(r.name, name);
    EXPECT_EQ(r.study, 20) << "recognised";
  }
  EXPECT_EQ(record(3).flags, 0);
  EXPECT_EQ(log(), "");
}

TEST_F(Reindex, FullPassOfAnEmptyFolder) {
  // An old index of three garbage records, to show that the new one replaces it whole instead of
  // being written over its start.
  root.write("c/programs/DB", Bytes(86 * 3, 0xAA));
  full_reindex(counters, nullptr, nullptr, 0);
  // An unused record is 86 zero bytes.
  EXPECT_EQ(root.read("c/programs/DB"), Bytes(50001u * 86u, 0));
  EXPECT_EQ(counter(), "0");
}

TEST_F(Reindex, OnlyArchiveNamesAreIndexed) {
  install_menu();
  // Larger than a signed 32-bit number can hold, and as a record number it would lie 4,000,000,000
  // * 86 = 344,000,000,000 bytes into the index.
  root.write("c/archive/4000000000", page("HUGE"));
  root.write("c/archive/017", page("LEADING ZERO"));
  root.write("c/archive/abc", page("LETTERS"));
  root.write("c/archive/17.bak", page("SEVENTEEN"));
  root.write("c/archive/~9.tmp-1", page("LEFTOVER"));
  root.write("c/archive/0", std::string("17"));
  full_reindex(counters, nullptr, nullptr, 17);
  EXPECT_EQ(root.list("c/archive"),
            (std::vector<std::string> {"0", "017", "17", "4000000000", "abc", "~9.tmp-1"}));
  // The three are 4000000000, 017 and abc. 17.bak counts as renamed, and the temporary is not
  // counted at all.
  EXPECT_EQ(counters.skipped, 3);
  EXPECT_EQ(counters.processed_ok, 0);
  EXPECT_EQ(counters.renamed, 1);
  EXPECT_STREQ(record(17).name, "SEVENTEEN");
  EXPECT_EQ(counter(), "17");
  for (const char* name : {"4000000000", "017", "abc"})
    EXPECT_NE(log().find(std::string("Not an archive file name, skipped: \"") + name + "\""), std::string::npos)
        << name;
  EXPECT_EQ(log().find("~9"), std::string::npos) << "temporaries are passed over silently";
  EXPECT_EQ(root.read("c/programs/DB").size(), 50001u * 86u) << "no seek far past the end";
}

TEST_F(Reindex, ARenameNeverReplacesAPage) {
  install_menu();
  root.write("c/archive/5", page("OLD FIVE"));
  root.write("c/archive/5.VLX", page("NEW FIVE"));
  full_reindex(counters, nullptr, nullptr, 5);
  // Both pages stay under their own names. The 0 was not laid out by the test: the pass writes the
  // counter.
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"0", "5", "5.VLX"}));
  EXPECT_EQ(root.read("c/archive/5.VLX"), page("NEW FIVE"));
  EXPECT_EQ(counters.rename_failed, 1);
  // errno 17 is EEXIST: the rename is refused because the target is there, and 5.VLX keeps its
  // contents.
  EXPECT_NE(log().find("Error renaming C:\\ARCHIVE\\5.VLX to C:\\ARCHIVE\\5 (errno 17).\r\n\r\n"), std::string::npos)
      << log();
  EXPECT_STREQ(record(5).name, "OLD FIVE");
}

TEST_F(Reindex, AShortPageIsNoPage) {
  install_menu();
  root.write("c/archive/1", page("SHORT", kPageHeaderSize - 1));
  root.write("c/archive/2", page("WHOLE"));
  full_reindex(counters, nullptr, nullptr, 2);
  EXPECT_EQ(counters.removed_filesize, 1);
  EXPECT_NE(log().find("Invalid VLX size, filename \"C:\\ARCHIVE\\1\""), std::string::npos);
  EXPECT_EQ(record(1).flags, 0);
  EXPECT_STREQ(record(2).name, "WHOLE");
  // The quick pass over the same index with page 1 back in use: removed, failed.
  archive.records.resize(1);
  // The record is built from a whole page while the file on disk is still one byte short, so the
  // record itself is sound and only the file's size can give it away.
  archive.record(1) = build_db_record(page("SHORT"), 0);
  archive.record(2) = build_db_record(page("WHOLE"), 0);
  archive.write_index();
  root.write("c/archive/0", std::string("2"));
  EXPECT_EQ(quick_reindex(counters, nullptr, nullptr), 1);
  // Still 1 and not 2 although the same counters object went through the full pass, so a pass has
  // to start its counts afresh.
  EXPECT_EQ(counters.removed_filesize, 1);
  EXPECT_EQ(record(1).flags, 0);
  EXPECT_NE(log().find("VLX filesize incorrect, file number 1."), std::string::npos);
}

// No menu is installed, so recognition fails. The page must still get its record and count as
// processed, with the failure told only by study 0 and the log.
TEST_F(Reindex, AnUnrecognisedPageIsIndexedAsStudyZero) {
  root.write("c/archive/1", page("ONE"));
  full_reindex(counters, nullptr, nullptr, 1);
  EXPECT_EQ(record(1).flags, kArchiveRecordInUse);
  EXPECT_EQ(record(1).study, 0);
  EXPECT_EQ(counters.processed_ok, 1);
  EXPECT_EQ(counters.skipped, 0);
  EXPECT_NE(log().find("Failed to open vconfig.mnu\r\n"), std::string::npos);
  EXPECT_NE(log().find("RIPROC failed, filename \"1\"\r\n"), std::string::npos);
}

TEST_F(Reindex, AStudyNumberTheRecordCannotHoldIsIndexedAsZero) {
  // 300 and 65556 cut to a byte or to the step word's 16 bits would name study 44 or 20.
  for (auto [number, stored] : {std::pair {20, 20}, {300, 0}, {65556, 0}}) {
    // Each round writes a further study file and replaces the menu, which then lists only the new
    // number.
    install_menu(number);
    root.write("c/archive/1", page("ONE"));
    full_reindex(counters, nullptr, nullptr, 1);
    EXPECT_EQ(record(1).study, stored) << number;
    // Study 0 alone would look the same as a page nobody recognised; the empty log tells the two
    // apart.
    EXPECT_EQ(log(), "") << number << ": recognised, not failed";
  }
}

TEST_F(Reindex, QuickPassRepairsWhatItCan) {
  install_menu();
  archive.page(1, "ONE", "ID-ONE", "05/19/2008 10:14 AM")
      .page(2, "TWO", "ID-TWO", "05/19/2008 10:14 AM")
      .page(3, "THREE", "ID-THREE", "05/19/2008 10:14 AM")
      .page(4, "FOUR", "ID-FOUR", "05/19/2008 10:14 AM");
  for (int n = 1; n <= 4; ++n) {
    // Brings each page to the smallest accepted size, so that the size check does not decide the
    // outcome of this test.
    Bytes full = root.read(archive.file_of(n));
    full.resize(kPageHeaderSize, 0);
    root.write(archive.file_of(n), full);
  }
  // Flipping one bit is sure to make the stored checksum wrong while the other fields stay good.
  archive.record(1).checksum ^= 1;                  // bad checksum, page there: rebuilt
  archive.record(2).checksum ^= 1;                  // bad checksum, page gone: zeroed
  std::remove(root.file(archive.file_of(2)).c_str());
  std::memcpy(archive.record(3).name, "THREX", 5);  // disagrees with its page: rebuilt
  // The checksum is made to fit the altered name, so record 3 passes that check and only the
  // comparison with its page can find the difference.
  db_record_checksum(archive.record(3), &archive.record(3).checksum);
  archive.record(5);                                // a disabled record
  archive.write_index();
  root.write("c/archive/0", std::string("5"));
  // Page 5 exists, yet its record is disabled. The quick pass counts it as such and does not bring
  // it into use.
  root.write("c/archive/5", page("FIVE"));
  // Repairs are not failures: the pass still returns 0.
  EXPECT_EQ(quick_reindex(counters, nullptr, nullptr), 0);
  EXPECT_EQ(counters.checksum_repaired, 2);
  EXPECT_EQ(counters.failed_verification, 1);
  EXPECT_EQ(counters.verified_ok, 1);
  EXPECT_EQ(counters.enabled, 2);
  EXPECT_EQ(counters.disabled, 1);
  // The counts add up: 2 checksum repairs, 2 enabled and 1 disabled make 5 checked, and the 2
  // enabled are 1 verified and 1 failed verification.
  EXPECT_EQ(counters.checked, 5);
  EXPECT_STREQ(record(1).name, "ONE");
  EXPECT_EQ(record(1).study, 20);
  EXPECT_EQ(record(2).flags, 0);
  EXPECT_TRUE(db_record_checksum(record(2)));
  EXPECT_STREQ(record(3).name, "THREE");
  for (const char* line : {"Checksum failed on record 1.", "Checksum failed on record 2.",
                           "Verification failed on record 3."})
    EXPECT_NE(log().find(line), std::string::npos) << line;
}

TEST_F(Reindex, QuickPassStopsAtAMissingPageOrNoIndex) {
  EXPECT_EQ(quick_reindex(counters, nullptr, nullptr), 1) << "no index";
  archive.page(1, "ONE", "", "").page(2, "TWO", "", "").write_index();
  std::remove(root.file("c/archive/1").c_str());
  EXPECT_EQ(quick_reindex(counters, nullptr, nullptr), 1);
  EXPECT_EQ(counters.removed_no_file, 1);
  EXPECT_EQ(counters.checked, 1) << "stopped there";
  // The record of the missing page is cleared on disk before the pass gives up, so the failure
  // leaves its mark in the index.
  EXPECT_EQ(record(1).flags, 0);
  EXPECT_NE(log().find("VLX file missing, record number 1."), std::string::npos);
  // 40 bytes is less than one 86-byte record, so the index opens but even record 0 cannot be read
  // in full.
  root.write("c/programs/DB", Bytes(40, 0));
  EXPECT_EQ(quick_reindex(counters, nullptr, nullptr), 1);
  EXPECT_NE(log().find("Failed to read 0 record from Database."), std::string::npos);
}

TEST_F(Reindex, CompressClosesTheGapsAndDropsLeftovers) {
  root.write("c/archive/2", page("TWO"));
  root.write("c/archive/3", page("THREE"));
  root.write("c/archive/7", page("SEVEN"));
  root.write("c/archive/~3.tmp-99999", page("LEFTOVER"));
  root.write("c/archive/0", std::string("7"));
  // The result is the number of pages left, which is also the highest number now in use; it is
  // what the full pass is given next.
  EXPECT_EQ(compress_archive(counters, nullptr, nullptr), 3);
  EXPECT_EQ(counters.at_most, 7);
  // The counter is gone as well as the leftover. The full pass below writes it anew, so
  // compression is complete only together with that pass.
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"1", "2", "3"}));
  EXPECT_EQ(root.read("c/archive/1"), page("TWO"));
  EXPECT_EQ(root.read("c/archive/2"), page("THREE"));
  EXPECT_EQ(root.read("c/archive/3"), page("SEVEN"));
  full_reindex(counters, nullptr, nullptr, 3, false);
  EXPECT_EQ(counter(), "3");
  EXPECT_STREQ(record(3).name, "SEVEN");
}

TEST_F(Reindex, CompressKeepsPagesInPlaceAndNumbersForeignFiles) {
  root.write("c/archive/1", page("ONE"));
  root.write("c/archive/2", page("TWO"));
  root.write("c/archive/5", page("FIVE"));
  root.write("c/archive/9.bak", page("BAK"));
  // Pages 1 and 2 keep their numbers, 5 moves down to 3, and the foreign file comes after the
  // numbered pages as 4. No counter file is needed for this.
  EXPECT_EQ(compress_archive(counters, nullptr, nullptr), 4);
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"1", "2", "3", "4"}));
  EXPECT_EQ(root.read("c/archive/3"), page("FIVE"));
  EXPECT_EQ(root.read("c/archive/4"), page("BAK"));
}

// ---- Killed at each call ----

std::vector<Bytes> sorted_contents(const q7test::TempRoot& root) {
  // Gathers the pages' contents without their names. Sorting makes the comparison blind to
  // renames, while a lost, doubled or damaged page still shows. The counter and names with a tilde
  // are left out because they are not pages.
  std::vector<Bytes> out;
  for (const std::string& name : root.list("c/archive"))
    if (name != "0" && name.find('~') == std::string::npos) out.push_back(root.read("c/archive/" + name));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Reindex, KilledAtEachCallTheOldIndexStaysWholeAndNoPageIsLost) {
  install_menu();
  auto reset = [&] {
    // An earlier run may have left pages under other names, so the folder is emptied before it is
    // laid out again.
    for (const std::string& name : root.list("c/archive")) std::remove(root.file("c/archive/" + name).c_str());
    archive.records.resize(1);
    archive.page(1, "ONE", "", "").page(2, "TWO", "", "");
    archive.write_index();
    root.write("c/archive/2", page("TWO"));
    root.write("c/archive/5.VLX", page("FIVE"));
    root.write("c/archive/7", page("SEVEN"));
    root.write("c/archive/0", std::string("7"));
  };
  reset();
  const Bytes old_index = root.read("c/programs/DB");
  // Taken right after a reset, these are the states that the checks after each kill compare with.
  const std::vector<Bytes> pages = sorted_contents(root);

  for (const bool compress : {false, true}) {
    Bytes complete;
    q7test::CrashHarness harness;
    harness.reset = reset;
    harness.operation = [compress] {
      ReindexCounters c;
      long about = 7;
      // Compression hands its own page count to the full pass, as in normal use; without it the
      // highest number laid out by reset, 7, is passed.
      if (compress) about = compress_archive(c, nullptr, nullptr);
      full_reindex(c, nullptr, nullptr, about, !compress);
      return 0;
    };
    harness.after_kill = [&](const q7test::ChildRun& run) {
      const std::string when = std::string(compress ? "compress" : "full") + ", killed before " + run.where;
      EXPECT_EQ(sorted_contents(root), pages) << when << ": every page exactly once";
      const Bytes index = root.read("c/programs/DB");
      // Either the old index is there byte for byte, or a new one at its full size with a good
      // checksum on each record, unused ones included. A half-written index matches neither.
      if (index != old_index) {
        ASSERT_EQ(index.size(), 50001u * 86u) << when;
        for (std::size_t k = 0; k < index.size() / 86; ++k) {
          ArchiveDbRecord r;
          std::memcpy(&r, index.data() + k * 86, 86);
          ASSERT_TRUE(db_record_checksum(r)) << when << ": record " << k;
        }
      }
    };
    harness.end_state = [&](const q7test::ChildRun& run) {
      const std::string when = std::string(compress ? "compress" : "full") + ", run again after " + run.where;
      EXPECT_EQ(sorted_contents(root), pages) << when;
      // The four pages are 1, 2, 5.VLX and 7. A full pass only drops the extension, giving 1, 2, 5
      // and 7; compression closes the gaps to 1 to 4.
      for (int n : compress ? std::vector<int> {1, 2, 3, 4} : std::vector<int> {1, 2, 5, 7}) {
        ArchiveDbRecord r {};
        ASSERT_TRUE(read_db_record(n, r)) << when;
        EXPECT_EQ(r.flags, kArchiveRecordInUse) << when << ": record " << n;
      }
    };
    const auto kills = harness.run();
    // The checks above run once per kill, so too few kills would let the test pass without having
    // tried much.
    EXPECT_GE(kills.size(), compress ? 6u : 4u);
  }
}

TEST_F(Reindex, AQuickPassKilledAtEachCallLeavesEachRecordOldOrRepaired) {
  install_menu();
  auto reset = [&] {
    archive.records.resize(1);
    for (int n = 1; n <= 3; ++n) {
      Bytes p = page("PAGE " + std::to_string(n));
      root.write(archive.file_of(n), p);
      archive.record(n) = build_db_record(p, 0);
    }
    archive.record(1).checksum ^= 1;             // repaired from its page
    std::memcpy(archive.record(3).name, "X", 1);  // rebuilt from its page
    // Record 3 now reads "XAGE 3" under a matching checksum, so it takes the comparison with the
    // page to find it, while record 1 is caught by its checksum.
    db_record_checksum(archive.record(3), &archive.record(3).checksum);
    archive.write_index();
    root.write("c/archive/0", std::string("3"));
  };
  reset();
  const Bytes before = root.read("c/programs/DB");
  const std::vector<Bytes> pages = sorted_contents(root);
  // One undisturbed run gives the repaired index to compare with. It changes the files, so the
  // harness needs reset to bring the damage back.
  ASSERT_EQ(quick_reindex(counters, nullptr, nullptr), 0);
  const Bytes after = root.read("c/programs/DB");
  // If nothing had been repaired, old and repaired would be the same and the checks below would
  // prove nothing.
  ASSERT_NE(before, after);

  q7test::CrashHarness harness;
  harness.reset = reset;
  harness.operation = [] {
    ReindexCounters c;
    return quick_reindex(c, nullptr, nullptr);
  };
  harness.after_kill = [&](const q7test::ChildRun& run) {
    const Bytes index = root.read("c/programs/DB");
    ASSERT_EQ(index.size(), before.size()) << run.where;
    for (std::size_t k = 0; k < index.size() / 86; ++k) {
      // Unlike the full pass, this one may leave a mixture: each 86-byte record is judged alone
      // and must equal its old or its repaired form, never a blend of the two.
      const bool old = std::equal(index.begin() + k * 86, index.begin() + (k + 1) * 86, before.begin() + k * 86);
      const bool repaired = std::equal(index.begin() + k * 86, index.begin() + (k + 1) * 86, after.begin() + k * 86);
      EXPECT_TRUE(old || repaired) << "killed before " << run.where << ": record " << k;
    }
    EXPECT_EQ(sorted_contents(root), pages) << run.where;
  };
  harness.end_state = [&](const q7test::ChildRun& run) {
    // A second run after any kill must end in the same bytes as the undisturbed run, so records
    // already repaired are not changed again.
    EXPECT_EQ(root.read("c/programs/DB"), after) << "run again after " << run.where;
  };
  EXPECT_GE(harness.run().size(), 2u);
}

}  // namespace
