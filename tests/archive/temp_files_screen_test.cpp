// The "Temp Files" screen driven by scripted input: it lists the temporary
// patients in date order, scrolls, selects by touch, deletes one patient's files,
// and the actions whose programs come later tell the operator so.
#include "archive/temp_files_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/patient_list.h"
#include "exchange/export_screen.h"
#include "pages/print_screen.h"
#include "pages/viewer/vproc.h"
#include "platform/debug.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "dispatch/program_dispatch.h"
#include "steps/end_of_study.h"
#include "steps/temp_patients.h"
#include "tests/records/patient_files.h"
#include "tests/support/generating_box.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tools/q7gen/study_text.h"

namespace {

using q7test::Bytes;

constexpr int kYes = 100;  // the confirmation panel's YES

// Fixture for the screen over a data folder of its own. The list, the patient header and the
// button table are globals shared with the screen, so script steps can read them directly while it
// runs.
struct TempFilesScreen : q7test::ScreenTest {
  std::vector<std::string> messages;

  void SetUp() override {
    ScreenTest::SetUp();
    q7test::use_data_folder(root);
    // The patient list is global too, so it is put back to a known state before each test.
    q7test::reset_patient_list(kListArchive);
    host::set_debug_sink([this](std::string_view m) {
      // Keeps only what message boxes said. The prefix is 14 characters long and two more are
      // dropped after it, so a matching line must have at least 16; substr throws on a shorter
      // one.
      if (m.starts_with("message_box - ")) messages.emplace_back(m.substr(16));
    });
  }
  void TearDown() override {
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }

  // A study of the sample set, written as the demo root has it.
  void install_sample_study(const std::string& number) {
    std::ifstream in(std::filesystem::path(Q7_SOURCE_DIR) / "tools/demo/studies" / (number + ".txt"));
    std::stringstream text;
    text << in.rdbuf();
    Bytes bytes;
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it. The missing study then
    // shows up later, as a failure in the test itself.
    ASSERT_TRUE(q7gen::study_from_text(text.str(), bytes, error)) << error;
    root.write("c/studies/" + number + ".sty", bytes);
  }

