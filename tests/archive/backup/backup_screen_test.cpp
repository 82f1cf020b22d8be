// The Backup Archive screen on the headless instrument, driven by script: a
// two-disk set with the diskette swapped between disks, the overwrite prompt,
// the drive arrows and what the screen shows on the way.
#include "archive/backup/backup_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/backup_run.h"
#include "archive/backup/progress_bar.h"
#include "archive/index/archive_index.h"
#include "archive/reindex/reindex_passes.h"
#include "archive/restore/restore_run.h"
#include "archive/restore/restore_screen.h"
#include "platform/clock.h"
#include "platform/diskette/dos_files.h"
#include "platform/diskette/sector_device.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/diskette_images.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using Bytes = std::vector<std::uint8_t>;

using q7test::random_bytes;

constexpr host::Colour kStepBar = host::rgb(190, 200, 225);
constexpr host::Colour kMessageGrey = host::rgb(200, 200, 200);
constexpr host::Colour kTotalBar = host::rgb(150, 77, 76);

class BackupScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    hardware_setup = default_setup();
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/archive");
    root.mkdir("c/programs");
    // Four pages that do not compress, three to a 720 KB diskette.
    Bytes db(kArchiveRecordSize * 5, 0);
    for (int n = 1; n <= 4; ++n) {
      pages[n] = random_bytes(200000, static_cast<unsigned>(n));
      root.write("c/archive/" + std::to_string(n), pages[n]);
      const ArchiveDbRecord r = build_db_record(pages[n], 1);
      std::memcpy(db.data() + kArchiveRecordSize * static_cast<std::size_t>(n), &r, sizeof r);
    }
    root.write("c/programs/DB", db);
    ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 720));
    ASSERT_TRUE(q7test::mformat_image(root.file("disk2.img"), 720));
  }
  std::map<int, Bytes> pages;
};

TEST_F(BackupScreen, TwoDisksWithTheDisketteSwapped) {
  InputScript s;
  s.wait_table(backup_buttons)
      .click(100)  // Start Backup
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kDensity720)
      .click(kPrepNone)
      .then([this] {
        // The selected options are filled inside their frames.
        EXPECT_EQ(this->pixel(52, 347), kStepBar);
        EXPECT_NE(this->pixel(52, 302), kStepBar);
        EXPECT_EQ(this->pixel(32, 162), kStepBar);
        // The message box.
        EXPECT_EQ(this->pixel(300, 340), kMessageGrey);
      })
      .click(100)  // Continue
      .wait_until("half the copy", [] {
        return backup_state.state == kBackupCopy && backup_state.copied * 2 > backup_state.copy_total;
      })
      .then([this] {
        // The step bar ends where the percentage says.
        const int p = backup_state.step_percent;
        const int end = 271 + p * 344 / 100;
        EXPECT_EQ(this->pixel(end - 1, 135), kStepBar) << p;
        EXPECT_NE(this->pixel(end + 2, 135), kStepBar) << p;
      })
      .wait_until("first disk done", [] {
        return backup_state.state == kBackupWaitDisk && backup_state.disk_number == 2;
      })
      .then([this] {
        EXPECT_EQ(backup_state.message, "Success. Please insert another diskette\n and press 'Continue'.");
        ASSERT_EQ(std::rename(this->root.file("a.img").c_str(), this->root.file("disk1.img").c_str()), 0);
        ASSERT_EQ(std::rename(this->root.file("disk2.img").c_str(), this->root.file("a.img").c_str()), 0);
      })
      .click(100)
      .wait_until("finished", [] { return backup_state.state == kBackupFinished; })
      .then([] {
        EXPECT_EQ(backup_state.message, "Backup Completed Successfully.");
        EXPECT_EQ(backup_buttons[9].state, kButtonOff);   // Start
        EXPECT_EQ(backup_buttons[7].state, kButtonOff);   // arrows
        EXPECT_EQ(backup_buttons[10].state, kButtonOn);   // Exit
        EXPECT_STREQ(backup_buttons[10].label, "Exit");
      })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);

  int seen = 0;
  for (const char* img : {"disk1.img", "a.img"}) {
    const int disk = ++seen;
    const std::string name = "VLX_000" + std::to_string(disk) + ".ZIP";
    Bytes zip;
    ASSERT_TRUE(q7test::mcopy_out(root.file(img), name, zip)) << img;
    root.write("c/check.zip", zip);
    EXPECT_TRUE(q7test::outside_checks_pass(root.file("c/check.zip")));
    q7test::ZipEntries entries;
    ASSERT_TRUE(q7test::read_zip_entries("C:\\CHECK.ZIP", entries));
    EXPECT_EQ(entries.size(), disk == 1 ? 3u : 1u);
    for (const auto& [entry, bytes] : entries) EXPECT_EQ(bytes, pages[std::stoi(entry)]) << entry;
    EXPECT_TRUE(q7test::fsck_clean(root.file(img)));
  }
}

