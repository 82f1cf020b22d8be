// The disk copy and the configuration restore killed before each file-changing
// call: the diskette stays clean for fsck.fat, every other file is
// byte-identical, and a disk zip or a study file is either absent or old, or new
// and whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/backup_run.h"
#include "archive/backup/config_backup.h"
#include "archive/backup/zip_writer.h"
#include "archive/index/archive_index.h"
#include "platform/diskette/dos_files.h"
#include "platform/files.h"
#include "platform/zip_kit/zip_kit.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/support/crash_harness.h"
#include "tests/support/diskette_images.h"
#include "tests/support/python_zips.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes the same bytes on every call for a size and seed. The i >> 5 term breaks the 256-byte
// repeat of i * 7: with seed 1, byte 0 is 1 but byte 512 is 17, so a sector copied to the wrong
// place shows in a comparison.
Bytes pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) ^ (i >> 5));
  return b;
}

TEST(BackupCrash, DiskCopyLeavesNoTornZip) {
  q7test::TempRoot root;
  host::set_flush_to_disk(false);
  hardware_setup = default_setup();
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  set_text(hardware_setup.archive_ext_1, "");
  const std::string image = root.file("a.img");
  const Bytes keep = pattern(3000, 1);
  std::map<std::string, Bytes> pages = {{"1", pattern(700, 2)}, {"2", pattern(500, 3)}};
  // Records are found by archive number, at kArchiveRecordSize times the number. Slot 0 stays
  // zero, so two pages need three slots.
  Bytes db(kArchiveRecordSize * 3, 0);
  for (int n = 1; n <= 2; ++n) {
    const ArchiveDbRecord r = build_db_record(pages[std::to_string(n)], 1);
    std::memcpy(db.data() + kArchiveRecordSize * static_cast<std::size_t>(n), &r, sizeof r);
  }
  ASSERT_TRUE(q7test::mformat_image(image, 720));
  ASSERT_TRUE(q7test::mcopy_in(image, "KEEP.TXT", keep));
  // Taken once KEEP.TXT is in, so every run starts from a disk that already holds another file.
  const Bytes pristine = q7test::read_host_file(image);

  // Checks run on a copy of the image, so that nothing of the check touches it.
  auto check = [&](bool final_state) {
    const std::string copy = image + ".check";
    q7test::write_host_file(copy, q7test::read_host_file(image));
    EXPECT_TRUE(q7test::fsck_clean(copy));
    Bytes b;
    ASSERT_TRUE(q7test::mcopy_out(copy, "KEEP.TXT", b));
    EXPECT_EQ(b, keep);
    // After a kill the zip may be missing, but if its name is there it must hold both pages
    // complete. A name given before the data was whole would fail here.
    const bool made = q7test::mcopy_out(copy, "VLX_0001.ZIP", b);
    if (made) {
      root.write("c/check.zip", b);
      q7test::ZipEntries entries;
      ASSERT_TRUE(q7test::read_zip_entries("C:\\CHECK.ZIP", entries));
      EXPECT_EQ(entries, (q7test::ZipEntries(pages.begin(), pages.end())));
      if (final_state) {
        EXPECT_TRUE(q7test::outside_checks_pass(root.file("c/check.zip")));
      }
    }
    EXPECT_TRUE(made || !final_state);
    // A kill may leave the working name ~VLXNEW on the diskette; a full run may not.
    if (final_state) {
      std::string listing;
      q7test::mdir_listing(copy, listing);
      EXPECT_EQ(listing.find("~VLXNEW"), std::string::npos) << listing;
    }
    // The copy only reads the archive: its index and pages must be unchanged after a kill as well
    // as at the end.
    EXPECT_EQ(root.read("c/programs/DB"), db);
    for (const auto& [name, bytes] : pages) EXPECT_EQ(root.read("c/archive/" + name), bytes);
  };

  q7test::CrashHarness h;
  // The disk's zip is built on C: before each run (the zip writer's own crash
  // tests cover that); the runs copy it to the diskette, check it and name it.
  h.reset = [&] {
    // Puts back the diskette without the zip; one completed by an earlier run would make the
    // operation return at once.
    q7test::write_host_file(image, pristine);
    root.write("c/programs/DB", db);
    for (const auto& [name, bytes] : pages) root.write("c/archive/" + name, bytes);
    root.mkdir("c/temp");
    std::string path;
    ASSERT_EQ(zip_open_backup(kBackupZipPath, true), 0);
    ASSERT_EQ(zip_add_archive_file(1, path), 0);
    ASSERT_EQ(zip_add_archive_file(2, path), 0);
    ASSERT_EQ(zip_close_backup(), 0);
  };
  h.operation = [] {
    // Sets the state by hand as if records 1 and 2 had just been zipped for disk 1, with 3 the
    // next record to take. This starts the run at the copy, without the zipping steps before it.
    backup_open();
    backup_state.disk_number = 1;
    backup_state.records_done = 0;
    backup_state.next_record = 3;
    backup_state.entries_on_disk = 2;
    // A run after a kill may find the zip the killed run completed.
    if (host::dos_exists("A:\\VLX_0001.ZIP")) return 0;
    begin_disk_copy();
    // The copy advances one step per call. Waiting for a disk or falling idle also ends the loop,
    // but only the finished state counts as success. The limit of 100000 steps ends a run that
    // reaches none of the three.
    for (int i = 0; i < 100000 && backup_state.state != kBackupFinished && backup_state.state != kBackupWaitDisk &&
                    backup_state.state != kBackupIdle;
         ++i)
      backup_step();
    const int result = backup_state.state == kBackupFinished ? 0 : 1;
    backup_close();
    return result;
  };
  h.after_kill = [&](const q7test::ChildRun&) { check(false); };
  h.end_state = [&](const q7test::ChildRun&) { check(true); };
  const auto kills = h.run();
  // The checks after a kill prove little if hardly any kills happened, so at least 11 are
  // required.
  EXPECT_GT(kills.size(), 10u);
}