  // The row shows the selection bar (blue) rather than the list's light panel.
  bool row_highlighted(int row) const {
    // Looks at one dot near the right end of the row, 30 dots below its top. The value is packed
    // as red, green, blue from the high byte down. A white or grey panel has about as much red as
    // blue and so stays under the margin of 40.
    const std::uint32_t p = pixel(630, kPatientListTop + kPatientListRowHeight * row + 30);
    const int r = (p >> 16) & 0xFF, b = p & 0xFF;
    return b > r + 40;
  }
  // Paired with row_highlighted, this catches a bar left behind on the old row when the selection
  // moves.
  int highlighted_rows() const {
    int n = 0;
    for (int row = 0; row < kPatientListRows; ++row) n += row_highlighted(row);
    return n;
  }
  std::vector<std::string> data() const { return root.list("c/data"); }
};

TEST_F(TempFilesScreen, ListsThreeNewPatientsInDateOrderAndDeletesExactlyOne) {
  install_sample_study("00000012");
  install_sample_study("00000020");
  install_sample_study("00000031");
  struct Patient {
    const char* name;
    const char* study;
    // The dates are chosen so that sorting them as text would go wrong: "01:00 AM" comes before
    // "12:15 AM" as text but after it on the clock. The patients are also created out of date
    // order, so the order of creation cannot pass for the right one.
    const char* date;
  } patients[] = {{"SMITH JOHN", "12", "05/19/2008 12:30 PM"},
                  {"DOE JANE", "20", "05/19/2008 12:15 AM"},
                  {"ROE RICHARD", "31", "05/19/2008 01:00 AM"}};
  for (const Patient& p : patients) {
    // The header is a global that create_temp_patient reads, so it is cleared to keep the fields
    // of one patient out of the next.
    std::memset(&patient_header, 0, sizeof patient_header);
    set_text(patient_header.name, p.name);
    set_text(patient_header.exam_date, p.date);
    int n = 0;
    ASSERT_EQ(create_temp_patient(kNewStudySamePatient, p.study, n), 0);
  }
  // Each patient has two files, n.PDF and 0.n, numbered in the order of creation: Smith is 1, Doe
  // 2 and Roe 3. The list must show them as 2, 3, 1.
  ASSERT_EQ(data(), (std::vector<std::string> {"0.1", "0.2", "0.3", "1.PDF", "2.PDF", "3.PDF"}));

  q7test::InputScript script;
  script.wait_background("temp_bkgd")
      .then([&] {
        save_screen("temp_files_three_patients");
        // In a lambda a failed ASSERT ends this step only, yet that is enough to keep the loop
        // below from reading entries that were never filled.
        ASSERT_EQ(patient_list.count, 3);
        EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"2.PDF", "3.PDF", "1.PDF"}));
        const char* lines[] = {"DOE JANE", "Carotid Doppler", "05/19/2008 12:15 AM",   //
                               "ROE RICHARD", "Venous Outflow (PVR)", "05/19/2008 01:00 AM",  //
                               "SMITH JOHN", "Segmental PVR", "05/19/2008 12:30 PM"};
        for (int i = 0; i < 3; ++i) {
          char expected[kDisplayLineSize];
          format_display_line(expected, lines[3 * i], lines[3 * i + 1], lines[3 * i + 2]);
          EXPECT_STREQ(patient_list.entries[i].display_line, expected) << i;
        }
        // Spelled out by hand, because the loop above builds its expected text with
        // format_display_line and so cannot notice a fault in the layout itself. The literals are
        // split after \xB3 since the compiler would otherwise take the following C, a or 0 as
        // further hex digits.
        EXPECT_STREQ(patient_list.entries[0].display_line,
                     "DOE JANE                     " "\xB3" "Carotid Doppler              " "\xB3" "05/19/2008 12:15 AM ");
        EXPECT_EQ(patient_list.selected, 0);
        EXPECT_TRUE(row_highlighted(0));
        EXPECT_EQ(highlighted_rows(), 1);
      })
      .click(kTempDown)
      .then([&] {
        EXPECT_EQ(patient_list.selected, 1);
        EXPECT_TRUE(row_highlighted(1));
        EXPECT_EQ(highlighted_rows(), 1);
      })
      .click(kTempDelete)
      .wait_label("YES")
      .then([&] { save_screen("temp_files_confirm_delete"); })
      .click(kYes)
      .wait_code(kTempExit)
      .then([&] {
        save_screen("temp_files_after_delete");
        // The second row was 3.PDF, so 3.PDF and 0.3 are gone and the other patients keep their
        // files. The selection stays on index 1, which is now 1.PDF.
        EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"2.PDF", "1.PDF"}));
        EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "0.2", "1.PDF", "2.PDF"}));
        EXPECT_EQ(patient_list.selected, 1);
      })
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
}

TEST_F(TempFilesScreen, NoAnswersNoDeletion) {
  root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
  q7test::write_patient(root, 4, "KEEP ME", "05/19/2008 08:00 AM");
  const auto before = data();
  q7test::InputScript script;
  // Waits for the NO button to show but presses Esc, so this pins that Esc counts as a refusal.
  script.wait_background("temp_bkgd").click(kTempDelete).wait_label("NO").key(0x1B).wait_code(kTempExit)
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(data(), before);
}

