// The Restore Archive screen on the headless instrument: the drive arrows, the
// index notice, the wrong-disk and conflict dialogs with their check box.
#include "archive/restore/restore_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup/backup_run.h"
#include "archive/restore/restore_files.h"
#include "archive/restore/restore_run.h"
#include "platform/debug.h"
#include "platform/diskette/dos_files.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "tests/archive/archiving/archive_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tests/support/zip_maker.h"

namespace {

using q7test::Bytes;
using q7test::InputScript;

const char* kCompleted = "Disk completed successfully.\nPress 'Cancel' if you have no more disks.";

// Runs the real screen against scripted input. The chained calls of a test only queue steps; they
// are played while restore_archive_screen() runs, so the lambdas may capture the test's locals by
// reference, and the checks after that call see the final state.
class RestoreScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    q7test::use_archive_folders();
    root.mkdir("c/archive");
    root.mkdir("c/temp");
    root.write("c/programs/DB", Bytes(86 * 4, 0));
    // Answers for C: with a billion bytes free, so the result does not hang on the machine running
    // the test. Other letters keep the answer they already had.
    host::set_disk_free_hook([](char letter, bool answered, host::DosDiskFree& out) {
      if (letter != 'C') return answered;
      out = {1, 1, 1'000'000'000, 1'000'000'000};
      return true;
    });
    // This flag outlives a restore because the notice is shown once per run of the program.
    // Without the reset, the tests after the first would wait for a notice that never comes.
    restore_notice_shown = false;
    host::set_debug_sink([this](std::string_view line) { debug.emplace_back(line); });
  }
  // The debug sink holds a pointer to this fixture and has to be unhooked before the fixture is
  // destroyed.
  void TearDown() override {
    host::set_debug_sink({});
    host::set_disk_free_hook(nullptr);
    ScreenTest::TearDown();
  }
  // The length depends on the number alone and the content on number plus seed: page(17) and
  // page(17, 9) both have 2017 bytes but differ in what they hold, so a size check could not tell
  // them apart.
  static Bytes page(int n, int seed = 0) { return q7test::noise_bytes(2000 + static_cast<std::size_t>(n), n + seed); }
  void disk(int number, std::vector<int> pages) {
    std::vector<q7test::ZipEntrySpec> entries;
    for (int n : pages) entries.push_back({std::to_string(n), page(n)});
    char name[32];
    // The number is padded to four digits, so disk 1 becomes d/VLX_0001.ZIP. Several disks can lie
    // in the same folder at once.
    std::snprintf(name, sizeof name, "d/VLX_%04d.ZIP", number);
    root.write(name, q7test::make_zip(entries));
  }
  int count(std::string_view text) const {
    int n = 0;
    // Counts the lines that contain the text, so a line with two matches still counts once.
    for (const auto& l : debug) n += l.find(text) != std::string::npos;
    return n;
  }
  // State 2 alone is not enough, since the screen is also in it before the first disk and after a
  // cancelled one; the message settles which.
  bool done_with_disk() const { return restore_state.state == 2 && restore_state.message == kCompleted; }
  std::vector<std::string> debug;
};

TEST_F(RestoreScreen, ConflictAppendedAlwaysAndTheNoticeOnce) {
  root.write("c/archive/17", page(17, 9));
  root.write("c/archive/18", page(18, 9));
  disk(1, {17, 18, 19});
  // Records the letter after each arrow press. The second press to the right goes from B to D, so
  // C: is never offered as a source.
  std::vector<char> drives;
  host::Colour unticked = 0, ticked = 0;
  InputScript s;
  // Start is pressed twice on purpose: the first press opens the session and turns the button into
  // Continue, the second reads the disk. Leaving takes two presses of the exit button as well, the
  // first of which only goes back to idle.
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .then([&] { drives.push_back(restore_state.drive); })
      .click(kRestoreRight)
      .then([&] { drives.push_back(restore_state.drive); })
      .click(kRestoreLeft)
      .then([&] { drives.push_back(restore_state.drive); })
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_table(restore_conflict_buttons)
      .then([&] { unticked = pixel(212, 307); })
      .click(104)
      .then([&] {
        // Samples the same dot as before the click on the check box, so a change of colour can
        // only come from the tick.
        ticked = pixel(212, 307);
        save_screen("restore_conflict");
      })
      .click(102)
      .wait_until("disk 1 done", [&] { return done_with_disk(); })
      .then([&] { save_screen("restore_disk_done"); })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(drives, (std::vector<char>{'B', 'D', 'B'}));
  EXPECT_EQ(unticked, palette_colour(1));
  EXPECT_EQ(ticked, palette_colour(8));
  EXPECT_EQ(root.read("c/archive/17"), page(17, 9));
  EXPECT_EQ(root.read("c/archive/18"), page(18, 9));
  EXPECT_EQ(root.read("c/archive/19"), page(19));
  // 17 and 18 are taken and the disk brings its own 19, so the appended copies become 20 and 21.
  EXPECT_EQ(root.read("c/archive/20"), page(17));
  EXPECT_EQ(root.read("c/archive/21"), page(18));
  // Two pages were in conflict but the dialog came up once, because the box was ticked.
  EXPECT_EQ(count("restore archive - conflict"), 1);
  EXPECT_EQ(count("restore archive - index notice"), 1);
  EXPECT_EQ(count("restore archive - disk 1 completed, 3 copied"), 1);
  EXPECT_FALSE(root.exists("c/programs/DB"));
}

