// The export screen driven by scripted input: destinations and their keys, touches
// on the list, which patients each export action hands to the module, the USB
// drive check, a failing module, and the page rebuilt for the viewer.
#include "exchange/export_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/export_lock.h"
#include "platform/window.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "tests/exchange/export_fixture.h"
#include "tests/support/script.h"

namespace {

using exptest::calls;
using exptest::ExportTest;
using exptest::ModuleCall;
using exptest::stems;

// Drives the export screen with input scripts that run while export_screen() is inside its loop,
// then checks the recorded module calls and messages. An export action takes the folder lock,
// calls the module once for each chosen patient and once with END, releases the lock and leaves
// the screen. When the lock cannot be had the screen stays open, so those scripts need an Exit
// click. Calls, results and messages are shared through the fixture, which clears them before each
// test.
TEST_F(ExportTest, WithoutADestinationTheScreenReturnsAtOnce) {
  // The fixture leaves the second destination empty, so clearing the first leaves none. No script
  // is needed because the screen must return without waiting for input.
  set_text(hardware_setup.exp_control_1, "");
  add_patient(1, "DOE JANE");
  export_screen();
  EXPECT_EQ(export_screen_state.count, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ExportTest, DestinationsAndTheKeysThatWrapBetweenThem) {
  struct Case {
    const char* what;
    const char* control_1;
    const char* control_2;
    // With both set, the second Right wraps from 2 to 1 and the first Left wraps from 1 to 2.
    std::vector<int> after;  // current destination: at entry, after Right, Right, Left, Left
    // (with one destination the keys do nothing)
  } cases[] = {
      {"only 1", kSmtpexPath, "", {1, 1, 1, 1, 1}},
      {"only 2", "", kVelmpdfPath, {2, 2, 2, 2, 2}},
      {"both", kSmtpexPath, kVelmpdfPath, {1, 2, 1, 2, 1}},
  };
  add_patient(1, "DOE JANE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_text(hardware_setup.exp_control_1, c.control_1);
    set_text(hardware_setup.exp_control_2, c.control_2);
    std::vector<int> seen;
    // Runs from within the script, after each key has been handled, and so records the destination
    // the screen holds at that moment.
    auto note = [&seen] { seen.push_back(export_screen_state.current); };
    q7test::InputScript script;
    script.wait_background("exp_bkgd").then(note);
    for (int code : {kExportNext, kExportNext, kExportPrevious, kExportPrevious}) script.click(code).then(note);
    script.click(kExportExit);
    export_screen();
    EXPECT_SCRIPT_DONE(script);
    EXPECT_EQ(seen, c.after);
  }
  // Leaving by Exit starts no batch, so not even END reaches a module.
  EXPECT_TRUE(calls.empty());
}

TEST_F(ExportTest, TouchesAndArrowsSelectRows) {
  for (int n = 1; n <= 6; ++n) add_patient(n, "PATIENT " + std::to_string(n));
  struct Case {
    // Selections count from 0. The touch at 60 hits no row and leaves the 2 chosen by the touch at
    // 150.
    int y, selected;
  } cases[] = {{100, 0}, {270, 4}, {150, 2}, {60, 2}, {200, 3}};
  q7test::InputScript script;
  script.wait_background("exp_bkgd");
  for (const Case& c : cases)
    script.press_point(300, c.y).release().then([c] { EXPECT_EQ(patient_list.selected, c.selected) << c.y; });
  // The last touch left row 3, so two Downs reach 5, the last of the six rows.
  script.click(kExportDown).click(kExportDown).then([] { EXPECT_EQ(patient_list.selected, 5); });
  script.click(kExportUp).then([] { EXPECT_EQ(patient_list.selected, 4); });
  script.click(kExportExit);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ExportTest, ExportPatientTakesTheSameNameInAnyCaseWithThePanelThenEndsTheBatch) {
  // The first row is the selected one. Johnson begins with the same letters but must be left out,
  // as whole names are compared.
  add_patient(1, "Smith, John");
  add_patient(2, "Smith, Johnson");
  add_patient(3, "DOE JANE");
  add_patient(4, "SMITH, JOHN");
  q7test::InputScript script;
  // No Exit click follows: the screen returns by itself once the batch is done.
  script.wait_background("exp_bkgd").click(kExportPatient);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  // END still sees the last patient's name in exinfo, and the lock is held during that call, so it
  // is released only afterwards.
  EXPECT_EQ(calls, (std::vector<ModuleCall> {{"1", "Smith, John", true},
                                             {"4", "SMITH, JOHN", true},
                                             {"END", "SMITH, JOHN", true}}));
  // These are the arguments of the END call, the last one made: program, destination path and
  // export code as text.
  EXPECT_EQ(exptest::args_seen, (std::vector<std::string> {kSmtpexPath, "C:\\EXPORT\\", "0"}));
  EXPECT_FALSE(export_folder_locked());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "Please Wait: \r\rCreating PDF File on USB Drive...");
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ExportTest, AFailingModuleStopsTheBatchButEndEndStillRunsAndTheLockGoes) {
  for (int n = 1; n <= 3; ++n) add_patient(n, "PATIENT " + std::to_string(n));
  // Patient 2 fails, so patient 3 is never handed over, while END is still sent.
  exptest::results["2"] = kResultFileError;
  q7test::InputScript script;
  script.wait_background("exp_bkgd").key('A').answer_message(kIdOk);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(stems(calls), (std::vector<std::string> {"1", "2", "END"}));
  // The error is the sole message: exporting with 'A' does not show the Please Wait panel that
  // Export Patient shows.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("export error:"), std::string::npos) << messages[0];
  EXPECT_FALSE(export_folder_locked());
  // A fresh open gets the lock, which proves that the file itself was released and not just the
  // flag.
  host::LockedFile other;
  EXPECT_EQ(host::open_locked(root.file("c/export/lock.fil"), other), host::LockOpen::Held);
}

TEST_F(ExportTest, AFailingEndOfBatchIsShownToo) {
  add_patient(1, "DOE JANE");
  // The patient's own call succeeds, so the message can come only from the END call's result.
  exptest::results["END"] = 110;
  q7test::InputScript script;
  script.wait_background("exp_bkgd").key(host::kVkReturn).answer_message(kIdOk);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(stems(calls), (std::vector<std::string> {"1", "END"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], ": export error:");
}

TEST_F(ExportTest, ExportPatientWithoutDriveDAsksRetryUntilItIsThereAndCancelLeaves) {
  add_patient(1, "DOE JANE");
  // Drive D is asked for even though the destination is on C.
  std::filesystem::remove_all(root.file("d"));
  q7test::InputScript script;
  script.wait_background("exp_bkgd")
      .click(kExportPatient)
      .answer_message(kIdRetry)  // still no drive: asked again
      .wait_ms(100)
      .then([this] { root.mkdir("d"); })
      .answer_message(kIdRetry);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(stems(calls), (std::vector<std::string> {"1", "END"}));
  // Two questions about the drive and then the Please Wait panel: the first Retry finds no drive,
  // the second comes after the folder is made.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].starts_with("Save Failure: Drive D was not found. Make sure that\r")) << messages[0];

  calls.clear();
  // Removed so that its absence at the end shows that Cancel left before the lock was tried.
  std::filesystem::remove(root.file("c/export/lock.fil"));
  std::filesystem::remove_all(root.file("d"));
  q7test::InputScript cancel;
  cancel.wait_background("exp_bkgd").click(kExportPatient).answer_message(kIdCancel);
  export_screen();
  EXPECT_SCRIPT_DONE(cancel);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(root.exists("c/export/lock.fil"));
}

TEST_F(ExportTest, ALockHeldElsewhereExportsNothingAndTheScreenStays) {
  add_patient(1, "DOE JANE");
  root.write("c/export/lock.fil", std::string());
  exptest::LockHolder holder(root.file("c/export/lock.fil"));
  ASSERT_TRUE(holder.holds());
  q7test::InputScript script;
  // The message comes only after all the lock waits. Waiting for the export buttons then makes
  // sure the screen is taking input again before Exit is clicked.
  script.wait_background("exp_bkgd").key('A').answer_message(kIdOk).wait_table(export_buttons).click(kExportExit);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  // A batch that never got the lock sends no END either.
  EXPECT_TRUE(calls.empty());
}

// IPROC and the viewer as the View action reaches them.
std::vector<std::string> steps_seen;
int stand_in_iproc(int, char** argv) {
  steps_seen.push_back(std::string("iproc ") + argv[1]);
  return 0;
}
int stand_in_viewer(int, char** argv, int) {
  steps_seen.push_back(std::string("view ") + argv[1]);
  return 0;
}

TEST_F(ExportTest, ViewRebuildsThePageThenShowsIt) {
  add_patient(1, "DOE JANE");
  add_patient(2, "ROE RICHARD");
  register_program(kIprocPath, stand_in_iproc);
  // The viewer entry is kept and put back before the ASSERT below, which could leave the test
  // early.
  const ViewerEntry before = registered_viewer();
  register_viewer(stand_in_viewer);
  steps_seen.clear();
  q7test::InputScript script;
  // Down moves to the second patient. The second background wait is for the screen being drawn
  // again after the viewer returns.
  script.wait_background("exp_bkgd").click(kExportDown).click(kExportView).wait_background("exp_bkgd").click(kExportExit);
  export_screen();
  EXPECT_SCRIPT_DONE(script);
  register_viewer(before);
  register_program(kIprocPath, nullptr);
  ASSERT_EQ(steps_seen.size(), 2u);
  // The page is rebuilt for the selected patient's number, before the viewer is given the PDF.
  EXPECT_EQ(steps_seen[0], "iproc 2");
  EXPECT_TRUE(steps_seen[1].starts_with("view ")) << steps_seen[1];
  EXPECT_NE(steps_seen[1].find("2.PDF"), std::string::npos) << steps_seen[1];
  EXPECT_TRUE(calls.empty());
}

}  // namespace