TEST_F(TempFilesScreen, AnEmptyFolderShowsNoRowsAndNoPatientButtons) {
  q7test::InputScript script;
  script.wait_background("temp_bkgd")
      .then([&] {
        EXPECT_EQ(patient_list.count, 0);
        EXPECT_EQ(patient_list.selected, 0);
        EXPECT_EQ(highlighted_rows(), 0);
        ButtonDef* table = current_button_table();
        // The table ends at the row whose left edge is negative. Labels are compared by their
        // beginning, so any text after the first word does not matter.
        for (ButtonDef* row = table; row->left >= 0; ++row) {
          const std::string label = row->label;
          if (label.starts_with("Delete") || label.starts_with("View") || label.starts_with("Edit")) {
            EXPECT_EQ(row->state, kButtonOff) << label;
          } else if (label.starts_with("Print") || label.starts_with("Export") || label.starts_with("EXIT")) {
            // Print, Export and EXIT do not depend on a selected patient and stay on even with an
            // empty list.
            EXPECT_EQ(row->state, kButtonOn) << label;
          }
        }
        save_screen("temp_files_empty");
      })
      .key(0x2E)  // Delete by its key: nothing to delete, no question asked
      .key(0x0D)  // Enter (Edit): nothing to edit
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
  // Neither key brought up a message box, so a switched-off button also ignores its keyboard
  // shortcut without complaint.
  EXPECT_TRUE(messages.empty());
}

TEST_F(TempFilesScreen, ScrollsAndSelectsByTouch) {
  root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
  for (int n = 1; n <= 7; ++n) {
    // The hour rises with the number, so the date order is the patient order and list index i is
    // patient i + 1. The single digit after the 0 holds for numbers up to 9.
    const std::string date = "05/19/2008 0" + std::to_string(n) + ":00 AM";
    q7test::write_patient(root, n, "PATIENT " + std::to_string(n), date);
  }
  // Checks the first visible entry and the selected one together; the row on the screen is
  // selected minus top.
  const auto state = [](int top, int selected) {
    EXPECT_EQ(patient_list.top, top);
    EXPECT_EQ(patient_list.selected, selected);
  };
  q7test::InputScript script;
  script.wait_background("temp_bkgd");
  for (int i = 0; i < 8; ++i) script.click(kTempDown);  // two more than there are
  script.then([&] {
          // Eight presses from index 0 stop at 6, the last of seven patients. The selection sits
          // on row 4 of the window, so top is 6 - 4 = 2. The next four presses up move the bar to
          // index 2 without scrolling, and only the fifth moves the window.
          state(2, 6);
          EXPECT_TRUE(row_highlighted(4));
          EXPECT_EQ(highlighted_rows(), 1);
          save_screen("temp_files_scrolled");
        })
      .click(kTempUp)
      .click(kTempUp)
      .click(kTempUp)
      .click(kTempUp)
      .then([&] { state(2, 2); })
      .click(kTempUp)
      .then([&] {
        state(1, 1);
        EXPECT_TRUE(row_highlighted(0));
      })
      .press_point(320, 65)
      .release()
      .then([&] { state(1, 1); })
      .press_point(320, kPatientListTop + kPatientListRowHeight * 4)
      .release()
      .then([&] {
        // A touch on row 4 with top at 1 selects 1 + 4 = 5 and does not scroll. The touch at (320,
        // 65) before it hits no row and changes nothing, while the one after it, 41 dots into row
        // 2, still counts as row 2 and selects 3.
        state(1, 5);
        EXPECT_TRUE(row_highlighted(4));
        EXPECT_EQ(highlighted_rows(), 1);
      })
      .press_point(320, kPatientListTop + kPatientListRowHeight * 2 + 41)
      .release()
      .then([&] { state(1, 3); })
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
}

