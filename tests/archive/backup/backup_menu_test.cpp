// The backup menu on the headless instrument, and the study configuration's
// backup to a diskette image and restore from it.
#include "archive/backup/backup_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/backup/backup_screen.h"
#include "archive/backup/config_backup.h"
#include "archive/restore/restore_screen.h"
#include "platform/debug.h"
#include "platform/process.h"
#include "platform/window.h"
#include "platform/zip_kit/zip_kit.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/support/diskette_images.h"
#include "tests/support/python_zips.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
using q7test::random_bytes;

// Drives the real menu with scripted clicks and judges the result by the debug lines, the message
// boxes and the files in the studies folder. The two lists collect over a whole test, so a test
// that checks messages in stages must clear them in between.
class BackupMenu : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The sink keeps a pointer to this fixture, so TearDown must remove it before the fixture is
    // destroyed.
    host::set_debug_sink([this](std::string_view line) {
      debug.emplace_back(line);
      // The prefix is 14 characters long, so messages holds just the text shown in the box.
      if (line.starts_with("message_box - ")) messages.emplace_back(line.substr(14));
    });
    // Two .sty files and one .mnu are configuration; setup.hdw is not, and shows whether a backup
    // or restore reaches too far.
    root.write("c/studies/legs.sty", random_bytes(4000, 1));
    root.write("c/studies/arms.sty", bytes_of(std::string(2500, 'a')));
    root.write("c/studies/vconfig.mnu", bytes_of("menu\r\n"));
    root.write("c/studies/setup.hdw", bytes_of("hardware"));
    root.mkdir("c/temp");
    // Starts the trace empty, so that any entry a test finds comes from its own menu run.
    host::clear_zip_kit_trace();
  }
  void TearDown() override {
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }
  // Chooses a menu row, answers the confirmation and, when a message follows,
  // takes it with OK; then leaves the menu.
  void choose(std::int16_t code, bool yes, bool message) {
    // The whole script is laid down before run_backup_menu, which takes its input from it until
    // the exit click. Button 100 is YES and 101 is NO. The message argument must say whether a box
    // will appear, because the box needs its own click before the menu can go on.
    InputScript s;
    s.wait_table(backup_menu_buttons).click(code).wait_label("YES").click(yes ? 100 : 101);
    if (message) s.answer_message(1);
    s.wait_table(backup_menu_buttons).click(kBackupMenuExit);
    run_backup_menu();
    EXPECT_SCRIPT_DONE(s);
  }
  // Maps names to contents, so one comparison catches a file added, removed or changed.
  std::map<std::string, Bytes> studies() {
    std::map<std::string, Bytes> out;
    for (const std::string& name : root.list("c/studies")) out[name] = root.read("c/studies/" + name);
    return out;
  }
  std::string image() const { return root.file("a.img"); }
  // The Restore Archive screen enters its first state each time it opens.
  long restore_screens_opened() const {
    // The space after the 1 keeps a state such as 10 from being counted.
    return std::count_if(debug.begin(), debug.end(),
                         [](const std::string& l) { return l.starts_with("restore archive - state 1 "); });
  }
  std::vector<std::string> messages;
  std::vector<std::string> debug;
};

TEST(ConfigEntryName, OnlyBareShortStudyAndMenuNames) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"legs.sty", true},      {"VCONFIG.MNU", true},    {"A.Sty", true},          {"12345678.sty", true},
      {"~$x_(1).mnu", true},   {"setup.hdw", false},     {"x.exe", false},         {"..\\setup.hdw", false},
      {"a/b.sty", false},      {"a\\b.sty", false},      {"LONGNAME1.sty", false}, {".sty", false},
      {"legs.styx", false},    {"legs.st", false},       {"legs", false},          {"le gs.sty", false},
      {"c:legs.sty", false},   {"legs.sty.exe", false},  {"a.b.sty", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_config_entry_name(c.name), c.accepted) << c.name;
}

