// The print screen driven by scripted input on the file back-end: copies, ink,
// which entries each print action queues, the buttons a printer that is not
// ready switches off, touches on the list, and the rebuild of temporary
// patients' pages between the import service's -10 and -7.
#include "pages/print_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/patient_list.h"
#include "pages/print_queue.h"
#include "dispatch/program_dispatch.h"
#include "kit/input.h"
#include "kit/kit_services.h"
#include "kit/message_box.h"
#include "kit/program_registry.h"
#include "tests/records/patient_files.h"
#include "tests/pages/printer/printer_fixture.h"
#include "tests/support/script.h"

namespace {

using printtest::Bytes;

// Runs the print screen against scripted input and judges it by what it leaves in the print queue,
// the messages and the patient list. The fixture selects a printer, empties the patient list and
// stops the queue from stepping before a script starts. A test then adds pages, builds a script,
// calls run_print_screen, which plays it, and reads the slots back through queued_jobs. Checks on
// the screen's own state sit inside the script, because they must run while the screen is up.
struct PrintScreenTest : printtest::PrinterTest {
  PrintQueue& q = *get_print_queue();

  void SetUp() override {
    PrinterTest::SetUp();
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    root.mkdir("c/archive");
    hardware_setup.printout_in = 0;
    set_text(hardware_setup.print_control, "+P1");
    ASSERT_EQ(select_printer(), 0x98);
    q7test::reset_patient_list(kListArchive);
    // The queue stands still, so that what the screen queued stays to be looked at.
    kit_services.wait_step = nullptr;
  }

  // An archived page: its file holds its own name, so a job shows which page it took.
  void add_archived(const char* file, const char* name, const char* study) {
    // The entry is cleared, then given a file name and a display line, so the display line is the
    // one place in it that carries the patient's name.
    PatientListEntry& e = patient_list.entries[patient_list.count++];
    e = {};
    set_text(e.file_name, file);
    format_display_line(e.display_line, name, study, "05/19/2008 09:00 AM");
    root.write(std::string("c/archive/") + file, std::string("page ") + file);
  }

  // The pages of the queued jobs, slot by slot: mode byte, then the page's text.
  std::vector<std::string> queued_jobs() const {
    std::vector<std::string> out;
    for (int slot = 0; slot < kPrintSlots; ++slot) {
      // Slots in other states are left out, such as those a test marks as printing to fill the
      // queue.
      if (q.slots[slot].state != kSlotQueued) continue;
      char name[16];
      std::snprintf(name, sizeof name, "c/temp/%02d.PRT", slot);
      const Bytes job = root.read(name);
      // Nine copies of A0002.PDF in mode 0 read "0:page A0002.PDF x9".
      out.push_back(std::to_string(job.at(0)) + ":" + std::string(job.begin() + 1, job.end()) + " x" +
                    std::to_string(q.slots[slot].copies));
    }
    return out;
  }
};

TEST_F(PrintScreenTest, CopiesStopAtNineAndPrintPageQueuesTheSelectedPageWithThem) {
  add_archived("A0001.PDF", "DOE JANE", "Carotid");
  add_archived("A0002.PDF", "ROE RICHARD", "Carotid");
  patient_list.selected = 1;
  q7test::InputScript script;
  script.wait_background("print_bkgd");
  // Copies start at 1, so the eighth click reaches 9 and four more press against the limit.
  for (int i = 0; i < 12; ++i) script.click(kPrintCopies);
  script.then([] { EXPECT_EQ(print_screen_state.copies, 9); })
      .click(kPrintInk)
      .then([] { EXPECT_EQ(print_screen_state.monochrome, 1); })
      .click(kPrintPage);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
  // The mode byte is 0 here because ink was switched to monochrome; the tests that leave ink alone
  // see 1.
  EXPECT_EQ(queued_jobs(), (std::vector<std::string> {"0:page A0002.PDF x9"}));
  EXPECT_EQ(q.state, kQueueNext);
}

TEST_F(PrintScreenTest, PrintPatientTakesTheSameNameInAnyCaseButNoLongerName) {
  add_archived("A0001.PDF", "SMITH JOHN", "Carotid");
  // JOHNSON begins with JOHN, so comparing just the length of the wanted name would take this
  // entry too.
  add_archived("A0002.PDF", "SMITH JOHNSON", "Carotid");
  add_archived("A0003.PDF", "DOE JANE", "Carotid");
  add_archived("A0004.PDF", "smith john", "Venous Refill");
  q7test::InputScript script;
  script.wait_background("print_bkgd").click(kPrintPatient);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(queued_jobs(), (std::vector<std::string> {"1:page A0001.PDF x1", "1:page A0004.PDF x1"}));
}

TEST_F(PrintScreenTest, PrintAllQueuesEveryEntryAndAFullQueueStopsIt) {
  for (const char* f : {"A0001.PDF", "A0002.PDF", "A0003.PDF"}) add_archived(f, f, "Carotid");
  // Slots 40 and 41 stay free, so two of the three entries fit and the third raises the message
  // that the script answers.
  for (int s = 0; s < kPrintSlots; ++s)
    if (s != 40 && s != 41) q.slots[s] = {1, kSlotPrinting};
  q7test::InputScript script;
  script.wait_background("print_bkgd").click(kPrintAll).answer_message(kIdOk);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(queued_jobs(), (std::vector<std::string> {"1:page A0001.PDF x1", "1:page A0002.PDF x1"}));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().ends_with("Print queue is full")) << messages.back();
}

