// The Backup Archive state machine without its screen: disk sets on diskette
// images swapped between disks, the checked copy, the budget, disks too small,
// cancels and faults, each ending in the state and message the operator sees.
#include "archive/backup/backup_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/diskette_prep.h"
#include "archive/backup/zip_writer.h"
#include "archive/index/archive_index.h"
#include "platform/crash_points.h"
#include "platform/diskette/dos_files.h"
#include "platform/diskette/sector_device.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using q7test::random_bytes;
// The tests play the operator: they press keys through backup_start_continue, backup_option and
// backup_exit_cancel, call backup_step in a loop where a screen would poll, and read the outcome
// from the global backup_state. The image file a.img is the diskette in drive A:, so changing the
// diskette means renaming files, and results are read back from the image with outside tools.
// backup_open comes before the first press, and a case that shares a fixture with the next one
// calls backup_close first. Overwrite answers, fault hooks and the setup are globals too, which
// the fixture sets and clears. The BackupFigures tests need no disk and compare tables of inputs
// and results.
Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The overwrite question is answered by a plain function, which can carry no state of its own, so
// the reply and the number of times it was asked live in globals. SetUp puts them back to No and
// zero.
bool g_overwrite_answer = false;
int g_overwrite_asked = 0;
bool answer_overwrite() {
  ++g_overwrite_asked;
  return g_overwrite_answer;
}

class BackupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hardware_setup = default_setup();
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/temp");
    root.mkdir("c/archive");
    root.mkdir("c/programs");
    backup_ask = {answer_overwrite, nullptr};
    g_overwrite_answer = false;
    g_overwrite_asked = 0;
  }
  // A failed ASSERT leaves a test body early, past its own cleanup, so the hooks are cleared here
  // as well; one left set would act on the next test in the process. The temporary root is a
  // member and still exists while backup_close runs.
  void TearDown() override {
    backup_close();
    host::diskette::set_sector_fault(nullptr);
    host::set_disk_free_hook(nullptr);
    backup_ask = {};
  }
  // Pages 1..sizes.size() (a size of 0: no page, record not in use; negative:
  // a page whose record is not in use) and the index over them.
  void archive(const std::vector<long>& sizes) {
    // Record n lies at n times kArchiveRecordSize and pages count from 1, so there is one record
    // more than there are pages: two pages need three records. Record 0 and those of unused pages
    // stay zero.
    Bytes db(kArchiveRecordSize * (sizes.size() + 1), 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      if (sizes[i] == 0) continue;
      // A seed per page gives each its own bytes, so a mixed-up page shows in a comparison. Random
      // bytes hardly shrink in a zip, which lets the tests reckon disk use from page sizes.
      Bytes page = random_bytes(static_cast<std::size_t>(sizes[i] < 0 ? -sizes[i] : sizes[i]), 100 + i);
      root.write("c/archive/" + std::to_string(n), page);
      pages[n] = page;
      // The page file is already written here, so a negative size leaves a file that exists while
      // its record says it is not in use.
      if (sizes[i] < 0) continue;
      ArchiveDbRecord r = build_db_record(page, 1);
      std::memcpy(db.data() + kArchiveRecordSize * static_cast<std::size_t>(n), &r, sizeof r);
      in_use.push_back(n);
    }
    root.write("c/programs/DB", db);
  }
  std::string image(const std::string& name = "a.img") const { return root.file(name); }
  void blank(const std::string& name, int kb = 720) { ASSERT_TRUE(q7test::mformat_image(image(name), kb)); }
  // Steps until the state is one that waits for the operator.
  void run() {
    // The limit turns a state machine that never settles into a failed test. It is far above real
    // need: a zip of 600,000 bytes copied at 512 bytes a step takes about 1,200 steps.
    for (int i = 0; i < 200000; ++i) {
      if (backup_state.state == kBackupIdle || backup_state.state == kBackupWaitDisk ||
          backup_state.state == kBackupFinished)
        return;
      backup_step();
    }
    FAIL() << "the backup never stopped, state " << backup_state.state;
  }
  // Reaching the limit is not reported here; the state afterwards tells the caller whether the
  // wanted point was met. The condition is a plain function pointer, so it can look only at
  // globals such as backup_state.
  void step_until(bool (*done)()) {
    for (int i = 0; i < 200000 && !done(); ++i) backup_step();
  }
  // Start from state 1 and Continue on the first disk.
  void start(int preparation = kPrepNone, int density = kDensity720) {
    // Two presses are needed: the first goes from idle to waiting for a disk, the second begins
    // work on it. The options are set between them, so they hold for the first disk.
    backup_open();
    ASSERT_TRUE(backup_state.start_enabled);
    backup_start_continue();
    ASSERT_EQ(backup_state.state, kBackupWaitDisk);
    backup_option(preparation);
    backup_option(density);
    backup_start_continue();
  }
  // The disk's zip as mtools reads it, checked by the outside tools; its entries.
  q7test::ZipEntries disk_zip(const std::string& img, int disk) {
    char name[16];
    std::snprintf(name, sizeof name, "VLX_%04d.ZIP", disk);
    Bytes zip;
    // EXPECT is used because ASSERT needs a function returning void. The zip leaves the image
    // through mtools and goes to C: under one name, which the outside tools open by host path and
    // read_zip_entries by DOS path.
    EXPECT_TRUE(q7test::mcopy_out(img, name, zip)) << img << " " << name;
    root.write("c/check.zip", zip);
    EXPECT_TRUE(q7test::outside_checks_pass(root.file("c/check.zip"))) << name;
    q7test::ZipEntries entries;
    EXPECT_TRUE(q7test::read_zip_entries("C:\\CHECK.ZIP", entries));
    return entries;
  }
  std::string listing(const std::string& img) {
    std::string out;
    q7test::mdir_listing(img, out);
    return out;
  }
  q7test::TempRoot root;
  // Page contents by number, including pages that are not in use; in_use lists only the numbers
  // the index marks, in rising order.
  std::map<int, Bytes> pages;
  std::vector<int> in_use;
};