// Each row leaves a different trace once it starts: a screen's opening line, a zip kit call or a
// message. All of them must be missing after NO.
TEST_F(BackupMenu, NoInTheConfirmationStartsNothing) {
  for (std::int16_t code : {kBackupMenuArchive, kBackupMenuRestore, kBackupMenuConfig, kBackupMenuConfigRestore})
    choose(code, false, false);
  EXPECT_EQ(restore_screens_opened(), 0);
  EXPECT_TRUE(host::zip_kit_trace().empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "backup archive - opened, last 0, no index"), 0);
}

TEST_F(BackupMenu, ArchiveRowsOpenTheirScreens) {
  {
    // The inner block ends this script's life before the second one is made.
    InputScript s;
    s.wait_table(backup_menu_buttons)
        .click(kBackupMenuRestore)
        .wait_label("YES")
        .click(100)
        .wait_table(restore_buttons)
        .click(kRestoreExit)
        .wait_table(backup_menu_buttons)
        .click(kBackupMenuExit);
    run_backup_menu();
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(restore_screens_opened(), 1);
  }

  InputScript s;
  s.wait_table(backup_menu_buttons)
      .click(kBackupMenuArchive)
      .wait_label("YES")
      .click(100)
      .wait_table(backup_buttons)
      .click(1)
      .wait_table(backup_menu_buttons)
      .click(kBackupMenuExit);
  run_backup_menu();
  EXPECT_SCRIPT_DONE(s);
  // Compares the complete line, so it also fixes that an archive with no index opens with last
  // number 0.
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "backup archive - opened, last 0, no index"), 1);
  EXPECT_TRUE(messages.empty());
}

// No image is made, so drive A: has no disk. The zip kit trace shows the backup got as far as
// calling the kit, and the missing folder a shows that nothing was written to a host folder in
// place of the diskette.
TEST_F(BackupMenu, BackupWithoutADisketteFailsAndRestoresTheWindow) {
  choose(kBackupMenuConfig, true, true);
  EXPECT_EQ(messages, std::vector<std::string>{"Backup Error: Backup Config Failure"});
  EXPECT_FALSE(host::window_minimised());
  EXPECT_FALSE(host::zip_kit_trace().empty());
  EXPECT_FALSE(root.exists("a"));
}

// The disk is formatted but empty, so the failure comes from the missing zip and not from the
// drive.
TEST_F(BackupMenu, RestoreWithoutABackupFailsTheCount) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  const auto before = studies();
  choose(kBackupMenuConfigRestore, true, true);
  EXPECT_EQ(messages, std::vector<std::string>{"Backup Error: Restore Config Count Failure"});
  EXPECT_EQ(studies(), before);
  EXPECT_FALSE(host::window_minimised());
}

TEST_F(BackupMenu, ConfigurationSurvivesABackupAndRestore) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  choose(kBackupMenuConfig, true, false);
  EXPECT_TRUE(messages.empty());
  std::string listing;
  ASSERT_EQ(q7test::mdir_listing(image(), listing), 0);
  // The listing pads the seven-letter name to eight and adds a space before the extension, hence
  // the two spaces.
  EXPECT_NE(listing.find("Q7STYBK  ZIP"), std::string::npos) << listing;
  Bytes zip;
  ASSERT_TRUE(q7test::mcopy_out(image(), "Q7STYBK.ZIP", zip));
  root.write("c/out.zip", zip);
  // Lets unzip test the archive, so the zip is not judged only by the code that wrote it. It
  // returns 0 when every entry's CRC agrees.
  EXPECT_EQ(host::run_program({"unzip", "-tqq", root.file("c/out.zip")}), 0);

  // One file is changed, one deleted, and setup.hdw changed as well. The restore must bring back
  // the first two and leave the third as it now is.
  const auto before = studies();
  root.write("c/studies/legs.sty", bytes_of("changed"));
  std::remove(root.file("c/studies/arms.sty").c_str());
  root.write("c/studies/setup.hdw", bytes_of("hardware 2"));
  choose(kBackupMenuConfigRestore, true, false);
  EXPECT_TRUE(messages.empty());
  auto after = studies();
  EXPECT_EQ(after["setup.hdw"], bytes_of("hardware 2"));  // not configuration: left alone
  // Puts the old bytes back into the map only, after the check above, so the rest can be compared
  // as a whole.
  after["setup.hdw"] = before.at("setup.hdw");
  EXPECT_EQ(after, before);
  EXPECT_TRUE(q7test::fsck_clean(image()));
}