TEST_F(BackupScreen, OverwritePromptAndDriveArrows) {
  ASSERT_TRUE(q7test::mcopy_in(root.file("a.img"), "VLX_0001.ZIP", Bytes(100, 'x')));
  const Bytes before = q7test::read_host_file(root.file("a.img"));
  InputScript s;
  s.wait_table(backup_buttons)
      .click(102)
      .then([] { EXPECT_EQ(backup_state.drive, 'B'); })
      .click(102)
      .then([] {
        EXPECT_EQ(backup_state.drive, 'D');
        EXPECT_EQ(backup_state.preparation, kPrepNone);
        EXPECT_EQ(backup_buttons[3].state, kButtonOff);  // Erase
        EXPECT_EQ(backup_buttons[4].state, kButtonGreyed);  // None
      })
      .click(101)
      .click(101)
      .then([] { EXPECT_EQ(backup_state.drive, 'A'); })
      .click(100)
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kPrepNone)
      .click(100)
      .wait_table(backup_overwrite_buttons)
      .click(101)  // NO
      .wait_table(backup_buttons)
      .then([] {
        EXPECT_EQ(backup_state.state, kBackupWaitDisk);
        EXPECT_STREQ(backup_buttons[9].label, "Continue");
        EXPECT_STREQ(backup_buttons[10].label, "Cancel");
      })
      .click(1)  // Cancel: back to state 1
      .then([] { EXPECT_EQ(backup_state.state, kBackupIdle); })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(q7test::read_host_file(root.file("a.img")), before);
}

// The copy onto the disk goes one 512-byte step per pass of the screen's input
// poll, with no input at all: N steps in N passes, each only a yield of the
// virtual clock, where a wait for input would last until the next timer.
TEST_F(BackupScreen, CopyStepsOncePerPollWithoutInput) {
  std::uint64_t started_us = 0, ended_us = 0;
  std::int64_t copied_first = 0, copied_last = 0;
  InputScript s;
  s.wait_table(backup_buttons)
      .click(100)
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kDensity720)
      .click(kPrepNone)
      .click(100)
      .wait_until("copying",
                  [&] {
                    // From the first block on: the screen drawn for the new state has
                    // settled (a new screen drops what came before it).
                    if (backup_state.state != kBackupCopy || backup_state.phase != CopyPhase::Copy ||
                        backup_state.copied == 0)
                      return false;
                    host::headless::set_display_waits(true);
                    started_us = host::micros();
                    copied_first = backup_state.copied;
                    return true;
                  })
      .wait_until("copied",
                  [&] {
                    if (backup_state.state == kBackupCopy && backup_state.phase == CopyPhase::Copy) return false;
                    ended_us = host::micros();
                    copied_last = backup_state.copied;
                    host::headless::set_display_waits(false);
                    return true;
                  })
      .wait_until("first disk done", [] { return backup_state.state == kBackupWaitDisk; })
      .click(1)
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(backup_state.state, kBackupIdle);
  // Every 512-byte block, then the step that finds the end of the zip.
  const std::int64_t steps = (copied_last - copied_first + 511) / 512 + 1;
  EXPECT_GT(steps, 1000) << "three pages of 200,000 bytes";
  EXPECT_EQ(static_cast<std::int64_t>(ended_us - started_us),
            steps * static_cast<std::int64_t>(host::kVirtualYieldMicros));
}

