// The Backup Archive screen on the headless instrument, driven by script: a
// two-disk set with the diskette swapped between disks, the overwrite prompt,
// the drive arrows and what the screen shows on the way.
#include "archive/backup/backup_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/backup_run.h"
#include "archive/index/archive_index.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/hardware_setup.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/support/diskette_images.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using Bytes = std::vector<std::uint8_t>;

using q7test::random_bytes;

constexpr host::Colour kStepBar = host::rgb(190, 200, 225);
constexpr host::Colour kMessageGrey = host::rgb(200, 200, 200);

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

}  // namespace