TEST(BackupCrash, ConfigurationRestoreReplacesEachFileWhole) {
  q7test::TempRoot root;
  host::set_flush_to_disk(false);
  const std::string image = root.file("a.img");
  // The zip made below holds these same three names, so the lookup in the check finds each of
  // them. The old and new bytes differ in length for every file, for example 4000 against 2560 for
  // legs.sty.
  const std::map<std::string, Bytes> old_files = {
      {"legs.sty", pattern(4000, 5)}, {"arms.sty", pattern(2000, 6)}, {"vconfig.mnu", pattern(300, 7)}};
  const Bytes hardware = pattern(700, 8);
  ASSERT_TRUE(q7test::python_zip(root.file("new.zip"),
                                 "z.writestr('legs.sty', bytes(range(256)) * 10)\n"
                                 "z.writestr('arms.sty', b'new arms' * 100)\n"
                                 "z.writestr('vconfig.mnu', b'new menu')\n"
                                 "z.close()\n"));
  // The new bytes as the zip holds them.
  q7test::ZipEntries new_files;
  // The zip reader takes a DOS path, so the zip is also put in the folder that stands for drive
  // C:.
  root.write("c/new.zip", root.read("new.zip"));
  ASSERT_TRUE(q7test::read_zip_entries("C:\\NEW.ZIP", new_files));
  ASSERT_TRUE(q7test::mformat_image(image, 1440));
  ASSERT_TRUE(q7test::mcopy_in(image, "Q7STYBK.ZIP", root.read("new.zip")));

  auto check = [&](bool final_state) {
    for (const auto& [name, bytes] : old_files) {
      const Bytes now = root.read("c/studies/" + name);
      // Each file is judged alone: after a kill one may be new while the next is still old. A
      // mixture within one file equals neither version and fails.
      EXPECT_TRUE(now == new_files.at(name) || (!final_state && now == bytes)) << name;
    }
    EXPECT_EQ(root.read("c/studies/setup.hdw"), hardware);
    // Temporary names are accepted only after a kill. Any other extra name in the folder fails in
    // both states.
    for (const std::string& name : root.list("c/studies"))
      EXPECT_TRUE(old_files.count(name) || name == "setup.hdw" || (!final_state && host::is_temporary_name(name)))
          << name << (final_state ? " after a full run" : " after a kill");
  };
  q7test::CrashHarness h;
  h.reset = [&] {
    // The whole folder goes, not just the known files, so a temporary file left by one kill is not
    // blamed on the next run.
    std::filesystem::remove_all(root.file("c/studies"));
    for (const auto& [name, bytes] : old_files) root.write("c/studies/" + name, bytes);
    root.write("c/studies/setup.hdw", hardware);
  };
  h.operation = [] { return restore_study_configuration(); };
  h.after_kill = [&](const q7test::ChildRun&) { check(false); };
  h.end_state = [&](const q7test::ChildRun&) { check(true); };
  const auto kills = h.run();
  EXPECT_GT(kills.size(), 6u);
}

}  // namespace