// Seven pages that do not compress make a set of three 720 KB disks, each asked
// for in turn. The set restored through the Restore Archive screen into an
// archive without its pages gives the same pages back and, reindexed, the same
// index; the restore's bars are filled as far as its percentages say.
TEST_F(BackupScreen, ThreeDiskSetRestoredRebuildsTheArchive) {
  host::set_disk_free_hook([](char letter, bool answered, host::DosDiskFree& out) {
    if (letter != 'C') return answered;
    out = {1, 1, 1'000'000'000, 1'000'000'000};
    return true;
  });
  root.mkdir("c/temp");
  constexpr int kPages = 7;
  for (int n = 1; n <= kPages; ++n) {
    Bytes page = browse_test::archived_page("PATIENT " + std::to_string(n), "ID-" + std::to_string(n), "05/19/2008 10:14 AM");
    const Bytes tail = random_bytes(200000, static_cast<unsigned>(n + 100));
    page.insert(page.end(), tail.begin(), tail.end());
    pages[n] = page;
    root.write("c/archive/" + std::to_string(n), page);
  }
  ReindexCounters counters;
  full_reindex(counters, nullptr, nullptr, kPages);
  ASSERT_EQ(counters.processed_ok, kPages);
  const Bytes index = root.read("c/programs/DB");
  ASSERT_TRUE(q7test::mformat_image(root.file("disk3.img"), 720));

  // Moves image `from` into the drive, the one there out to `out`.
  auto swap = [this](const std::string& out, const std::string& from) {
    ASSERT_EQ(std::rename(root.file("a.img").c_str(), root.file(out).c_str()), 0);
    ASSERT_EQ(std::rename(root.file(from).c_str(), root.file("a.img").c_str()), 0);
  };
  std::vector<std::string> prompts;
  auto next_disk = [&prompts](int disk) {
    return [&prompts, disk] {
      if (backup_state.state != kBackupWaitDisk || backup_state.disk_number != disk) return false;
      prompts.push_back(backup_state.message + "|" + backup_buttons[9].label + "|" + backup_buttons[10].label);
      return true;
    };
  };
  InputScript backup;
  backup.wait_table(backup_buttons)
      .click(100)
      .wait_until("waiting for disk 1", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kDensity720)
      .click(kPrepNone)
      .click(100)
      .wait_until("disk 2 asked for", next_disk(2))
      .then([&] { swap("disk1.img", "disk2.img"); })
      .click(100)
      .wait_until("disk 3 asked for", next_disk(3))
      .then([&] { swap("disk2.img", "disk3.img"); })
      .click(100)
      .wait_until("finished", [] { return backup_state.state == kBackupFinished; })
      .then([] { EXPECT_EQ(backup_state.message, "Backup Completed Successfully."); })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(backup);
  const std::string success = "Success. Please insert another diskette\n and press 'Continue'.|Continue|Cancel";
  EXPECT_EQ(prompts, (std::vector<std::string>{success, success}));

  // Each disk's zip: checked by the outside tools, its pages in index order.
  const std::vector<std::vector<int>> expected_disks = {{1, 2, 3}, {4, 5, 6}, {7}};
  const char* images[] = {"disk1.img", "disk2.img", "a.img"};
  for (int disk = 1; disk <= 3; ++disk) {
    SCOPED_TRACE(images[disk - 1]);
    const std::string name = "VLX_000" + std::to_string(disk) + ".ZIP";
    Bytes zip;
    ASSERT_TRUE(q7test::mcopy_out(root.file(images[disk - 1]), name, zip));
    root.write("c/check.zip", zip);
    EXPECT_TRUE(q7test::outside_checks_pass(root.file("c/check.zip")));
    q7test::ZipEntries entries;
    ASSERT_TRUE(q7test::read_zip_entries("C:\\CHECK.ZIP", entries));
    std::vector<int> numbers;
    for (const auto& [entry, bytes] : entries) {
      numbers.push_back(std::stoi(entry));
      EXPECT_EQ(bytes, pages[std::stoi(entry)]) << entry;
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, expected_disks[static_cast<std::size_t>(disk - 1)]);
    EXPECT_TRUE(q7test::fsck_clean(root.file(images[disk - 1])));
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(root.file(images[disk - 1]), listing), 0);
    EXPECT_EQ(listing.find("~VLXNEW"), std::string::npos) << listing;
  }
  std::remove(root.file("c/check.zip").c_str());

  // The pages and the counter lost; the index stays for the restore to remove.
  for (int n = 0; n <= kPages; ++n) ASSERT_EQ(std::remove(root.file("c/archive/" + std::to_string(n)).c_str()), 0);
  swap("disk3.img", "disk1.img");
  restore_notice_shown = false;
  struct Sample {
    int state, step, total;
  };
  std::vector<Sample> samples;
  auto bars_drawn = [&](int state) {
    return [&samples, state, this] {
      const int p = restore_state.step_percent;
      if (restore_state.state != state || p <= 0 || p >= 100) return false;
      const int total = restore_disk_percent(state, p);
      samples.push_back({state, p, total});
      const int step_end = 271 + p * 344 / 100, total_end = 271 + total * 344 / 100;
      // Filled up to the column before 271 + p x 344 / 100, from the top row on.
      EXPECT_EQ(this->pixel(step_end - 1, 135), kStepBar) << state << " " << p;
      EXPECT_EQ(this->pixel(step_end - 1, 121), kStepBar) << state << " " << p;
      EXPECT_NE(this->pixel(step_end, 135), kStepBar) << state << " " << p;
      EXPECT_EQ(this->pixel(total_end - 1, 195), kTotalBar) << state << " " << total;
      EXPECT_NE(this->pixel(total_end, 195), kTotalBar) << state << " " << total;
      return true;
    };
  };
  auto disk_done = [](int next) {
    return [next] { return restore_state.state == 2 && restore_state.expected_disk == next && restore_state.start_on; };
  };
  InputScript restore;
  restore.wait_table(restore_buttons)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_until("unpacking disk 1", bars_drawn(3))
      .wait_until("copying disk 1", bars_drawn(4))
      .wait_until("disk 1 restored", disk_done(2))
      .then([&] { swap("disk1.img", "disk2.img"); })
      .click(kRestoreStart)
      .wait_until("disk 2 restored", disk_done(3))
      .then([&] { swap("disk2.img", "disk3.img"); })
      .click(kRestoreStart)
      .wait_until("disk 3 restored", disk_done(4))
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(restore);
  host::set_disk_free_hook(nullptr);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].state, 3);
  EXPECT_EQ(samples[1].state, 4);

  for (int n = 1; n <= kPages; ++n) EXPECT_EQ(root.read("c/archive/" + std::to_string(n)), pages[n]) << n;
  EXPECT_FALSE(root.exists("c/programs/DB"));
  full_reindex(counters, nullptr, nullptr, last_archive_number(1));
  EXPECT_EQ(root.read("c/programs/DB"), index);
  std::vector<std::string> names = root.list("c/archive");
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