// In the CRC case only one entry is spoiled, yet the good one must not be restored either: the
// restore takes all of the backup or none of it.
TEST_F(BackupMenu, AHostileOrBrokenBackupChangesNothing) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"paths and programs", "z.writestr('..\\\\setup.hdw', b'evil'); z.writestr('x.exe', b'evil'); z.close()\n"},
      {"one bad CRC", "z.writestr('legs.sty', b'new legs'); z.writestr('arms.sty', b'new arms'); z.close()\n"
                      "patch(14, 16, 'I', 99, entry=1)\n"},
      {"not a zip", "z.close()\nopen(out, 'wb').write(b'PK\\x05\\x06 garbage')\n"},
  };
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    ASSERT_TRUE(q7test::python_zip(root.file("zip.in"), c.body));
    ASSERT_TRUE(q7test::mcopy_in(image(), "Q7STYBK.ZIP", root.read("zip.in")));
    const auto before = studies();
    // The listings of C: and its temp folder are taken before the restore, so a work file left by
    // a refused backup shows up.
    const auto c_drive = root.list("c");
    const auto temp = root.list("c/temp");
    choose(kBackupMenuConfigRestore, true, true);
    ASSERT_EQ(messages.size(), 1u);
    // Looks only for the words shared by the restore messages, so the test does not fix the stage
    // at which each backup is refused.
    EXPECT_NE(messages[0].find("Restore Config"), std::string::npos) << messages[0];
    EXPECT_EQ(studies(), before);
    EXPECT_EQ(root.list("c"), c_drive);
    EXPECT_EQ(root.list("c/temp"), temp);
  }
}

// A configuration backup named twice on the diskette (a stale one behind an
// emptied entry): the restore names the file and changes nothing; a new backup
// leaves one entry, which the restore then reads.
TEST_F(BackupMenu, AConfigurationBackupNamedTwice) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  ASSERT_TRUE(q7test::python_zip(root.file("stale.zip"), "z.writestr('legs.sty', b'stale legs'); z.close()\n"));
  ASSERT_TRUE(q7test::mcopy_in(image(), "Q7STYBK.ZIP", root.read("stale.zip")));
  ASSERT_TRUE(q7test::list_name_twice(image(), "Q7STYBK ZIP"));
  const auto before = studies();
  choose(kBackupMenuConfigRestore, true, true);
  // The carriage return starts a second line in the box, which names the file at fault.
  EXPECT_EQ(messages, std::vector<std::string>{"Backup Error: Restore Config Count Failure\r"
                                               "A:\\Q7STYBK.ZIP is on the disk twice."});
  EXPECT_EQ(studies(), before);

  messages.clear();
  choose(kBackupMenuConfig, true, false);
  EXPECT_TRUE(messages.empty());
  std::string listing;
  ASSERT_EQ(q7test::mdir_listing(image(), listing), 0);
  // Searching again from one past the first match finds a second entry if the backup left one.
  const std::size_t first = listing.find("Q7STYBK  ZIP");
  ASSERT_NE(first, std::string::npos) << listing;
  EXPECT_EQ(listing.find("Q7STYBK  ZIP", first + 1), std::string::npos) << listing;
  EXPECT_TRUE(q7test::fsck_clean(image()));
  // Changes a file first, so the restore has to write to pass; the stale zip's legs.sty would fail
  // the comparison too.
  root.write("c/studies/legs.sty", bytes_of("changed"));
  choose(kBackupMenuConfigRestore, true, false);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(studies(), before);
}

}  // namespace
