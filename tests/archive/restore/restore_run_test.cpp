/*
 * Drives the restore state machine without its screen: a test writes backup zips into a folder
 * drive or a floppy image, opens the restore on that drive and presses Start, then compares the
 * archive folder, the index files and restore_state with what it expects. The operator is played
 * by the static fields of Answers, which hold the replies to give and record the questions asked.
 * The states met here are 1 for idle, 2 for waiting on a disk, 3 for unpacking and 4 for copying.
 * Tables whose rows press Start call SetUp again for each row, so no reply or state carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/archive/restore/restore_fixture.h"
#include "tests/support/diskette_images.h"

namespace {

using q7test::Answers;
using q7test::Bytes;
using q7test::RestoreTest;

const char* kCompleted = "Disk completed successfully.\nPress 'Cancel' if you have no more disks.";
const char* kCancelled = "Disk Cancelled.\nInsert disk and press 'Continue'.";

TEST_F(RestoreTest, DisksOneByOneRebuildTheArchive) {
  disk(1, {entry(1), entry(2), entry(3)});
  disk(2, {entry(4), entry(5)});
  open_on('D');
  EXPECT_EQ(restore_state.message, "Please insert a diskette and press\n'Continue'.");
  EXPECT_FALSE(restore_state.arrows_on);
  // One entry per idle step while unpacking, one file per step while copying,
  // and one step that finds the walk done.
  EXPECT_EQ(press_start(), 3 + 1 + 3 + 1);
  EXPECT_EQ(restore_state.state, 2);
  EXPECT_EQ(restore_state.message, kCompleted);
  EXPECT_EQ(restore_state.expected_disk, 2);
  // Both index files go with the first disk. The archive() map lists file "0" as well, so the size
  // of 5 checked further down holds only if that file has not come back.
  EXPECT_FALSE(root.exists("c/programs/DB"));
  EXPECT_FALSE(root.exists("c/archive/0"));
  press_start();
  EXPECT_EQ(restore_state.message, kCompleted);
  EXPECT_EQ(restore_state.expected_disk, 3);
  const auto a = archive();
  ASSERT_EQ(a.size(), 5u);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(a.at(std::to_string(n)), page(n)) << n;
  EXPECT_EQ(Answers::notices, 1);  // once per run of the program
  EXPECT_EQ(Answers::wrong_disk_asked, 0);
  // The unpacked copies do not outlive their disk: once copied, nothing of them stays in the temp
  // folder.
  EXPECT_TRUE(root.list("c/temp/RESTORE").empty());
  // Cancel goes back to idle, Exit leaves.
  EXPECT_FALSE(restore_cancel());
  EXPECT_EQ(restore_state.state, 1);
  EXPECT_TRUE(restore_cancel());
}

TEST_F(RestoreTest, ADiskOutOfOrderIsAskedFor) {
  // Disk 2 is the only one in the drive while a new session still waits for disk 1, which is what
  // brings up the question.
  disk(2, {entry(4)});
  Answers::wrong_disk_yes = false;
  open_on('D');
  press_start();
  EXPECT_EQ(Answers::wrong_disk_asked, 1);
  EXPECT_EQ(restore_state.state, 2);
  // A No must cost nothing: the question is put before the index files are deleted, so both are
  // still there.
  EXPECT_TRUE(archive().count("0"));
  EXPECT_TRUE(root.exists("c/programs/DB"));
  Answers::wrong_disk_yes = true;
  press_start();
  // The No is not remembered. The same disk is asked about again, and only the Yes lets it
  // through.
  EXPECT_EQ(Answers::wrong_disk_asked, 2);
  EXPECT_EQ(archive().at("4"), page(4));
  EXPECT_EQ(restore_state.expected_disk, 3);  // the set goes on after the disk taken
}

TEST_F(RestoreTest, Conflicts) {
  // One row per way of answering. The after map is the whole archive folder, so a stray file fails
  // the row just as a missing one does; it holds no "0", which shows that the index is gone even
  // when the disk is cancelled. The asked field counts questions, not conflicts: with always set,
  // one question settles both 17 and 18.
  struct Case {
    const char* what;
    std::vector<int> answers;
    bool always;
    const char* message;
    std::map<std::string, Bytes> after;
    std::size_t asked;
  };
  // The second argument has to give other bytes than page(17) and page(18), or an overwrite could
  // not be told from a skip.
  const Bytes old17 = page(17, 5), old18 = page(18, 5);
  // In the append rows 17 becomes 20, not 19, because the disk brings its own 19. With always set,
  // 18 then follows as 21. The reply kPolicyAsk stands for leaving the dialog with Esc: nothing is
  // copied after it, not even 19, which had no conflict.
  const std::vector<Case> cases = {
      {"overwrite", {kPolicyOverwrite, kPolicyOverwrite}, false, kCompleted,
       {{"17", page(17)}, {"18", page(18)}, {"19", page(19)}}, 2},
      {"skip", {kPolicySkip, kPolicySkip}, false, kCompleted, {{"17", old17}, {"18", old18}, {"19", page(19)}}, 2},
      {"append, always", {kPolicyAppend}, true, kCompleted,
       {{"17", old17}, {"18", old18}, {"19", page(19)}, {"20", page(17)}, {"21", page(18)}}, 1},
      {"append without always asks again", {kPolicyAppend, kPolicyOverwrite}, false, kCompleted,
       {{"17", old17}, {"18", page(18)}, {"19", page(19)}, {"20", page(17)}}, 2},
      {"skip, always", {kPolicySkip}, true, kCompleted, {{"17", old17}, {"18", old18}, {"19", page(19)}}, 1},
      {"Esc cancels the disk", {kPolicyAsk}, false, kCancelled, {{"17", old17}, {"18", old18}}, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    // Empties the archive folder first, since the map comparison below is exact and would trip
    // over any file already there.
    for (const auto& name : root.list("c/archive")) std::filesystem::remove(root.file("c/archive/" + name));
    root.write("c/archive/17", old17);
    root.write("c/archive/18", old18);
    root.write("c/archive/0", std::string("18"));
    disk(1, {entry(17), entry(18), entry(19)});
    Answers::conflict_answers = c.answers;
    Answers::always = c.always;
    open_on('D');
    press_start();
    EXPECT_EQ(restore_state.message, c.message) << c.what;
    EXPECT_EQ(archive(), c.after) << c.what;
    EXPECT_EQ(Answers::conflicts.size(), c.asked) << c.what;
    // EXPECT_EQ does not stop the test, so the list may still be empty here, and indexing it would
    // be undefined behaviour.
    if (!Answers::conflicts.empty()) {
      EXPECT_EQ(Answers::conflicts[0], "C:\\ARCHIVE\\17") << c.what;
    }
    EXPECT_EQ(restore_state.policy, kPolicyAsk) << c.what;  // the next disk asks again
  }
}

// Pages 1 to 3 are in the archive. Disk 1 holds 1 and 2, and one append with always turns them
// into 4 and 5; disk 2 holds 3 and is skipped. That leaves five files. If the first answer reached
// the second disk, 3 would be appended as a sixth.
TEST_F(RestoreTest, AStandingAnswerEndsWithItsDisk) {
  root.write("c/archive/1", page(1, 5));
  root.write("c/archive/2", page(2, 5));
  root.write("c/archive/3", page(3, 5));
  root.write("c/archive/0", std::string("3"));
  disk(1, {entry(1), entry(2)});
  disk(2, {entry(3)});
  Answers::conflict_answers = {kPolicyAppend, kPolicySkip};
  Answers::always = true;
  open_on('D');
  press_start();
  EXPECT_EQ(Answers::conflicts, std::vector<std::string>{"C:\\ARCHIVE\\1"});
  press_start();
  // The second disk asks again, and its answer is its own.
  EXPECT_EQ(Answers::conflicts, (std::vector<std::string>{"C:\\ARCHIVE\\1", "C:\\ARCHIVE\\3"}));
  const auto a = archive();
  EXPECT_EQ(a.at("4"), page(1));
  EXPECT_EQ(a.at("5"), page(2));
  EXPECT_EQ(a.at("3"), page(3, 5));
  EXPECT_EQ(a.size(), 5u);
}

TEST_F(RestoreTest, AppendPassesNumbersTakenOrStillToCome) {
  // 17 is taken; 18 is free but the disk's own 18 is still to be copied, and 19
  // is in the archive already: the append takes 20.
  root.write("c/archive/17", page(17, 5));
  root.write("c/archive/19", page(19, 5));
  // The stored number is lower than the pages present, so the append cannot simply take the number
  // after it: 17 is in use.
  root.write("c/archive/0", std::string("16"));
  disk(1, {entry(17), entry(18)});
  Answers::conflict_answers = {kPolicyAppend};
  open_on('D');
  press_start();
  const auto a = archive();
  EXPECT_EQ(a.at("18"), page(18));
  EXPECT_EQ(a.at("20"), page(17));
  EXPECT_EQ(a.at("17"), page(17, 5));
  // The counter ends on the number last given out, not on the one after it.
  EXPECT_EQ(restore_state.next_number, 20);
}

// Entry "17" gains the extension and "18.VLX" keeps the one it has. A doubled extension would make
// at() throw and fail the test.
TEST_F(RestoreTest, ArchiveExtensionIsAdded) {
  set_text(hardware_setup.archive_ext_1, "VLX");
  disk(1, {entry(17), {"18.VLX", page(18)}});
  open_on('D');
  press_start();
  const auto a = archive();
  EXPECT_EQ(a.at("17.VLX"), page(17));
  EXPECT_EQ(a.at("18.VLX"), page(18));
}

TEST_F(RestoreTest, DisksThatCannotBeRestored) {
  // The state tells how far the attempt got: 1 means it was turned down before a session began, 2
  // that the session goes on and another disk can be tried. The index files may go only once a zip
  // has opened, so index_kept is false in the last row alone, where the zip opens but has no
  // entries.
  struct Case {
    const char* what;
    std::function<void(RestoreTest&)> make;
    std::int64_t free_on_c;
    int state;
    const char* message;
    bool index_kept;
  };
  // The free space row is one byte short of ten million, so it pins the limit from below; the
  // other rows have a hundred times that much.
  const std::vector<Case> cases = {
      {"no backup", [](RestoreTest&) {}, 1'000'000'000, 1,
       "No backup found on that drive.\nPlease select a different drive.", true},
      {"C: nearly full", [](RestoreTest& t) { t.disk(1, {entry(1)}); }, 10'000'000 - 1, 1,
       "Insufficent disk space on drive C:", true},
      {"garbage zip", [](RestoreTest& t) { t.root.write("d/VLX_0001.ZIP", std::string(500, 'x')); }, 1'000'000'000, 2,
       "Initialization error.", true},
      // minizip finds no end record at the very start of a file: the bare
      // 22-byte zip of no entries does not open; after other bytes it does.
      {"bare empty zip", [](RestoreTest& t) { t.disk(1, {}); }, 1'000'000'000, 2, "Initialization error.", true},
      {"empty zip",
       [](RestoreTest& t) {
         Bytes zip = {'j', 'u', 'n', 'k'};
         const Bytes empty = q7test::make_zip({});
         zip.insert(zip.end(), empty.begin(), empty.end());
         t.root.write("d/VLX_0001.ZIP", zip);
       },
       1'000'000'000, 2, kCompleted, false},
  };
  for (const Case& c : cases) {
    SetUp();
    // Takes away the zip of the row before. A file that is not there is no error for remove, so
    // the first row passes too.
    std::filesystem::remove(root.file("d/VLX_0001.ZIP"));
    c.make(*this);
    Answers::free_on_c = c.free_on_c;
    open_on('D');
    press_start();
    EXPECT_EQ(restore_state.state, c.state) << c.what;
    EXPECT_EQ(restore_state.message, c.message) << c.what;
    EXPECT_EQ(root.exists("c/programs/DB"), c.index_kept) << c.what;
    EXPECT_EQ(root.exists("c/archive/0"), c.index_kept) << c.what;
    // Whatever the outcome, the screen has to be ready for another try: no progress left over and
    // the Start button live.
    EXPECT_EQ(restore_state.step_percent, 0) << c.what;
    EXPECT_TRUE(restore_state.start_on) << c.what;
  }
}

TEST_F(RestoreTest, OtherFilesOfTempAreLeftAlone) {
  root.write("c/temp/05.PRT", std::string("print job"));
  // A name made of digits looks like a page, yet it must not reach the archive: copying goes by
  // the entries of the disk, not by what lies in the temp folder.
  root.write("c/temp/123", std::string("not a page of this disk"));
  root.write("c/temp/LOG/restore.log", std::string("earlier\n"));
  disk(1, {entry(1)});
  open_on('D');
  press_start();
  EXPECT_EQ(restore_state.message, kCompleted);
  const std::string job = "print job";
  EXPECT_EQ(root.read("c/temp/05.PRT"), Bytes(job.begin(), job.end()));
  EXPECT_TRUE(root.exists("c/temp/123"));
  EXPECT_FALSE(archive().count("123"));
  // Finding the old line at position 0 shows that the log is appended to, not started afresh.
  EXPECT_EQ(log().rfind("earlier\n", 0), 0u);
}

TEST_F(RestoreTest, CancelWhileCopyingKeepsWhatIsDone) {
  disk(1, {entry(1), entry(2), entry(3)});
  open_on('D');
  // Stepped by hand because press_start runs a disk to its end. The loop leaves off at the first
  // state other than unpacking, and one more step then copies one page of three, which gives 33
  // percent.
  restore_step();
  while (restore_state.state == 3) restore_copy_step();
  ASSERT_EQ(restore_state.state, 4);
  restore_copy_step();
  EXPECT_EQ(restore_state.step_percent, 33);
  EXPECT_FALSE(restore_cancel());
  EXPECT_EQ(restore_state.state, 2);
  EXPECT_EQ(restore_state.message, kCancelled);
  // The page already copied stays after a cancel. The size of 1 also shows that the index file "0"
  // is gone.
  EXPECT_EQ(archive().size(), 1u);
  // The same disk again: the rest is copied, the first one asked about.
  Answers::conflict_answers = {kPolicySkip};
  press_start();
  EXPECT_EQ(archive().size(), 3u);
  EXPECT_EQ(Answers::conflicts.size(), 1u);
}

TEST_F(RestoreTest, DisketteImage) {
  const std::string image = root.file("a.img");
  ASSERT_TRUE(q7test::mformat_image(image, 720));
  ASSERT_TRUE(q7test::mcopy_in(image, "VLX_0001.ZIP", q7test::make_zip({entry(1), entry(2)})));
  open_on('A');
  press_start();
  EXPECT_EQ(restore_state.message, kCompleted);
  EXPECT_EQ(archive().at("1"), page(1));
  EXPECT_EQ(archive().at("2"), page(2));
  // Reading the backup must leave the file system inside the image consistent.
  EXPECT_TRUE(q7test::fsck_clean(image));
}

// A diskette the FAT layer cannot take, or whose folder names the backup
// twice (the first entry emptied, the second a good backup): the screen says
// which, and nothing of the archive changes.
TEST_F(RestoreTest, ADisketteThatCannotBeReadIsNamed) {
  const std::string image = root.file("a.img");
  // Stores a 16-bit value low byte first, as the FAT boot sector keeps its fields: 2881 is 0x0B41
  // and goes in as 41, 0B. A 1440 KB image has 2880 sectors of 512 bytes, so 2881 is one too many.
  auto u16 = [](Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const char* kUnreadable = "The diskette in A: cannot be read.\nPlease select a different drive.";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;  // on the image's bytes; null: the name twice
    int state;
    const char* message;
  } cases[] = {
      {"the backup's name twice", nullptr, 2, "Initialization error.\nA:\\VLX_0001.ZIP is on the disk twice."},
      {"no sectors per FAT", [&](Bytes& b) { u16(b, 22, 0); }, 1, kUnreadable},
      {"0xFFF0 root entries", [&](Bytes& b) { u16(b, 17, 0xFFF0); }, 1, kUnreadable},
      {"more sectors than the image", [&](Bytes& b) { u16(b, 19, 2881); }, 1, kUnreadable},
  };
  for (const Case& c : cases) {
    SetUp();
    // Formatting anew for each row wipes the damage done by the row before.
    ASSERT_TRUE(q7test::mformat_image(image, 1440));
    ASSERT_TRUE(q7test::mcopy_in(image, "VLX_0001.ZIP", q7test::make_zip({entry(7), entry(8), entry(9)})));
    if (c.patch) {
      Bytes b = q7test::read_host_file(image);
      c.patch(b);
      q7test::write_host_file(image, b);
    } else {
      // The name is given as a FAT directory entry stores it, eight characters and three without
      // the dot. That is why the shorter Q7ARCBK further down is padded with a blank.
      ASSERT_TRUE(q7test::list_name_twice(image, "VLX_0001ZIP"));
    }
    const auto before = archive();
    open_on('A');
    press_start();
    EXPECT_EQ(restore_state.state, c.state) << c.what;
    EXPECT_EQ(restore_state.message, c.message) << c.what;
    EXPECT_TRUE(restore_state.start_on) << c.what;
    EXPECT_EQ(archive(), before) << c.what;
    EXPECT_TRUE(root.exists("c/programs/DB")) << c.what;
    // These disks are turned down before the notice about the index, which fits with the index
    // being kept.
    EXPECT_EQ(Answers::notices, 0) << c.what;
  }
  // The old single-file backup named twice is reported, not passed over.
  SetUp();
  ASSERT_TRUE(q7test::mformat_image(image, 1440));
  ASSERT_TRUE(q7test::mcopy_in(image, "Q7ARCBK.ZIP", q7test::make_zip({entry(7)})));
  ASSERT_TRUE(q7test::list_name_twice(image, "Q7ARCBK ZIP"));
  open_on('A');
  press_start();
  EXPECT_EQ(restore_state.state, 1);
  EXPECT_EQ(Answers::messages, std::vector<std::string>{"Backup Error: Restore Archive Count Failure\r"
                                                        "A:\\Q7ARCBK.ZIP is on the disk twice."});
  EXPECT_TRUE(root.exists("c/programs/DB"));
  EXPECT_EQ(archive().count("7"), 0u);
}

TEST_F(RestoreTest, OldArchiveBackupNeverReplacesAPage) {
  root.write("c/archive/2", page(2, 5));
  root.write("d/q7arcbk.zip", q7test::make_zip({entry(1), entry(2), entry(3), {"../x", page(4)}, {"DB", page(5)}}));
  disk(1, {entry(9)});  // the old backup goes first
  open_on('D');
  press_start();
  EXPECT_EQ(restore_state.state, 1);
  const auto a = archive();
  // Only 1, 2 and 3 are there. Page 9 of disk 1 is not, since this press dealt with the old backup
  // alone and went back to idle; the entries "../x" and "DB" are not pages and are merely logged.
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a.at("1"), page(1));
  EXPECT_EQ(a.at("2"), page(2, 5));
  EXPECT_EQ(a.at("3"), page(3));
  EXPECT_FALSE(root.exists("c/programs/DB"));
  EXPECT_EQ(Answers::notices, 1);
  EXPECT_EQ(Answers::messages, std::vector<std::string>{"Restore Archive: 1 archive files were kept:\r"
                                                        "their numbers were in use.\rSee C:\\TEMP\\LOG\\restore.log."});
  EXPECT_NE(log().find("kept: '2'"), std::string::npos) << log();
  EXPECT_NE(log().find("../x"), std::string::npos) << log();
  EXPECT_NE(log().find("DB"), std::string::npos) << log();
}

// The old backup is opened before the index is touched, so a file that is no zip costs nothing but
// the message.
TEST_F(RestoreTest, AnUnreadableOldBackupKeepsTheIndex) {
  root.write("d/q7arcbk.zip", std::string(300, 'z'));
  open_on('D');
  press_start();
  EXPECT_EQ(restore_state.state, 1);
  EXPECT_EQ(Answers::messages, std::vector<std::string>{"Backup Error: Restore Archive Count Failure"});
  EXPECT_TRUE(root.exists("c/programs/DB"));
  EXPECT_TRUE(root.exists("c/archive/0"));
  EXPECT_EQ(Answers::notices, 0);
}

TEST(RestoreDrive, DiskPercent) {
  // Unpacking fills the first half of the disk's bar and copying the second: step 50 gives 25 in
  // state 3, and step 0 gives 50 in state 4. Steps outside 0 to 100 are clamped, and state 2 gives
  // 0 whatever the step.
  struct Case {
    int state, step, percent;
  } cases[] = {{3, 0, 0}, {3, 50, 25}, {3, 100, 50}, {4, 0, 50}, {4, 100, 100}, {4, 150, 100}, {2, 80, 0}, {3, -5, 0}};
  for (const Case& c : cases) EXPECT_EQ(restore_disk_percent(c.state, c.step), c.percent) << c.state << " " << c.step;
}

}  // namespace