// Cancel while a 1.44 MB format is under way: the screen says so, and the
// diskette's boot sector, FATs and root folder are as they were before it.
TEST_F(BackupScreen, CancelWhileFormattingKeepsTheSystemArea) {
  ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 1440));
  ASSERT_TRUE(q7test::mcopy_in(root.file("a.img"), "KEEP.TXT", Bytes(3000, 'k')));
  ASSERT_TRUE(q7test::mlabel_image(root.file("a.img"), "PATIENTS"));
  const Bytes before = q7test::read_host_file(root.file("a.img"));
  constexpr std::size_t kSystemArea = 33 * 512;
  // A drive takes its time over each track: without it the whole format would be
  // over before the screen took the next press.
  host::diskette::set_sector_fault([](char, bool write, std::uint32_t) {
    if (write) host::sleep_ms(100);
    return 0;
  });
  int cancelled_at = 0;
  InputScript s;
  s.wait_table(backup_buttons)
      .click(100)
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kPrepFormat)
      .click(100)
      .wait_until("13% formatted", [&] {
        if (backup_state.state != kBackupPrepare || backup_state.step_percent < 13) return false;
        cancelled_at = backup_state.step_percent;
        return true;
      })
      .click(1)  // Cancel
      .wait_until("cancelled", [] { return backup_state.state == kBackupWaitDisk; })
      .then([] { EXPECT_EQ(backup_state.message, "Format Cancelled.\nInsert a disk and press 'Continue'."); })
      .click(1)
      .wait_until("state 1", [] { return backup_state.state == kBackupIdle; })
      .click(1);
  backup_archive_screen();
  host::diskette::set_sector_fault(nullptr);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_GE(cancelled_at, 13);
  EXPECT_LT(cancelled_at, 100);
  const Bytes after = q7test::read_host_file(root.file("a.img"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + kSystemArea, before.begin()));
  EXPECT_NE(after, before) << "the format did reach the diskette";
  std::string listing;
  EXPECT_EQ(q7test::mdir_listing(root.file("a.img"), listing), 0);
  EXPECT_NE(listing.find("is PATIENTS"), std::string::npos) << listing;
  EXPECT_NE(listing.find("KEEP     TXT"), std::string::npos) << listing;
  EXPECT_TRUE(q7test::fsck_clean(root.file("a.img")));
}