TEST_F(RestoreScreen, WrongDiskNoThenYes) {
  disk(2, {4});
  InputScript s;
  // Button 101 is No and 100 is Yes. After the No the session is still open in state 2, so one
  // press of Start brings the question back. The index notice comes only after the Yes.
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_wrong_disk_buttons)
      .click(101)
      .wait_table(restore_buttons)
      .then([&] { EXPECT_EQ(restore_state.state, 2); })
      .click(kRestoreStart)
      .wait_table(restore_wrong_disk_buttons)
      .click(100)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_until("disk 2 done", [&] { return done_with_disk(); })
      .then([&] { EXPECT_EQ(restore_state.expected_disk, 3); })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(root.read("c/archive/4"), page(4));
  // Unpacking of disk 2 began exactly once, so the No stopped it before that state was entered.
  EXPECT_EQ(count("restore archive - state 3 disk 2"), 1);
}

TEST_F(RestoreScreen, EscInTheConflictCancelsTheDisk) {
  root.write("c/archive/17", page(17, 9));
  disk(1, {17, 18});
  InputScript s;
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_table(restore_conflict_buttons)
      .key(0x1B)
      .wait_until("cancelled", [&] { return restore_state.state == 2 && restore_state.message.rfind("Disk Cancelled.", 0) == 0; })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(root.read("c/archive/17"), page(17, 9));
  // Page 18 had no conflict of its own. It is missing because Esc ends the whole disk and not just
  // the page asked about.
  EXPECT_FALSE(root.exists("c/archive/18"));
}

// The status speaks only while nothing goes on: not while a disk is asked for,
// unpacked or copied. The message's longest line keeps its last character.
TEST_F(RestoreScreen, TheStatusAndMessageFitTheirState) {
  disk(1, {4, 5});
  const host::Colour black = palette_colour(0);
  // Checks the status twice, as the stored text and as dots on the screen, since either could be
  // right without the other. Text is centred on x 320 at eight dots a character: 42 characters
  // start at 320 - 168 = 152. An empty status must leave its row without black ink, which
  // ink_columns reports as a negative first column.
  auto status_is = [this, black](const std::string& status) -> testing::AssertionResult {
    if (restore_state.status != status)
      return testing::AssertionFailure() << "the status is \"" << restore_state.status << "\"";
    if (status.empty()) {
      const auto ink = this->ink_columns(kBackupStatusRow, kBackupStatusRow + 7, black);
      if (ink.first >= 0) return testing::AssertionFailure() << "the status line has ink at x " << ink.first;
      return testing::AssertionSuccess();
    }
    return this->shows_text(kFontSmall, 320 - 4 * static_cast<int>(status.size()), kBackupStatusRow, status, black);
  };
  std::vector<int> seen;
  // Makes a condition for wait_until that holds once the given state is reached, and checks the
  // status line at that moment. The state is captured by value because the parameter is gone by
  // the time the script calls the inner lambda.
  auto at = [&](int state) {
    return [&seen, &status_is, state] {
      if (restore_state.state != state) return false;
      seen.push_back(state);
      EXPECT_TRUE(status_is("")) << "state " << state;
      return true;
    };
  };
  InputScript s;
  s.wait_table(restore_buttons)
      .then([&] { EXPECT_TRUE(status_is("Select a drive then press 'Start Restore'.")); })
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .then([&] { EXPECT_TRUE(status_is("")); })
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_until("unpacking", at(3))
      .wait_until("copying", at(4))
      .wait_until("disk 1 done", [&] { return done_with_disk(); })
      .then([&] {
        EXPECT_TRUE(status_is(""));
        const std::string second = "Press 'Cancel' if you have no more disks.";
        // Centred on x 440, the 41 characters start at 440 - 164 = 276. A last character cut off
        // on the right would fail the match.
        EXPECT_TRUE(shows_text(kFontSmall, 440 - 4 * static_cast<int>(second.size()), 282, second, black));
      })
      .click(kRestoreExit)
      .wait_label("Exit")
      .then([&] { EXPECT_TRUE(status_is("Select a drive then press 'Start Restore'.")); })
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  // Both states were really caught on the screen, so the checks made inside the conditions did
  // run.
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
  EXPECT_EQ(root.read("c/archive/5"), page(5));
}