TEST_F(TempFilesScreen, PrintExportAndEditOpenTheirScreensAndComeBack) {
  root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
  q7test::write_patient(root, 3, "SMITH JOHN", "05/19/2008 08:00 AM");
  set_text(hardware_setup.exp_control_1, kSmtpexPath);
  set_text(hardware_setup.export_path_1, "C:\\EXPORT\\");
  q7test::InputScript script;
  script.wait_background("temp_bkgd");
  // Print opens the print screen on the same list; its EXIT comes back here.
  script.click(kTempPrint)
      .wait_background("print_bkgd")
      .then([] { EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3.PDF"})); })
      .click(kPrintExit)
      .wait_background("temp_bkgd");
  // Export opens the export screen on the same list; its EXIT comes back here.
  script.click(kTempExport)
      .wait_background("exp_bkgd")
      .then([] { EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3.PDF"})); })
      .click(kExportExit)
      .wait_background("temp_bkgd");
  // Edit opens the patient's end-of-study screen, whose Exit leaves both screens.
  script.wait_code(kTempEdit).click(kTempEdit).wait_background("eos_bkgd").click(kEosExit);
  // The screen returns 8 when it is left through the end-of-study screen and 0 when it is left by
  // its own Exit, so the caller can tell the two apart.
  EXPECT_EQ(temp_files_screen(), 8);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(data().size(), 3u);
}

// With the builder and the viewer linked in: the page is built, then shown; EXIT
// of the viewer comes back to the list.
TEST_F(TempFilesScreen, ViewBuildsThePageThenShowsIt) {
  root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
  q7test::write_patient(root, 3, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::GeneratingBox box;
  q7test::InputScript script;
  int name_pixels = 0;
  script.wait_background("temp_bkgd")
      .click(kTempView)
      .wait_background("vew_bkgd")
      .wait_code(kViewExit)
      .then([&] {
        // Counts the dark dots in the area where the viewer draws the patient's name, 92 by 14
        // dots. Asking for more than 40 shows that something was written there without tying the
        // test to the exact font.
        for (int y = 0; y < 14; ++y)
          for (int x = 88; x < 180; ++x) name_pixels += host::red_of(back_buffer_dc->pixel(x, y)) < 128;
      })
      .click(kViewExit)
      .wait_background("temp_bkgd")
      .wait_code(kTempExit)
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(box.shown());
  EXPECT_GT(name_pixels, 40);
  EXPECT_TRUE(messages.empty());
  PageHeader h;
  // Reads the page back from the file, so the built mark and the name must have been stored and
  // not just held in memory for the viewer.
  page_header_from_bytes(root.read("c/data/3.PDF"), h);
  EXPECT_TRUE(page_is_built(h));
  EXPECT_EQ(std::string(text_of(h.name)), "SMITH JOHN");
}

// The page builder and viewer as the screen calls them.
std::vector<std::string> g_calls;
int g_iproc_result = 0;
int fake_iproc(int argc, char** argv) {
  g_calls.push_back("iproc " + std::to_string(argc) + " " + argv[1]);
  return g_iproc_result;
}
int fake_viewer(int argc, char** argv, int) {
  g_calls.push_back("vproc " + std::to_string(argc) + " " + argv[1]);
  return 0;
}

TEST_F(TempFilesScreen, ViewBuildsThePageThenShowsItOrTellsWhyNot) {
  register_program(kIprocPath, fake_iproc);
  register_viewer(fake_viewer);
  root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
  q7test::write_patient(root, 3, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::InputScript script;
  // The first View runs with result 0 and goes on to the viewer. The result is changed to 9 only
  // once the list's Exit button is back, so the second View is the one that fails and brings up
  // the message to answer.
  script.wait_background("temp_bkgd")
      .click(kTempView)
      .wait_code(kTempExit)
      .then([] { g_iproc_result = 9; })
      .click(kTempView)
      .answer_message(kIdOk)
      .wait_code(kTempExit)
      .click(kTempExit);
  EXPECT_EQ(temp_files_screen(), 0);
  EXPECT_SCRIPT_DONE(script);
  // The builder is given the patient's number and the viewer the full path of the page. There is
  // no second vproc entry: after a failed build the viewer is not opened.
  EXPECT_EQ(g_calls, (std::vector<std::string> {"iproc 2 3", "vproc 2 C:\\DATA\\3.PDF", "iproc 2 3"}));
  EXPECT_EQ(messages, (std::vector<std::string> {"iproc error:No patient name, etc..."}));
}

}  // namespace