// Each state shows its own texts and nothing of the one before: the status
// says what goes on (whole, where its 50 characters fit), the preparation's box
// is gone once the zip is built and copied, and after a disk neither the box
// nor the status speak of copying.
TEST_F(BackupScreen, EachStateShowsItsOwnTexts) {
  const host::Colour text = palette_colour(15);
  const host::Colour black = palette_colour(0);
  auto status_is = [this, text](const std::string& status) -> testing::AssertionResult {
    if (backup_state.status != status)
      return testing::AssertionFailure() << "the status is \"" << backup_state.status << "\"";
    if (status.empty()) {
      const auto ink = this->ink_columns(kBackupStatusRow, kBackupStatusRow + 7, text);
      if (ink.first >= 0) return testing::AssertionFailure() << "the status line has ink at x " << ink.first;
      return testing::AssertionSuccess();
    }
    const int width = 8 * static_cast<int>(status.size());
    return this->shows_text(kFontSmall, 320 - width / 2, kBackupStatusRow, status, text);
  };
  auto no_box = [this] { return this->pixel(600, 340) != kMessageGrey && backup_state.message.empty(); };
  auto box_line = [this, black](int row, const std::string& line) {
    return this->shows_text(kFontSmall, 440 - 4 * static_cast<int>(line.size()), row - 4, line, black);
  };
  std::vector<std::string> states;
  InputScript s;
  s.wait_table(backup_buttons)
      .then([&] { EXPECT_TRUE(status_is("Select backup options and press 'Start Backup'.")); })
      .click(100)  // Start Backup
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .then([&] { EXPECT_TRUE(status_is("")); })
      .click(kDensity720)
      .click(100)  // Continue: the quick erase, then the zip
      .wait_until("building", [] { return backup_state.state == kBackupBuild; })
      .then([&] {
        states.push_back("build");
        EXPECT_TRUE(no_box()) << "\"" << backup_state.message << "\"";
        EXPECT_TRUE(status_is("Building ZIP..."));
      })
      .wait_until("copying", [] { return backup_state.state == kBackupCopy && backup_state.copied > 0; })
      .then([&] {
        states.push_back("copy");
        EXPECT_TRUE(no_box()) << "\"" << backup_state.message << "\"";
        EXPECT_TRUE(status_is("Copying ZIP..."));
      })
      .wait_until("first disk done", [] { return backup_state.state == kBackupWaitDisk; })
      .then([&] {
        states.push_back("done");
        EXPECT_TRUE(status_is(""));
        EXPECT_TRUE(box_line(275, "Success. Please insert another diskette"));
        EXPECT_TRUE(box_line(290, " and press 'Continue'."));
      })
      .click(1)  // Cancel
      .wait_until("state 1", [] { return backup_state.state == kBackupIdle; })
      .then([&] { EXPECT_TRUE(status_is("Select backup options and press 'Start Backup'.")); })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(states, (std::vector<std::string>{"build", "copy", "done"}));
}

// The overwrite prompt stands on the screen of a ready disk, with no box of the
// preparation half under it.
TEST_F(BackupScreen, TheOverwritePromptHasNoBoxUnderIt) {
  ASSERT_TRUE(q7test::mcopy_in(root.file("a.img"), "VLX_0001.ZIP", Bytes(100, 'x')));
  InputScript s;
  s.wait_table(backup_buttons)
      .click(100)
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kPrepNone)
      .click(100)
      .wait_table(backup_overwrite_buttons)
      .then([this] {
        EXPECT_EQ(this->pixel(300, 200), kMessageGrey) << "the prompt";
        EXPECT_NE(this->pixel(600, 340), kMessageGrey) << "a box beside the prompt";
        EXPECT_NE(this->pixel(300, 340), kMessageGrey) << "a box under the prompt";
        // Nothing is being prepared any more: no status, no preparation's bar.
        EXPECT_EQ(backup_state.status, "");
        EXPECT_EQ(this->ink_columns(kBackupStatusRow, kBackupStatusRow + 7, palette_colour(15)).first, -1);
        EXPECT_FALSE(backup_state.progress_on);
      })
      .click(101)  // NO
      .wait_table(backup_buttons)
      .click(1)
      .wait_until("state 1", [] { return backup_state.state == kBackupIdle; })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
}