TEST_F(BackupRun, ThreeDisksHoldTheArchiveInIndexOrder) {
  // Eight pages in use of 200,000 bytes that do not compress: three fit a 720 KB
  // diskette. Page 5 is not in use and stays out.
  archive({200000, 200000, 200000, 200000, -200000, 200000, 200000, 200000, 200000});
  // A 720 KB diskette has 737,280 bytes in all. Three pages take 600,000 and a fourth would make
  // 800,000, so the eight pages split 3, 3 and 2.
  blank("a.img");
  blank("disk2.img");
  blank("disk3.img");
  start(kPrepErase);
  std::vector<std::string> images = {"a.img"};
  for (int disk = 1; disk <= 3; ++disk) {
    run();
    if (disk < 3) {
      ASSERT_EQ(backup_state.state, kBackupWaitDisk) << backup_state.message;
      EXPECT_EQ(backup_state.message, "Success. Please insert another diskette\n and press 'Continue'.");
      EXPECT_EQ(backup_state.disk_number, disk + 1);
      // The next diskette goes in; the filled one is kept aside.
      const std::string kept = "filled" + std::to_string(disk) + ".img";
      // The filled image has to leave the name a.img first, since a rename onto an existing file
      // would replace it and lose that disk.
      ASSERT_EQ(std::rename(image().c_str(), image(kept).c_str()), 0);
      ASSERT_EQ(std::rename(image("disk" + std::to_string(disk + 1) + ".img").c_str(), image().c_str()), 0);
      // The list follows each disk to the file it ends up in. After the loop it reads filled1.img,
      // filled2.img, a.img, so entry disk - 1 is the image of that disk.
      images.back() = kept;
      images.push_back("a.img");
      backup_option(kPrepNone);
      backup_start_continue();
    }
  }
  ASSERT_EQ(backup_state.state, kBackupFinished) << backup_state.message;
  EXPECT_EQ(backup_state.message, "Backup Completed Successfully.");
  EXPECT_FALSE(backup_state.start_enabled);
  EXPECT_FALSE(backup_state.arrows_on);
  EXPECT_FALSE(backup_state.options_on);

  std::vector<int> seen;
  for (int disk = 1; disk <= 3; ++disk) {
    SCOPED_TRACE(disk);
    const std::string img = image(images[static_cast<std::size_t>(disk - 1)]);
    const q7test::ZipEntries entries = disk_zip(img, disk);
    for (const auto& [name, bytes] : entries) {
      const int n = std::stoi(name);
      EXPECT_EQ(bytes, pages[n]) << name;
      seen.push_back(n);
    }
    EXPECT_EQ(listing(img).find("~VLXNEW"), std::string::npos);
    EXPECT_TRUE(q7test::fsck_clean(img));
  }
  // Equal lists prove that each page in use is on exactly one disk: a page left out, stored twice
  // or not in use would make them differ.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, in_use);
  // Three per disk: the second disk starts with the page the first could not take.
  const auto names = [](const q7test::ZipEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
  };
  EXPECT_EQ(names(disk_zip(image("filled1.img"), 1)), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(names(disk_zip(image("filled2.img"), 2)), (std::vector<std::string>{"4", "6", "7"}));
  EXPECT_EQ(names(disk_zip(image(), 3)), (std::vector<std::string>{"8", "9"}));
}

// The fixture writes no index unless archive() is called, so this test finds none. The press on
// Start must then change nothing, and exit returns true, meaning the screen may be left, because
// no backup is under way.
TEST_F(BackupRun, NoIndexMeansNoStart) {
  backup_open();
  EXPECT_FALSE(backup_state.start_enabled);
  EXPECT_EQ(backup_state.message, "Archive DB missing.  Please reindex.\nPress 'Exit' to go back.");
  backup_start_continue();
  EXPECT_EQ(backup_state.state, kBackupIdle);
  EXPECT_TRUE(backup_exit_cancel());
}

TEST_F(BackupRun, DriveArrowsSkipCAndOnlyDiskettesHaveOptions) {
  archive({1000});
  backup_open();
  // The rows form one walk from A:, each starting where the last ended: B, D, E, D, B, A, Z, A.
  // The final step returns to a diskette drive, which the checks after the loop rely on.
  struct Case {
    int direction;
    char drive;
    bool options;
  } cases[] = {{+1, 'B', true}, {+1, 'D', false}, {+1, 'E', false}, {-1, 'D', false}, {-1, 'B', true},
               {-1, 'A', true}, {-1, 'Z', false}, {+1, 'A', true}};
  for (const Case& c : cases) {
    backup_drive_arrow(c.direction);
    EXPECT_EQ(backup_state.drive, c.drive);
    EXPECT_TRUE(backup_state.options_on) << c.drive;
    EXPECT_EQ(backup_option(kDensity720), c.options) << c.drive;
    if (!c.options) {
      // Moving to a drive without options forces the preparation to None, and neither a direct
      // choice nor the step by 106 can change it there.
      EXPECT_EQ(backup_state.preparation, kPrepNone);
      EXPECT_FALSE(backup_option(kPrepErase));
      EXPECT_FALSE(backup_option(106));
    }
  }
  // Erase is chosen first to give a known starting point; one step by 106 then reaches Format, and
  // a second is refused.
  EXPECT_TRUE(backup_option(kPrepErase));
  EXPECT_TRUE(backup_option(106));
  EXPECT_EQ(backup_state.preparation, kPrepFormat);
  EXPECT_FALSE(backup_option(106));  // at the limit
  backup_start_continue();           // state 2: the arrows are off
  backup_drive_arrow(+1);
  EXPECT_EQ(backup_state.drive, 'A');
  // False means the press was used up as a cancel back to state 1 and the screen stays open.
  EXPECT_FALSE(backup_exit_cancel());
  EXPECT_EQ(backup_state.state, kBackupIdle);
  EXPECT_TRUE(backup_state.arrows_on);
}

TEST_F(BackupRun, AnExistingBackupIsOverwrittenOnlyOnYes) {
  archive({3000, 4000});
  blank("a.img");
  ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0001.ZIP", bytes_of("an older set")));
  ASSERT_TRUE(q7test::mcopy_in(image(), "KEEP.TXT", bytes_of("keep")));
  const Bytes before = q7test::read_host_file(image());
  start();
  run();
  EXPECT_EQ(g_overwrite_asked, 1);
  EXPECT_EQ(backup_state.state, kBackupWaitDisk);
  // After a No the whole image is compared, so the refusal must come before anything is written to
  // the diskette.
  EXPECT_EQ(q7test::read_host_file(image()), before);

  g_overwrite_answer = true;
  backup_start_continue();
  run();
  ASSERT_EQ(backup_state.state, kBackupFinished) << backup_state.message;
  EXPECT_EQ(disk_zip(image(), 1).size(), 2u);
  Bytes keep;
  ASSERT_TRUE(q7test::mcopy_out(image(), "KEEP.TXT", keep));
  EXPECT_EQ(keep, bytes_of("keep"));
}

// True past the middle of the copy, and also in any state outside preparing, building and copying,
// so stepping stops at an early failure instead of running on. The caller's check for kBackupCopy
// tells the two apart. With a total of 300,000, the copy has to pass 150,000.
bool copying_half_done() {
  return backup_state.state != kBackupCopy ? backup_state.state != kBackupBuild && backup_state.state != kBackupPrepare
                                           : backup_state.copied * 2 > backup_state.copy_total;
}

TEST_F(BackupRun, CancelWhileCopyingLeavesNoFileAndContinueRebuildsTheDisk) {
  archive({150000, 150000});
  blank("a.img");
  ASSERT_TRUE(q7test::mcopy_in(image(), "KEEP.TXT", bytes_of("keep")));
  const Bytes before = q7test::read_host_file(image());
  start();
  step_until(copying_half_done);
  ASSERT_EQ(backup_state.state, kBackupCopy);
  EXPECT_FALSE(backup_exit_cancel());
  EXPECT_EQ(backup_state.state, kBackupWaitDisk);
  EXPECT_EQ(backup_state.message, "Build Cancelled.\nInsert a disk and press 'Continue'.");
  EXPECT_EQ(backup_state.disk_number, 1);
  const std::string after_cancel = listing(image());
  EXPECT_EQ(after_cancel.find("VLX_"), std::string::npos) << after_cancel;
  EXPECT_EQ(after_cancel.find("~VLXNEW"), std::string::npos) << after_cancel;
  // Comparing the image and not just its listing also covers the FATs and the clusters marked
  // free.
  EXPECT_EQ(q7test::read_host_file(image()), before);

  backup_start_continue();
  run();
  ASSERT_EQ(backup_state.state, kBackupFinished) << backup_state.message;
  const q7test::ZipEntries entries = disk_zip(image(), 1);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("1"), pages[1]);
  EXPECT_EQ(entries.at("2"), pages[2]);
}