// A dialog stands alone on the screen: no strip of the box that asked for the
// disk shows beside or under it.
TEST_F(RestoreScreen, TheDialogsHaveNoOldBoxUnderThem) {
  // With only disk 2 in the drive, the first round ends in the wrong-disk dialog. Disk 1 is
  // written halfway through the script, so the second round goes straight to the index notice and
  // both dialogs are covered in one run.
  disk(2, {4});
  const host::Colour grey = host::rgb(200, 200, 200);
  InputScript s;
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .then([&] { EXPECT_EQ(pixel(440, 340), grey) << "the box asking for a disk"; })
      .click(kRestoreStart)
      .wait_table(restore_wrong_disk_buttons)
      .then([&] {
        // The first dot proves that the dialog is up. The other two lie outside it, where grey
        // could only be left over from the older box.
        EXPECT_EQ(pixel(150, 250), grey) << "the wrong-disk dialog";
        EXPECT_NE(pixel(580, 260), grey) << "the old box beside the dialog";
        EXPECT_NE(pixel(440, 330), grey) << "the old box under the dialog";
      })
      .click(101)  // NO
      .wait_table(restore_buttons)
      .click(kRestoreExit)
      .wait_label("Start Restore")
      .then([&] { disk(1, {5}); })
      .click(kRestoreStart)
      .wait_label("Continue")
      .then([&] { EXPECT_EQ(pixel(440, 340), grey) << "the box asking for a disk"; })
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .then([&] {
        EXPECT_EQ(pixel(150, 250), grey) << "the notice";
        EXPECT_NE(pixel(440, 330), grey) << "the old box under the notice";
        EXPECT_NE(pixel(610, 320), grey) << "the old box under the notice";
      })
      .click(100)
      .wait_until("disk 1 done", [&] { return done_with_disk(); })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(root.read("c/archive/5"), page(5));
}

// Full bars stay inside their frames: the last column filled is the one before
// the frame's right edge.
TEST_F(RestoreScreen, FullBarsLeaveTheirFramesWhole) {
  disk(1, {4, 5});
  const host::Colour frame = palette_colour(0);
  // Set inside the condition, so the test cannot pass without the dots having been looked at.
  bool seen = false;
  InputScript s;
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_until("every file copied",
                  [&] {
                    // At step 100 of copying the disk's own bar stands at 100 too, so both bars
                    // are full at this moment. The state changes soon after, which is why the dots
                    // are read inside the condition and not in a later step.
                    if (restore_state.state != 4 || restore_state.step_percent != 100) return false;
                    seen = true;
                    for (const int top : {120, 180}) {
                      const host::Colour fill = top == 120 ? host::rgb(190, 200, 225) : host::rgb(150, 77, 76);
                      // The frame is checked over all 31 rows, because a fill that is one column
                      // too wide would break it only beside the bar. Fill runs from x 271 to 614,
                      // between the frame lines at 270 and 615.
                      for (int y = top; y <= top + 30; ++y) EXPECT_EQ(pixel(615, y), frame) << "row " << y;
                      EXPECT_EQ(pixel(614, top + 15), fill) << "bar at " << top;
                      EXPECT_EQ(pixel(271, top + 15), fill) << "bar at " << top;
                      EXPECT_EQ(pixel(270, top + 15), frame) << "bar at " << top;
                    }
                    return true;
                  })
      .wait_until("disk 1 done", [&] { return done_with_disk(); })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(seen);
}

// The conflict's top edge runs where the disk's progress line is written: that
// line is not left cut in half above the dialog, and is back after it.
TEST_F(RestoreScreen, NoTextIsCutByTheConflictDialog) {
  root.write("c/archive/17", page(17, 9));
  // The only page on the disk is in conflict, so the dialog comes up before anything is copied and
  // the progress line still reads 50%, the point where unpacking ends and copying starts.
  disk(1, {17});
  const host::Colour black = palette_colour(0);
  InputScript s;
  s.wait_table(restore_buttons)
      .click(kRestoreRight)
      .click(kRestoreRight)
      .click(kRestoreStart)
      .wait_label("Continue")
      .click(kRestoreStart)
      .wait_table(restore_notice_buttons)
      .click(100)
      .wait_until("copying", [&] { return restore_state.state == 4; })
      .then([&] { EXPECT_TRUE(shows_text(kFontSmall, 270, 160, "Estimated Disk Progress: 50%", black)); })
      .wait_table(restore_conflict_buttons)
      .then([&] {
        // Makes sure the dialog is drawn before the rows above it are searched for ink; a pair of
        // 245 and 245 means a single column.
        EXPECT_EQ(pixel(20, 200), host::rgb(200, 200, 200)) << "the dialog";
        // Above the dialog's top edge only the line down the screen has ink.
        EXPECT_EQ(ink_columns(158, 164, black), std::make_pair(245, 245));
      })
      .click(103)  // Skip
      .wait_until("disk 1 done", [&] { return done_with_disk(); })
      .then([&] { EXPECT_TRUE(shows_text(kFontSmall, 270, 160, "Estimated Disk Progress: 0%", black)); })
      .click(kRestoreExit)
      .wait_label("Exit")
      .click(kRestoreExit);
  restore_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(root.read("c/archive/17"), page(17, 9));
}

}  // namespace
