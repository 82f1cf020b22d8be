// The setup menu behind the options screen and the service menus under it.
#include "app/setup/setup_menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/program_registry.h"
#include "app/program_table.h"
#include "archive/backup/backup_menu.h"
#include "archive/reindex/reindex_screen.h"
#include "app/setup/touch_calibration.h"
#include "devices/module_link.h"
#include "platform/serial.h"
#include "steps/alignment/bp_alignment.h"
#include "tests/support/module_config.h"
#include "tools/q7sim/sim_peer.h"
#include "kit/message_box.h"
#include "app/setup/options_screen.h"
#include "app/splash_menu.h"
#include "tests/app/setup/setup_fixture.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/support/message_lines.h"
#include "tests/support/script.h"

namespace {

// Each test queues its whole InputScript first, then calls run_setup_menu, which returns once the
// screens have been left; EXPECT_SCRIPT_DONE afterwards shows that no queued step was left over.
// The fixture's SetUp has already saved a default record, so setup.hdw exists before the first
// tap.
class SetupMenusTest : public q7test::SetupScreenTest {
 protected:
  // Options screen, then the three taps that open the setup menu.
  static void unlock(q7test::InputScript& s) {
    // The closing wait matters to callers: their next click is meant for the setup menu, and
    // without it the tap could still land on the options screen.
    s.wait_table(options_buttons).click(kOptUnlock).click(kOptUnlock).click(kOptUnlock).wait_table(setup_menu_buttons);
  }
};

// Exit System has to pass 1 up through the setup menu by itself: the first script queues no
// kSetupExit, so a setup menu that stayed open would never end. Plain Exit goes back one level,
// and the setup menu then needs its own exit to return 0.
TEST_F(SetupMenusTest, ExitSystemEndsTheSetupMenuWithOneAndExitWithZero) {
  {
    // The block ends this script's life before the second one is made, so the two never feed the
    // screens together.
    q7test::InputScript s;
    unlock(s);
    s.click(kSetupDiagnostics).wait_table(diagnostics_buttons).click(kDiagExitSystem);
    EXPECT_EQ(run_setup_menu(), 1);
    EXPECT_SCRIPT_DONE(s);
  }
  q7test::InputScript s;
  unlock(s);
  s.click(kSetupDiagnostics)
      .wait_table(diagnostics_buttons)
      .click(kDiagExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

// The hidden gesture is not a way round the options screen: cancel leaves at once.
TEST_F(SetupMenusTest, CancelOnTheOptionsScreenLeavesWithoutTheMenu) {
  q7test::InputScript s;
  s.wait_table(options_buttons).click(kOptCancel);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(SetupMenusTest, CalibrateThreeAndFourDoNothing) {
  // The whole file is compared, not single fields, so a save that changed any byte of the record
  // would show.
  const auto before = setup_bytes();
  q7test::InputScript s;
  unlock(s);
  // The two taps and the key 3 are followed by kCalExit with no wait between, so the Calibrate
  // menu must still be the screen taking input after all three.
  s.click(kSetupDiagnostics)
      .wait_table(diagnostics_buttons)
      .click(kDiagCalibrate)
      .wait_table(calibrate_buttons)
      .click(kCal3)
      .click(kCal4)
      .key('3')
      .click(kCalExit)
      .wait_table(diagnostics_buttons)
      .click(kDiagExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(setup_bytes(), before);
}

TEST_F(SetupMenusTest, ReindexAndBackupOpenTheirScreens) {
  q7test::InputScript s;
  unlock(s);
  // Each exit is followed by a wait for the table of the menu that opened the screen, which proves
  // that Reindex returns to Diagnostics and Backup to System and not straight to the setup menu.
  s.click(kSetupDiagnostics)
      .wait_table(diagnostics_buttons)
      .click(kDiagReindex)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit)
      .wait_table(diagnostics_buttons)
      .click(kDiagExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupSystem)
      .wait_table(system_setup_buttons)
      .click(kSystemBackup)
      .wait_table(backup_menu_buttons)
      .click(kBackupMenuExit)
      .wait_table(system_setup_buttons)
      .click(kSystemExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SetupMenusTest, DateAndTimeRunsTheConfiguredProgramWithItsArgumentsApart) {
  install(DATE_TIME_STANDIN, "c/programs/date-time");
  // The setting holds an absolute path on the host, so it is built with root.file; the relative
  // form of the same path is refused further down.
  host::set_setting("programs", "date_time", root.file("c/programs/date-time"));
  // Arguments sit under numbered keys, one to a key. Both values hold a blank on purpose, to show
  // that a value is handed over as one argument and not cut into words.
  host::set_setting("programs", "date_time.1", "--set zone");
  host::set_setting("programs", "date_time.2", "two words");
  q7test::InputScript s;
  unlock(s);
  s.click(kSetupSystem)
      .wait_table(system_setup_buttons)
      .click(kSystemDateTime)
      .wait_table(system_setup_buttons)
      .click(kSystemExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  const auto log = log_lines("c/programs/date_time.log");
  ASSERT_EQ(log.size(), 1u);
  // The log line joins the program and its arguments with tabs. Cut at blanks, the two values
  // would arrive as four arguments and the line would hold four tabs instead of two.
  EXPECT_EQ(log[0], root.file("c/programs/date-time") + "\t--set zone\ttwo words");

  // With none configured, or a relative path, the menu only comes back.
  for (const char* value : {"", "c/programs/date-time"}) {
    // Only the program's setting changes here; the two arguments stay set. This time the program
    // is asked for by the options screen's own date button, so that way in is covered as well.
    host::set_setting("programs", "date_time", value);
    q7test::InputScript again;
    again.wait_table(options_buttons)
        .click(kOptDate)
        .wait_table(options_buttons)
        .click(kOptCancel);
    EXPECT_EQ(run_setup_menu(), 0);
    EXPECT_SCRIPT_DONE(again);
  }
  EXPECT_EQ(log_lines("c/programs/date_time.log").size(), 1u);
  // The date_time settings belong to the process and not to the fixture; reloading keeps the ones
  // made here from reaching later tests.
  host::reload_settings();
}

TEST_F(SetupMenusTest, ConfigureStudiesRunsTheStudyConfigurationProgram) {
  install(VCONFIG_STANDIN, "c/programs/vconfig/VCONFIG");
  q7test::InputScript s;
  unlock(s);
  s.click(kSetupConfigure).wait_table(setup_menu_buttons).click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  // One line means one start. log_lines gives an empty list when the log does not exist, so a
  // program that never ran fails here with 0.
  EXPECT_EQ(log_lines("c/programs/vconfig/vconfig.log").size(), 1u);
}

TEST_F(SetupMenusTest, AboutWaitsForOkAndEscAlike) {
  // Each pass opens the menus afresh with a new script, since leaving by Exit System ends the
  // whole run with 1.
  for (bool by_key : {false, true}) {
    q7test::InputScript s;
    unlock(s);
    s.click(kSetupDiagnostics).wait_table(diagnostics_buttons).click(kDiagAbout).wait_table(about_buttons);
    if (by_key)
      s.key(host::kVkEscape);
    else
      s.click(kAboutOk);
    s.wait_table(diagnostics_buttons).click(kDiagExitSystem);
    EXPECT_EQ(run_setup_menu(), 1);
    EXPECT_SCRIPT_DONE(s);
  }
}

// The maker's line is shown whole, centred at x 320, in a font whose cells fit
// the screen; the lines under it keep their size.
TEST_F(SetupMenusTest, AboutShowsItsFirstLineWhole) {
  const host::Colour black = palette_colour(0);
  q7test::InputScript s;
  unlock(s);
  s.click(kSetupDiagnostics)
      .wait_table(diagnostics_buttons)
      .click(kDiagAbout)
      .wait_table(about_buttons)
      .then([&] {
        // Rows 270 to 286 hold the first line. Its outermost black columns must stay clear of
        // columns 0 and 639, because a line wider than the screen would run its ink into them.
        const auto ink = ink_columns(270, 286, black);
        EXPECT_GT(ink.first, 0) << "cut at the left edge";
        EXPECT_LT(ink.second, 639) << "cut at the right edge";
        // The middle of the ink is compared, not the middle of the cells; blank margins inside the
        // first and last letters may shift it a little, hence the 6 pixels allowed.
        EXPECT_NEAR((ink.first + ink.second) / 2.0, 320.0, 6.0) << ink.first << ".." << ink.second;
        const std::string first = "q7win vascular instrument 2026, release 1";
        // The width comes from the font itself, so the expected left edge follows the cell size in
        // use.
        const int width = font(kFontCell)->text_width(first);
        EXPECT_TRUE(shows_text(kFontCell, 320 - width / 2, 270, first, black));
        const std::string second = "Service address line one";
        // The small font is placed by 8-pixel cells, 4 to each side of the centre for every
        // letter: 24 letters start at 320 - 96 = 224.
        EXPECT_TRUE(shows_text(kFontSmall, 320 - 4 * static_cast<int>(second.size()), 302, second, black));
      })
      .click(kAboutOk)
      .wait_table(diagnostics_buttons)
      .click(kDiagExitSystem);
  EXPECT_EQ(run_setup_menu(), 1);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(SetupMenusTest, ServiceProgramsAreRegisteredWithTheBuiltInPrograms) {
  // Tests below that need one of these services register just that one, so this is the test that
  // covers the full registration.
  install_builtin_programs();
  EXPECT_NE(find_program(kServiceCalibrateTouch), nullptr);
  EXPECT_NE(find_program(kServiceBpAlignment), nullptr);
  EXPECT_NE(find_program(kServiceDopplerAlignment), nullptr);
}

// The video menu's reload after the touch calibration must not put back the
// file's Export Path 1 over the one the splash chose for this run's USB drive.
// The video menu's EXIT saves the record in memory (here a changed facility
// name): killed before each file-changing call of the save, setup.hdw is the
// old record or the new one, whole, and nothing else in C:\STUDIES\ reads as a
// file of the instrument; the menu run again saves the new one.
TEST_F(SetupMenusTest, TheVideoMenusSaveKilledAtEachCallLeavesTheOldOrTheNewRecord) {
  // The save is repeated for every kill, and flushing each time would be slow. A killed process
  // does not lose what it has already written to the system, so the result is the same without it.
  // The switch is process-wide and is turned on again at the end.
  host::set_flush_to_disk(false);
  const std::vector<std::uint8_t> old = setup_bytes();
  // Removing the whole folder also clears whatever a killed save left behind, so each round starts
  // from the old file alone. The record in memory goes back too, because the operation changes it.
  const auto reset = [&] {
    std::filesystem::remove_all(root.file("c/studies"));
    root.write("c/studies/setup.hdw", old);
    hardware_setup = default_setup();
  };
  const auto operation = [] {
    // The name is changed in memory only, so the video menu's save is what must carry it to the
    // file.
    set_text(setup->facility_name, "Vein Lab West");
    q7test::InputScript s;
    unlock(s);
    s.click(kSetupVideo).wait_table(video_setup_buttons).click(kVideoExit).wait_table(setup_menu_buttons).click(kSetupExit);
    return run_setup_menu();
  };
  reset();
  // An uninterrupted run first gives the finished tree that every killed run is measured against.
  ASSERT_EQ(operation(), 0);
  const q7test::FileTree done = q7test::file_tree(root, {"c/studies"});
  // Were the old and new files equal, the old-or-new check would pass whatever the save did.
  ASSERT_NE(done.at("c/studies/setup.hdw"), old);
  const q7test::FileTree before = {{"c/studies/setup.hdw", old}};
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = operation;
  h.after_kill = [&](const q7test::ChildRun& run) {
    q7test::expect_old_or_new(q7test::file_tree(root, {"c/studies"}), before, done, run.where);
  };
  h.end_state = [&](const q7test::ChildRun& run) {
    q7test::expect_done(q7test::file_tree(root, {"c/studies"}), done, "run again after " + run.where);
  };
  // The harness must have found at least four calls to kill at; a run that killed nothing would
  // otherwise pass unnoticed.
  EXPECT_GE(h.run().size(), 4u);
  host::set_flush_to_disk(true);
}

TEST_F(SetupMenusTest, TouchCalibrationFromTheVideoMenuKeepsTheRunTimeExportPath) {
  register_program(kServiceCalibrateTouch, run_calibrate_touch_program);
  set_text(setup->export_path_1, "C:\\EXPORT\\");
  ASSERT_EQ(save_setup(), 0);
  set_text(setup->export_path_1, "D:\\VELMPDF\\");
  keep_run_time_export_path(true);
  q7test::InputScript s;
  unlock(s);
  s.click(kSetupVideo)
      .wait_table(video_setup_buttons)
      .click(kVideoCalibrateTouch)
      .wait_table(touch_target_buttons)
      .click(kTouchAbort)
      .wait_table(video_setup_buttons)
      .then([] { EXPECT_EQ(text_of(setup->export_path_1), "D:\\VELMPDF\\"); })
      .click(kVideoExit)
      .wait_table(setup_menu_buttons)
      .click(kSetupExit);
  EXPECT_EQ(run_setup_menu(), 0);
  keep_run_time_export_path(false);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(boxes().empty()) << "the calibration ran as a registered program";
  EXPECT_EQ(text_of(setup->export_path_1), "D:\\VELMPDF\\");
}

// The alignment's SAVE reaches setup.hdw through the Calibrate menu; CANCEL's
// bytes are dropped by the menu's reload and the file stays as it was.
TEST_F(SetupMenusTest, BloodPressureSaveIsSavedAndCancelIsNot) {
  q7test::configure_module_on_com1();
  // The module's settings are saved as well, since the reload after a cancelled alignment takes
  // the record from the file.
  ASSERT_EQ(save_setup(), 0);
  q7sim::SimOptions options;
  options.transducer[q7sim::kRight] = {90.0, 10.0};
  q7sim::AttachedModule sim(1, options);
  ASSERT_EQ(open_module_port(), 0);
  register_program(kServiceBpAlignment, run_bp_alignment_program);
  // Cancel goes first because it expects the default 128 after the reload; after a save the file
  // would hold the new zero instead.
  for (const std::int16_t leave : {kBpCancel, kBpSave}) {
    const auto before = setup_bytes();
    q7test::InputScript s;
    unlock(s);
    s.click(kSetupDiagnostics)
        .wait_table(diagnostics_buttons)
        .click(kDiagCalibrate)
        .wait_table(calibrate_buttons)
        .click(kCalBloodPressure)
        .wait_table(bp_alignment_buttons)
        .wait_until("the zero point read", [] { return bp_alignment.raw[0] > 80 && bp_alignment.raw[0] < 100; })
        .click(kBpRightZero)
        .wait_table(bp_alignment_buttons)
        .click(leave)
        .wait_table(calibrate_buttons)
        .click(kCalExit)
        .wait_table(diagnostics_buttons)
        .click(kDiagExitSystem);
    EXPECT_EQ(run_setup_menu(), 1);
    EXPECT_SCRIPT_DONE(s);
    const auto after = setup_bytes();
    if (leave == kBpCancel) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(setup->right_bp_offset, 128) << "the reload put back the file's byte";
    } else {
      // The saved zero may be 2 off, so the span is worked out from that byte and not from 90. For
      // 90 it is 0.6267 x 256, about 160.
      EXPECT_NEAR(after[0x0C], 90, 2);
      // Z 90 against the default 300 mmHg point 3128: span ((3038/300) - 9.5) x 256.
      EXPECT_EQ(after[0x0D], bp_span_byte(after[0x0C], 3128));
      // Only the right zero was tapped, so the next two bytes keep their default.
      EXPECT_EQ(after[0x0E], 128);
      EXPECT_EQ(after[0x0F], 128);
      EXPECT_EQ(setup->right_bp_offset, after[0x0C]);
    }
  }
  // The port is closed while the simulated module still exists; sim goes away at the end of the
  // test.
  close_module_port();
}

}  // namespace