// Up and Down are reached by their keys only: a touch in the corner of the
// screen moves nothing, the keys still step through the preparations.
TEST_F(BackupScreen, UpAndDownAnswerTheirKeysOnly) {
  InputScript s;
  s.wait_table(backup_buttons)
      .click(kPrepNone)
      .then([] { EXPECT_EQ(backup_state.preparation, kPrepNone); })
      .press_point(0, 0)
      .release()
      .click(102)  // orders the corner press before the check
      .wait_until("drive B", [] { return backup_state.drive == 'B'; })
      .then([] {
        EXPECT_EQ(backup_state.preparation, kPrepNone);
        EXPECT_EQ(backup_buttons[5].state, kButtonOff);  // Up
        EXPECT_EQ(backup_buttons[6].state, kButtonOff);  // Down
      })
      .key(host::kVkUp)
      .wait_until("Erase", [] { return backup_state.preparation == kPrepErase; })
      .key(host::kVkUp)
      .wait_until("Format", [] { return backup_state.preparation == kPrepFormat; })
      .key(host::kVkDown)
      .wait_until("Erase again", [] { return backup_state.preparation == kPrepErase; })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
}

// A full bar stays inside its frame: the last column filled is the one before
// the frame's right edge.
TEST_F(BackupScreen, AFullBarLeavesItsFrameWhole) {
  const host::Colour frame = palette_colour(15);
  bool seen = false;
  InputScript s;
  s.wait_table(backup_buttons)
      .click(100)
      .wait_until("waiting for a disk", [] { return backup_state.state == kBackupWaitDisk; })
      .click(kDensity720)
      .click(kPrepNone)
      .click(100)
      .wait_until("the whole zip copied",
                  [&] {
                    if (backup_state.state != kBackupCopy || backup_state.step_percent != 100) return false;
                    seen = true;
                    for (int y = 120; y <= 150; ++y) EXPECT_EQ(this->pixel(615, y), frame) << "row " << y;
                    EXPECT_EQ(this->pixel(614, 135), kStepBar);
                    EXPECT_EQ(this->pixel(271, 135), kStepBar);
                    EXPECT_EQ(this->pixel(270, 135), frame);
                    return true;
                  })
      .wait_until("first disk done", [] { return backup_state.state == kBackupWaitDisk; })
      .click(1)
      .wait_until("state 1", [] { return backup_state.state == kBackupIdle; })
      .click(1);
  backup_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(seen);
}

// Both screens' bars: the percentage of the inside's 344 columns from x 271,
// within the frame whatever the percentage.
TEST_F(BackupScreen, ABarFillsItsShareOfTheInsideAndNoMore) {
  const host::Colour frame = palette_colour(0);
  const struct {
    int percent, last;  // the last column filled (270: none)
  } cases[] = {{-5, 270}, {0, 270}, {1, 273}, {50, 442}, {99, 610}, {100, 614}, {150, 614}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    fill_colour = kColourBackground;
    clear_screen();
    draw_progress_bar(120, 100, kTotalBar, 0);  // a fuller bar before: cleared
    draw_progress_bar(120, c.percent, kStepBar, 0);
    const std::pair<int, int> none{-1, -1};
    EXPECT_EQ(ink_columns(120, 150, kTotalBar), none);
    EXPECT_EQ(ink_columns(120, 150, kStepBar), c.last > 270 ? std::make_pair(271, c.last) : none);
    for (int y = 120; y <= 150; ++y) {
      EXPECT_EQ(pixel(270, y), frame) << y;
      EXPECT_EQ(pixel(615, y), frame) << y;
    }
    if (c.last > 270) {
      EXPECT_EQ(pixel(c.last, 121), kStepBar);
      EXPECT_EQ(pixel(c.last, 149), kStepBar);
      EXPECT_EQ(pixel(271, 150), frame);
    }
  }
}

}  // namespace