TEST_F(PrintScreenTest, APrinterThatIsNotReadyOrAnEmptyListSwitchesPrintingOff) {
  struct Case {
    const char* what;
    int entries;
    // The empty-list case uses the same state as the final part, where the rows come on, so it is
    // the missing entries alone that switch them off.
    std::uint8_t queue_state;
  } cases[] = {{"not ready", 2, kQueueNotReady}, {"empty list", 0, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case leaves two entries behind, and the second needs none.
    q7test::reset_patient_list(kListArchive);
    for (int i = 0; i < c.entries; ++i) add_archived(i ? "A0002.PDF" : "A0001.PDF", "DOE JANE", "Carotid");
    q.state = c.queue_state;
    q7test::InputScript script;
    script.wait_background("print_bkgd")
        .then([] {
          for (int row = 0; row < 4; ++row) EXPECT_NE(print_buttons[row].state, kButtonOn) << row;
          EXPECT_EQ(print_buttons[4].state, kButtonOn);
        })
        .key('P')  // the key of Print Page reaches a switched-off row
        .click(kPrintExit);
    run_print_screen();
    EXPECT_SCRIPT_DONE(script);
    EXPECT_TRUE(queued_jobs().empty());
  }
  // Ready again with entries, the rows come back on.
  add_archived("A0001.PDF", "DOE JANE", "Carotid");
  q.state = 14;
  q7test::InputScript script;
  script.wait_background("print_bkgd")
      .then([] {
        for (int row = 0; row < 4; ++row) EXPECT_EQ(print_buttons[row].state, kButtonOn) << row;
      })
      .click(kPrintExit);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
}

TEST_F(PrintScreenTest, TouchesSelectTheRowUnderThem) {
  for (const char* f : {"A0001.PDF", "A0002.PDF", "A0003.PDF", "A0004.PDF", "A0005.PDF", "A0006.PDF"})
    add_archived(f, f, "Carotid");
  patient_list.selected = 2;
  // The touches run in this order on one screen: y = 60 hits no row, so it must leave the 2
  // selected by the touch at 150.
  struct Case {
    int y, selected;
  } cases[] = {{100, 0}, {270, 4}, {150, 2}, {60, 2}};
  q7test::InputScript script;
  script.wait_background("print_bkgd");
  // The checks run later, inside run_print_screen, so each lambda holds its own copy of the case.
  for (const Case& c : cases)
    script.press_point(300, c.y).release().then([c] { EXPECT_EQ(patient_list.selected, c.selected) << c.y; });
  script.click(kPrintExit);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
}

// IPROC as the print screen sees it: which patient, and what the import
// folder held for it.
std::vector<std::string> iproc_calls;
// Plays the external program: it notes the patient number with whatever lies in the import folder
// at that moment, then writes that patient's page. Patient 2 returns 5 after the note and before
// the page, which gives the caller a failure in the middle of the run.
int stand_in_iproc(int, char** argv) {
  const std::string stem = argv[1];
  const auto imported = host::read_file(host::host_path("C:\\IMPORT\\IMPORT.DAT"));
  iproc_calls.push_back(stem + " import=" + (imported ? std::string(imported->begin(), imported->end()) : "none"));
  if (stem == "2") return 5;
  const std::string page = "rebuilt " + stem;
  host::write_file_atomic(host::host_path("C:\\DATA\\" + stem + ".PDF"), Bytes(page.begin(), page.end()));
  return 0;
}

TEST_F(PrintScreenTest, PrintAllRebuildsEachTemporaryPageBetweenTheImportOperations) {
  q7test::use_data_folder(root);
  root.write("c/studies/00000012.sty", q7test::study_bytes("Carotid Doppler"));
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  set_text(hardware_setup.import_path, "C:\\IMPORT\\");
  root.mkdir("c/import");
  for (int n : {1, 2, 3}) {
    q7test::write_patient(root, n, "PATIENT " + std::to_string(n), "05/19/2008 0" + std::to_string(n) + ":00 AM");
    // The text differs by patient, so a file left over from the one before would show in
    // iproc_calls.
    root.write("c/data/" + std::to_string(n) + ".imp", "imp of " + std::to_string(n));
  }
  q7test::reset_patient_list(kListTempFiles);
  register_program(kIprocPath, stand_in_iproc);
  iproc_calls.clear();
  q7test::InputScript script;
  script.wait_background("print_bkgd").click(kPrintAll).answer_message(kIdOk);  // IPROC fails on patient 2
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(iproc_calls, (std::vector<std::string> {"1 import=imp of 1", "2 import=imp of 2", "3 import=imp of 3"}));
  EXPECT_TRUE(root.list("c/import").empty());  // -7 after each
  // The failure of patient 2 costs that page alone; the run goes on to patient 3.
  EXPECT_EQ(queued_jobs(), (std::vector<std::string> {"1:rebuilt 1 x1", "1:rebuilt 3 x1"}));
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages[0].find("iproc error:"), std::string::npos) << messages[0];
}

TEST_F(PrintScreenTest, WithoutAPrinterAPrintActionSaysSoAndQueuesNothing) {
  add_archived("A0001.PDF", "DOE JANE", "Carotid");
  // Closed after SetUp has selected a printer, and with an entry in the list, since an empty list
  // would switch the rows off before the printer mattered.
  printer_selection.open = false;
  q7test::InputScript script;
  script.wait_background("print_bkgd").click(kPrintPage).answer_message(kIdOk);
  run_print_screen();
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(queued_jobs().empty());
  EXPECT_EQ(messages, (std::vector<std::string> {"Error: Printer not found. Unable to print."}));
}

}  // namespace