TEST_F(BackupRun, DisksTooSmallAndPagesTooLarge) {
  // Figures against the 737,280 bytes of the diskette: 400 KB of filler leaves at most 327,680,
  // plenty for a page of 1,000 bytes, so it is the headroom that refuses. 900,000 bytes exceed
  // even an empty disk. 500,000 would fit an empty one but not the 481,280 at most left beside 250
  // KB.
  struct Case {
    const char* what;
    std::vector<long> sizes;
    std::size_t filler;  // bytes already on the 720 KB diskette
    // Waiting for a disk where another diskette can help; idle where none can, as with an
    // oversized page or a wrong index.
    int state;
    const char* message;
  } cases[] = {
      {"no room for the headroom", {1000}, 400 * 1024, kBackupWaitDisk,
       "Insufficient disk space.  Please\nerase or insert another diskette."},
      {"a page larger than any disk", {900000}, 0, kBackupIdle,
       "Archive file 1 cannot fit on\none disk. Backup stopped."},
      {"a page that needs an empty disk", {500000}, 250 * 1024, kBackupWaitDisk,
       "Insufficient disk space.  Please\nerase or insert another diskette."},
      {"a page in use but missing", {1000, 0, 1000}, 0, kBackupIdle,
       "Archive database error.\nReindex archive and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pages.clear();
    in_use.clear();
    std::filesystem::remove_all(root.file("c/archive"));
    root.mkdir("c/archive");
    archive(c.sizes);
    // A size of 0 writes neither page nor record, so the in-use mark is set by hand in the first
    // byte of record 2 to make the index promise a page that does not exist.
    if (std::string(c.what) == "a page in use but missing") {
      // Record 2 says in use, the page is gone.
      Bytes db = root.read("c/programs/DB");
      db[kArchiveRecordSize * 2] = kArchiveRecordInUse;
      root.write("c/programs/DB", db);
    }
    std::remove(image().c_str());
    blank("a.img");
    if (c.filler) {
      ASSERT_TRUE(q7test::mcopy_in(image(), "FILL.BIN", random_bytes(c.filler, 9)));
    }
    const Bytes before = q7test::read_host_file(image());
    start();
    run();
    EXPECT_EQ(backup_state.state, c.state);
    EXPECT_EQ(backup_state.message, c.message);
    EXPECT_EQ(q7test::read_host_file(image()), before);
    backup_close();
  }
}

TEST_F(BackupRun, ACopyThatReadsBackWrongIsNoBackup) {
  archive({120000, 80000});
  blank("a.img");
  start();
  // Every read of the diskette while the copy is checked hands back changed bytes.
  host::diskette::set_sector_fault([](char, bool write, std::uint32_t sector) {
    // Only reads during the check are garbled. Sectors up to 40 are spared, and a 720 KB diskette
    // keeps its boot sector, FATs and root folder in the first 14, so the file is still found and
    // only its data compares wrong.
    return !write && sector > 40 && backup_state.phase == CopyPhase::Check ? host::diskette::kSectorGarbled : 0;
  });
  run();
  host::diskette::set_sector_fault(nullptr);
  EXPECT_EQ(backup_state.state, kBackupWaitDisk);
  EXPECT_EQ(backup_state.message, "Copy failed(2).  Please insert another\ndiskette and press 'Continue'.");
  const std::string files = listing(image());
  EXPECT_EQ(files.find("VLX_"), std::string::npos) << files;
  EXPECT_EQ(files.find("~VLXNEW"), std::string::npos) << files;
  // The same disk again, read back right this time.
  backup_start_continue();
  run();
  ASSERT_EQ(backup_state.state, kBackupFinished) << backup_state.message;
  EXPECT_EQ(disk_zip(image(), 1).size(), 2u);
}

TEST_F(BackupRun, DiskBudget) {
  struct Drive {
    bool answered;
    host::DosDiskFree free;
  };
  // Static, because the hook is a lambda without captures; each case is copied into them before
  // disk_budget asks. Letters other than A and C get d.
  static Drive a, c, d;
  host::set_disk_free_hook([](char letter, bool, host::DosDiskFree& out) {
    const Drive& drive = letter == 'A' ? a : letter == 'C' ? c : d;
    out = drive.free;
    return drive.answered;
  });
  const host::DosDiskFree big_c{8, 512, 1'000'000'000, 2'000'000'000};
  struct Case {
    const char* what;
    char letter;
    Drive a, c, d;
    // One free cluster is held back: 2,847 free give 512 x 2,846 = 1,457,152 bytes. For D:, C:
    // limits as well, less a reserve of 10,000,000: 4,096 x 2,999 = 12,283,904 leaves 2,283,904.
    // Below the reserve the result is 0, not negative. In the overflow case each drive is held to
    // 2,000,000,000 before the reserve comes off, giving 1,990,000,000.
    std::int64_t budget;
  } cases[] = {
      {"1.44 MB diskette", 'A', {true, {1, 512, 2847, 2847}}, {true, big_c}, {}, 512LL * 2846},
      {"one free cluster", 'A', {true, {1, 512, 1, 2847}}, {true, big_c}, {}, 0},
      {"no free cluster", 'A', {true, {1, 512, 0, 2847}}, {true, big_c}, {}, 0},
      {"query fails", 'A', {false, {}}, {true, big_c}, {}, 0},
      {"C: cannot be asked", 'D', {}, {false, {}}, {true, {8, 512, 1000, 1000}}, 0},
      {"C: limits", 'D', {}, {true, {1, 4096, 3000, 9000}}, {true, {8, 512, 1'000'000, 1'000'000}}, 4096LL * 2999 - 10'000'000},
      {"C: below its reserve", 'D', {}, {true, {1, 4096, 100, 9000}}, {true, {8, 512, 1000, 1000}}, 0},
      {"overflow", 'D', {}, {true, {1, 1, 1ULL << 62, 1ULL << 62}}, {true, {64, 512, 1ULL << 60, 1ULL << 60}}, 2'000'000'000LL - 10'000'000},
      {"C: itself keeps no reserve", 'C', {}, {true, {1, 4096, 3000, 9000}}, {}, 4096LL * 2999},
  };
  for (const Case& k : cases) {
    a = k.a;
    c = k.c;
    d = k.d;
    EXPECT_EQ(disk_budget(k.letter), k.budget) << k.what;
  }
  EXPECT_EQ(cap_budget(2'000'000'000), kBackupBudgetCap);
  EXPECT_EQ(cap_budget(-5), 0);
  EXPECT_EQ(cap_budget(1234), 1234);
}

TEST(BackupFigures, EstimatedTotal) {
  // With done 0, k 6 and last 10, building gives 25 whether step is 0 or 50, while copying at step
  // 50 gives 40: the step moves the total only in the copy. A k far past last, 400 against 10, is
  // held at 100.
  struct Case {
    int done, k, last, step, state, total;
  } cases[] = {
      {0, 1, 0, 50, kBackupCopy, 0},    // no archive: 0, never a division by 0
      {0, 1, 10, 0, kBackupBuild, 0},   {0, 6, 10, 0, kBackupBuild, 25},
      {0, 6, 10, 50, kBackupBuild, 25}, {0, 6, 10, 50, kBackupCopy, 40},
      {0, 11, 10, 100, kBackupCopy, 100}, {5, 11, 10, 100, kBackupCopy, 100},
      {10, 11, 10, 0, kBackupBuild, 100}, {0, 400, 10, 100, kBackupCopy, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimated_total(c.done, c.k, c.last, c.step, c.state), c.total)
        << c.done << " " << c.k << " " << c.last << " " << c.step;
  }
}

TEST(BackupFigures, MessageLines) {
  // The split is at the first newline only, so a later one stays in the second line. A tab becomes
  // a space and each line is cut to 42 characters; the two long texts below have 41 and pass
  // whole.
  struct Case {
    std::string message, line1, line2;
  } cases[] = {
      {"Backup Completed Successfully.", "Backup Completed Successfully.", ""},
      {"Build Cancelled.\nInsert a disk and press 'Continue'.", "Build Cancelled.", "Insert a disk and press 'Continue'."},
      {"tab\there\nsecond", "tab here", "second"},
      {std::string(50, 'x') + "\n" + std::string(50, 'y'), std::string(42, 'x'), std::string(42, 'y')},
      // The screens' longest texts keep their last character.
      {"Disk completed successfully.\nPress 'Cancel' if you have no more disks.", "Disk completed successfully.",
       "Press 'Cancel' if you have no more disks."},
      {"QFSWR:5:" + std::string(32, 'e') + ".\nPlease insert another diskette.", "QFSWR:5:" + std::string(32, 'e') + ".",
       "Please insert another diskette."},
      {"a\nb\nc", "a", "b\nc"},
  };
  for (const Case& c : cases) {
    std::string l1, l2;
    split_backup_message(c.message, l1, l2);
    EXPECT_EQ(l1, c.line1);
    EXPECT_EQ(l2, c.line2);
  }
}

TEST(BackupFigures, NextDriveLetter) {
  // C is stepped over in both directions, the ends wrap round, and a lower-case letter gives an
  // upper-case result.
  EXPECT_EQ(next_drive_letter('B', 1), 'D');
  EXPECT_EQ(next_drive_letter('D', -1), 'B');
  EXPECT_EQ(next_drive_letter('Z', 1), 'A');
  EXPECT_EQ(next_drive_letter('A', -1), 'Z');
  EXPECT_EQ(next_drive_letter('c', 1), 'D');
}

}  // namespace

namespace {

// Like copying_half_done, but true from the first bytes copied, which leaves most of the zip still
// to come.
bool in_copy_with_bytes() {
  return backup_state.state != kBackupCopy ? backup_state.state != kBackupBuild && backup_state.state != kBackupPrepare
                                           : backup_state.copied > 0;
}
// True for any state after preparation, a failed one included.
bool building() { return backup_state.state != kBackupPrepare; }

// Each fault ends in state 2 with its message; nothing else on the diskette, in
// the archive or in the index changes, and no zip of this disk is left behind.
TEST_F(BackupRun, FaultsEndInStateTwoAndChangeNothingElse) {
  // Protected and ProtectedNone share a read-only image and differ in the preparation: the erase
  // already fails on it, while None gets as far as opening the destination of the copy.
  enum class Fault { DriveCFull, DisketteEio, Protected, ProtectedNone, Removed, Full };
  struct Case {
    const char* what;
    Fault fault;
    const char* message;
  } cases[] = {
      {"C: full while building", Fault::DriveCFull, "AddZip error.\nPlease insert another diskette."},
      {"EIO writing the diskette", Fault::DisketteEio,
       "Copy failed(2).  Please insert another\ndiskette and press 'Continue'."},
      {"write-protected, erase", Fault::Protected, "Failed to initialize drive.\nPlease insert another diskette."},
      {"write-protected, none", Fault::ProtectedNone,
       "ZIP Copy failed to open destination.\nPlease insert another diskette."},
      {"diskette taken out while copying", Fault::Removed,
       "Copy failed(2).  Please insert another\ndiskette and press 'Continue'."},
      {"diskette filled while building", Fault::Full,
       "Copy failed(2).  Please insert another\ndiskette and press 'Continue'."},
  };
  archive({90000, 90000, 90000});
  const Bytes db = root.read("c/programs/DB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(image().c_str());
    blank("a.img");
    ASSERT_TRUE(q7test::mcopy_in(image(), "KEEP.TXT", random_bytes(3000, 4)));
    const bool protect = c.fault == Fault::Protected || c.fault == Fault::ProtectedNone;
    if (protect) ::chmod(image().c_str(), 0444);
    Bytes before = q7test::read_host_file(image());
    backup_open();
    backup_start_continue();
    backup_option(c.fault == Fault::Protected ? kPrepErase : kPrepNone);
    backup_option(kDensity720);
    backup_start_continue();
    switch (c.fault) {
      case Fault::DriveCFull:
        // The fault is armed only once the build has begun, so that it strikes the zip on C: and
        // not the preparation.
        step_until(building);
        ASSERT_EQ(backup_state.state, kBackupBuild);
        host::arm_crash_points({3, ENOSPC});
        break;
      case Fault::DisketteEio:
        host::diskette::set_sector_fault([](char, bool write, std::uint32_t) { return write ? EIO : 0; });
        break;
      case Fault::Removed:
        step_until(in_copy_with_bytes);
        ASSERT_EQ(backup_state.state, kBackupCopy);
        ASSERT_EQ(std::rename(image().c_str(), image("out.img").c_str()), 0);
        break;
      case Fault::Full:
        step_until(building);
        // The filler takes 614,400 bytes, leaving at most 122,880 for a zip of about 270,000. The
        // image is read again afterwards because the filler belongs to what must survive.
        ASSERT_TRUE(q7test::mcopy_in(image(), "FILL.BIN", random_bytes(600 * 1024, 5)));
        before = q7test::read_host_file(image());
        break;
      // The write-protected cases were set up before the first press and need nothing more.
      default: break;
    }
    run();
    // Faults are lifted, the image is put back under its name and made writable before the checks,
    // which read a.img, and before the next case, which replaces it.
    host::arm_crash_points({});
    host::diskette::set_sector_fault(nullptr);
    if (c.fault == Fault::Removed) {
      ASSERT_EQ(std::rename(image("out.img").c_str(), image().c_str()), 0);
    }
    ::chmod(image().c_str(), 0644);
    EXPECT_EQ(backup_state.state, kBackupWaitDisk);
    EXPECT_EQ(backup_state.message, c.message);
    EXPECT_EQ(q7test::read_host_file(image()), before);
    EXPECT_EQ(root.read("c/programs/DB"), db);
    for (const auto& [n, bytes] : pages) EXPECT_EQ(root.read("c/archive/" + std::to_string(n)), bytes);
    EXPECT_TRUE(q7test::fsck_clean(image()));
    backup_close();
  }
}

}  // namespace

namespace {

// The diskette taken out (or another put in) between two steps of the copy: the
// very next step fails with the copy's own message, having copied nothing more,
// and the diskette put in meanwhile is left as it was.
TEST_F(BackupRun, ADisketteTakenOutFailsTheNextCopyStep) {
  archive({150000, 150000});
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another diskette put in" : "the diskette taken out");
    std::remove(image().c_str());
    blank("a.img");
    blank("other.img");
    const Bytes other = q7test::read_host_file(image("other.img"));
    start();
    step_until(in_copy_with_bytes);
    ASSERT_EQ(backup_state.state, kBackupCopy);
    // With under a quarter copied, the next step would normally be just another block, so its
    // failure can only come from the missing or changed diskette.
    ASSERT_LT(backup_state.copied * 4, backup_state.copy_total) << "the copy has only begun";
    const std::int64_t copied = backup_state.copied;
    ASSERT_EQ(std::rename(image().c_str(), image("out.img").c_str()), 0);
    if (replaced) {
      ASSERT_EQ(std::rename(image("other.img").c_str(), image().c_str()), 0);
    }
    // A single step and not run(), since the change has to be noticed at once, before one more
    // block is copied.
    backup_step();
    EXPECT_EQ(backup_state.state, kBackupWaitDisk);
    EXPECT_EQ(backup_state.message, "Copy failed(2).  Please insert another\ndiskette and press 'Continue'.");
    EXPECT_EQ(backup_state.copied, copied);
    if (replaced) {
      EXPECT_EQ(q7test::read_host_file(image()), other);
    }
    backup_close();
    std::remove(image().c_str());
    std::remove(image("out.img").c_str());
  }
}

}  // namespace
