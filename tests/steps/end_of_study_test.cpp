// The end-of-study screen: how the list looks and moves, what Exit leaves behind,
// the actions and what they need, and the mended faults of printing one step and
// of starting a new study for the same patient.
#include "steps/end_of_study.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "exchange/export_screen.h"
#include "exchange/patient_info.h"
#include "pages/print_screen.h"
#include "pages/viewer/vproc.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/message_box.h"
#include "steps/patient_info_fields.h"
#include "steps/temp_patients.h"
#include "tests/steps/eos_screen.h"
#include "tests/support/generating_box.h"
#include "tests/support/message_lines.h"
#include "tools/q7gen/menu_text.h"

namespace {

using eos_test::answers;
using eos_test::calls;
using eos_test::capture;
using eos_test::Study;
using q7test::InputScript;

constexpr int kStudy = 12;

class EndOfStudy : public eos_test::EosScreen {
 protected:
  // Patient 1 of a study of `steps` DOPPLER steps, of which those listed are done.
  void patient_with_steps(int steps, std::initializer_list<int> done = {}) {
    Study s("Carotid Doppler");
    for (int i = 1; i <= steps; ++i) s.step(kTestDoppler, i % 2 ? "RIGHT " : " LEFT ", ("Site " + std::to_string(i)).c_str());
    s.write(root, kStudy);
    eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
    for (int step : done) eos_test::write_capture(root, step, 1, capture(kStudy, 100, -1, 99));
  }
  // Pixels of about this colour (text is anti-aliased).
  int count_pixels(int left, int top, int right, int bottom, host::Colour c) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const host::Colour p = pixel(x, y);
        n += std::abs(host::red_of(p) - host::red_of(c)) + std::abs(host::green_of(p) - host::green_of(c)) +
                 std::abs(host::blue_of(p) - host::blue_of(c)) < 60;
      }
    return n;
  }
  static int row_y(int row) { return kEosListTop + kEosRowHeight * row; }
};

TEST_F(EndOfStudy, TheListReadsWell) {
  patient_with_steps(8, {1, 2, 4});
  InputScript s;
  s.wait_background("eos_bkgd");
  touch_row(s, 1);
  s.then([this] {
     save_screen("eos_list");
     constexpr host::Colour kWhite = host::rgb(255, 255, 255), kSlate = host::rgb(36, 67, 74);
     // The selected row (step 2, done): white text and status on the blue bar.
     const host::Colour bar = pixel(300, row_y(1) + 8);
     EXPECT_GT(host::blue_of(bar), host::red_of(bar) + 40) << "a blue bar";
     EXPECT_GT(count_pixels(36, row_y(1), 200, row_y(1) + 16, kWhite), 40) << "white side and site";
     EXPECT_GT(count_pixels(360, row_y(1), 427, row_y(1) + 16, kWhite), 15) << "white status";
     // Unselected rows: dark slate text on the light panel; done steps show their
     // status at the right, step 3 none.
     for (int row : {0, 2, 3}) {
       const host::Colour panel = pixel(300, row_y(row) + 8);
       EXPECT_GT(host::red_of(panel), 220) << "light panel, row " << row;
       EXPECT_GT(count_pixels(36, row_y(row), 200, row_y(row) + 16, kSlate), 40) << row;
     }
     EXPECT_GT(count_pixels(360, row_y(0), 427, row_y(0) + 16, kSlate), 15) << "25mm at the right";
     EXPECT_GT(count_pixels(360, row_y(3), 427, row_y(3) + 16, kSlate), 15);
     EXPECT_EQ(count_pixels(360, row_y(2), 427, row_y(2) + 16, kSlate), 0) << "step 3 is not done";
     // Rows past the list stay empty panel.
     EXPECT_EQ(count_pixels(0, row_y(8), 427, row_y(21), kSlate), 0);
   })
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(logged("end-of-study screen - 8 steps, 3 done"));
}

TEST_F(EndOfStudy, UpDownAndTouchMoveTheSelectionAndScrollTheRows) {
  patient_with_steps(30);
  InputScript s;
  s.wait_background("eos_bkgd").then([] { EXPECT_EQ(eos_state.selected, 0); });
  for (int i = 0; i < 25; ++i) s.click(kEosDown);
  s.then([] {
    EXPECT_EQ(eos_state.selected, 25);
    EXPECT_EQ(eos_state.top, 4) << "the selected row stays among the 22 shown";
  });
  touch_row(s, 0);
  s.then([] { EXPECT_EQ(eos_state.selected, 4); });
  for (int i = 0; i < 6; ++i) s.click(kEosUp);
  s.then([] {
    EXPECT_EQ(eos_state.selected, 0);
    EXPECT_EQ(eos_state.top, 0);
  });
  s.click(kEosUp).then([] { EXPECT_EQ(eos_state.selected, 0); });
  s.click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);

  // A touch below the last entry selects nothing.
  patient_with_steps(3);
  InputScript t;
  t.wait_background("eos_bkgd");
  touch_row(t, 2);
  touch_row(t, 5);
  t.then([] { EXPECT_EQ(eos_state.selected, 2); }).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(t);
}

// Down, Down, Up: rows 0 and 2 have had the selection bar and lost it again. They
// must look as row 5, which never had it, down to the bar's last column (x 427).
TEST_F(EndOfStudy, TheSelectionLeavesNoMarksBehind) {
  patient_with_steps(8);
  InputScript s;
  s.wait_background("eos_bkgd").then([] { EXPECT_EQ(eos_state.selected, 0); });
  s.click(kEosDown).click(kEosDown).click(kEosUp);
  s.then([this] {
     ASSERT_EQ(eos_state.selected, 1);
     save_screen("eos_selection_moved");
     for (int x : {426, 427}) {
       for (int dy = 0; dy < kEosRowHeight; ++dy) {
         const host::Colour untouched = pixel(x, row_y(5) + dy);
         EXPECT_EQ(pixel(x, row_y(0) + dy), untouched) << "row 0, x " << x << ", y " << row_y(0) + dy;
         EXPECT_EQ(pixel(x, row_y(2) + dy), untouched) << "row 2, x " << x << ", y " << row_y(2) + dy;
       }
     }
     // The column does hold the bar while a row is selected.
     EXPECT_NE(pixel(427, row_y(1) + 8), pixel(427, row_y(5) + 8));
   }).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(EndOfStudy, ExitWithNothingDoneRemovesThePageAndImportFiles) {
  patient_with_steps(2);
  root.write("c/data/1.imp", "import");
  root.write("c/data/1.exp", "export");
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1"})) << "the identification file is left to the list's clean-up";

  patient_with_steps(2, {2});
  root.write("c/data/1.imp", "import");
  InputScript t;
  t.wait_background("eos_bkgd").click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(t);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "1.PDF", "1.imp", "2.1"}));
}

TEST_F(EndOfStudy, ActionsOnTheStudyWaitUntilSomethingIsDone) {
  patient_with_steps(2);
  bool archived = false;
  static bool* flag = nullptr;
  flag = &archived;
  end_of_study_services.archive_screen = [] { *flag = true; };
  InputScript s;
  s.wait_background("eos_bkgd");
  for (int code : {kEosView, kEosPrint, kEosExport, kEosNewStudy, kEosArchive}) s.click(code).wait_code(kEosExit);
  s.then([] { EXPECT_EQ(current_background_name(), "eos_bkgd"); }).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(archived);
}

TEST_F(EndOfStudy, ActionsWhoseScreensComeLaterSaySo) {
  patient_with_steps(2, {1});
  InputScript s;
  s.wait_background("eos_bkgd");
  // Print opens the print screen; its EXIT comes back to the list.
  s.click(kEosPrint).wait_background("print_bkgd").click(kPrintExit).wait_table(eos_buttons);
  // Export opens the export screen on the configured destination; its EXIT too.
  set_text(hardware_setup.exp_control_1, kSmtpexPath);
  set_text(hardware_setup.export_path_1, "C:\\EXPORT\\");
  s.click(kEosExport).wait_background("exp_bkgd").click(kExportExit).wait_table(eos_buttons);
  for (int code : {kEosPatInfo, kEosArchive, kEosPrintStep})
    s.click(code).answer_message(kIdOk).wait_code(kEosExit);
  s.click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Patient information\ris not available yet.",
                                                  "Archiving is not available yet.",
                                                  "Printing is not available yet."}));
  for (const std::string& m : messages) EXPECT_TRUE(q7test::breaks_at_words(m));
  EXPECT_TRUE(calls.empty());
}

TEST_F(EndOfStudy, ViewBuildsThePageAndShowsItOrTellsWhyNot) {
  patient_with_steps(2, {1});
  static std::vector<std::string> page_calls;
  static int result = 0;
  page_calls.clear();
  register_program(kIprocPath, [](int argc, char** argv) {
    page_calls.push_back("IPROC " + std::to_string(argc) + " " + argv[1]);
    return result;
  });
  register_viewer([](int, char** argv, int colour) {
    page_calls.push_back(std::string("VPROC ") + argv[1] + " " + std::to_string(colour));
    return 0;
  });
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosView)
      .wait_code(kEosExit)
      .then([] { result = 10; })
      .click(kEosView)
      .answer_message(kIdOk)
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(page_calls, (std::vector<std::string> {"IPROC 2 1", "VPROC C:\\DATA\\1.PDF 1", "IPROC 2 1"}));
  EXPECT_EQ(messages, (std::vector<std::string> {"iproc error:No waveforms or pressures."}));
}

// With the builder and the viewer linked in: the page is built, then shown; EXIT
// of the viewer comes back to the list.
TEST_F(EndOfStudy, ViewBuildsThePageThenShowsIt) {
  patient_with_steps(2, {1});
  q7test::GeneratingBox box;
  InputScript s;
  int name_pixels = 0;
  s.wait_background("eos_bkgd")
      .click(kEosView)
      .wait_background("vew_bkgd")
      .wait_code(kViewExit)
      .then([&] {
        // The header's name, "SMITH JOHN" from page x 330, in the view's first rows.
        EXPECT_EQ(viewer_state().width, 640);
        for (int y = 0; y < 14; ++y)
          for (int x = 88; x < 180; ++x) name_pixels += host::red_of(back_buffer_dc->pixel(x, y)) < 128;
      })
      .click(kViewExit)
      .wait_background("eos_bkgd")
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(box.shown()) << box.reports << " " << box.filled << " " << box.outlined << " " << box.lettered;
  EXPECT_GT(name_pixels, 40);
  EXPECT_TRUE(messages.empty());
  PageHeader h;
  page_header_from_bytes(root.read("c/data/1.PDF"), h);
  EXPECT_TRUE(page_is_built(h));
  EXPECT_EQ(std::string(text_of(h.name)), "SMITH JOHN");
}

// Rows and record numbers differ once a step is left out of the list: printing a
// step names the step's record, and a LEFT row the RIGHT record of its pair.
TEST_F(EndOfStudy, PrintStepNamesTheStepsRecordNotItsRow) {
  Study st;
  st.step(kTestDoppler, "RIGHT ", "Off", true)  // 1: switched off
      .page()                                    // 2: a page record
      .step(kTestDoppler, "RIGHT ", "CCA")       // 3: row 0
      .step(kTestDualPpg, "RIGHT ", "Toe")       // 4: row 1
      .step(kTestDualPpg, " LEFT ", "Toe");      // 5: row 2
  st.write(root, kStudy);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  static std::vector<std::string> printed;
  static int sprint_result = 0;
  printed.clear();
  register_program(kSprintPath, [](int argc, char** argv) {
    printed.push_back(std::string("SPRINT ") + std::to_string(argc) + " " + argv[1] + " " + argv[2]);
    return sprint_result;
  });
  end_of_study_services.print_page_file = [](const char* name) {
    printed.push_back(std::string("queued ") + name);
    return 0;
  };
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosPrintStep).wait_code(kEosExit);
  touch_row(s, 2);
  s.click(kEosPrintStep).wait_code(kEosExit);
  touch_row(s, 1);
  s.click(kEosPrintStep).wait_code(kEosExit).then([] { sprint_result = 11; });
  s.click(kEosPrintStep).answer_message(kIdOk).wait_code(kEosExit).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(printed, (std::vector<std::string> {"SPRINT 3 1 3", "queued 1.PDF", "SPRINT 3 1 4", "queued 1.PDF",
                                                 "SPRINT 3 1 4", "queued 1.PDF", "SPRINT 3 1 4"}));
  EXPECT_EQ(messages, (std::vector<std::string> {"iproc error:File error."}));
}

// With the one-step builder linked in: the selected step's page is built and
// queued; a step without its test file cannot be built, and the builder's code
// reaches the operator.
TEST_F(EndOfStudy, PrintStepBuildsTheStepsPageAndQueuesIt) {
  patient_with_steps(2, {1, 2});
  static std::vector<std::string> queued;
  queued.clear();
  end_of_study_services.print_page_file = [](const char* name) {
    queued.push_back(name);
    return 0;
  };
  // Step 1's test file is away at first: its page cannot be built.
  const auto own = root.read("c/data/1.1");
  std::filesystem::remove(root.file("c/data/1.1"));
  const auto header = root.read("c/data/1.PDF");
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosPrintStep)
      .answer_message(kIdOk)
      .then([&] {
        EXPECT_TRUE(queued.empty());
        EXPECT_EQ(root.read("c/data/1.PDF"), header) << "the page stays as it was";
        root.write("c/data/1.1", own);
      })
      .wait_code(kEosExit)
      .click(kEosPrintStep)
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"iproc error:No waveforms or pressures."}));
  EXPECT_EQ(queued, (std::vector<std::string> {"1.PDF"}));
  PageHeader h;
  page_header_from_bytes(root.read("c/data/1.PDF"), h);
  EXPECT_TRUE(page_is_built(h));
  EXPECT_EQ(std::string(text_of(h.name)), "SMITH JOHN");
}

// A new study for the same patient runs with the new study's number and the new
// patient's number from its first step, so its test files are the new patient's.
TEST_F(EndOfStudy, NewStudyRunsAsTheNewStudyAndPatient) {
  patient_with_steps(2, {1, 2});
  std::vector<std::uint8_t> menu;
  std::string error;
  ASSERT_TRUE(q7gen::menu_from_text("record = menu\nlabel = \"Studies\"\nchildren = 1\nfirst_child = 1\n"
                                    "record = study\nlabel = \"Toe Pressures\"\nstudy = \"20\"\n",
                                    menu, error))
      << error;
  root.write("c/studies/vconfig.mnu", menu);
  Study toe("Toe Pressures");
  toe.step(kTestDoppler, "RIGHT ", "Toe").step(kTestDoppler, " LEFT ", "Toe");
  toe.write(root, 20);

  static std::vector<std::string> info_opened;
  info_opened.clear();
  end_of_study_services.patient_info_screen = [](int start) {
    const bool all = std::all_of(std::begin(patient_info_fields), std::end(patient_info_fields),
                                 [](const PatientInfoField& f) { return f.enabled == 1; });
    info_opened.push_back(std::to_string(start) + (all ? " all fields" : " some fields"));
    return 0;
  };
  const auto capture_step = [](const eos_test::Call& c) {
    TestFileKey key;
    key.patient = static_cast<std::int16_t>(std::stoi(c.patient));
    study_file_name(key.study_name, c.study);
    capture_record = capture(std::stoi(c.study), 100, -1, 99);
    write_test_capture(key, static_cast<std::int16_t>(c.current), capture_record);
  };
  answers = {{kNavExit, 1, capture_step}};
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosNewStudy)
      .wait_background("stud_bkgd")
      .click(215)  // the first row: study 20
      .wait_code(kEosExit)
      .then([this] { save_screen("eos_new_study"); })
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);

  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].study, "20");
  EXPECT_EQ(calls[0].patient, "2");
  EXPECT_EQ(info_opened, (std::vector<std::string> {"-1 all fields"}));
  EXPECT_EQ(eos_state.patient, 2);
  EXPECT_EQ(std::string(current_study_text), "20");
  EXPECT_EQ(std::string(current_patient_text), "2");
  // The first patient's files are as they were; the new one has its own.
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "0.2", "1.1", "1.2", "1.PDF", "2.1", "2.PDF"}));
  const auto header = root.read("c/data/2.PDF");
  ASSERT_EQ(header.size(), kPageHeaderSize);
  PageHeader h {};
  page_header_from_bytes(header, h);
  EXPECT_EQ(text_of(h.name), "SMITH JOHN") << "the same patient";
  EXPECT_EQ(study_title(), "Toe Pressures");
  EXPECT_EQ(std::string(study_steps.entries[0].status, 5), "25mm ");
}

// With the program's own patient-information screen: the new study's line
// whose label the previous study had takes this patient's text, and Pat. Info
// edits the header of the patient shown.
TEST_F(EndOfStudy, NewStudyCarriesThePatientsTextsIntoTheNewStudysLines) {
  StudyEndRecord carotid {};
  carotid.type = 255;
  set_text(carotid.field4_label, "Ref: ");
  carotid.field_flags_a = 0x20 | 0x02;
  Study first("Carotid Doppler");
  first.step(kTestDoppler, "RIGHT ", "CCA").end(carotid).write(root, kStudy);
  PageHeader h {};
  set_text(h.name, "SMITH JOHN");
  set_text(h.left_line4, "Ref: DR WHO");
  const auto b = page_header_bytes(h);
  root.write("c/data/1.PDF", std::vector<std::uint8_t>(b.begin(), b.end()));
  eos_test::write_capture(root, 0, 1, capture(kStudy));
  eos_test::write_capture(root, 1, 1, capture(kStudy, 100, -1, 99));

  StudyEndRecord toe {};
  toe.type = 255;
  set_text(toe.field7_label, "Ref: ");
  toe.field_flags_a = 0x20 | 0x08;
  Study second("Toe Pressures");
  second.step(kTestDoppler, "RIGHT ", "Toe").end(toe).write(root, 20);
  std::vector<std::uint8_t> menu;
  std::string error;
  ASSERT_TRUE(q7gen::menu_from_text("record = menu\nlabel = \"Studies\"\nchildren = 1\nfirst_child = 1\n"
                                    "record = study\nlabel = \"Toe Pressures\"\nstudy = \"20\"\n",
                                    menu, error))
      << error;
  root.write("c/studies/vconfig.mnu", menu);

  end_of_study_services.patient_info_screen = patient_info_screen;
  answers = {{kNavExit, 1, [](const eos_test::Call& c) {
                TestFileKey key;
                key.patient = static_cast<std::int16_t>(std::stoi(c.patient));
                study_file_name(key.study_name, c.study);
                capture_record = capture(std::stoi(c.study), 100, -1, 99);
                write_test_capture(key, static_cast<std::int16_t>(c.current), capture_record);
              }}};
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosNewStudy)
      .wait_background("stud_bkgd")
      .click(215)
      .wait_code(kEosExit)
      .click(kEosPatInfo)
      .wait_background("set_bkgd")
      .key(host::kVkReturn)  // the name as it is
      .type("4711")
      .key(host::kVkEscape)
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  PageHeader second_header {};
  page_header_from_bytes(root.read("c/data/2.PDF"), second_header);
  EXPECT_EQ(text_of(second_header.name), "SMITH JOHN");
  EXPECT_EQ(text_of(second_header.right_line3), "Ref: DR WHO") << "carried into the new study's line";
  EXPECT_EQ(text_of(second_header.left_line4), "") << "the new study has no such line";
  EXPECT_EQ(text_of(second_header.id), "4711") << "Pat. Info edited the new patient";
  PageHeader first_header {};
  page_header_from_bytes(root.read("c/data/1.PDF"), first_header);
  EXPECT_EQ(text_of(first_header.left_line4), "Ref: DR WHO") << "the first patient is as it was";
  EXPECT_EQ(text_of(first_header.id), "");
}

TEST_F(EndOfStudy, PatientInfoEditsWithEveryFieldOpenAndRefreshesTheList) {
  patient_with_steps(2, {1});
  patient_list_source = kListTempFiles;
  build_temp_file_list();
  ASSERT_EQ(patient_list.count, 1);
  static std::vector<int> enabled_during;
  enabled_during.clear();
  end_of_study_services.patient_info_screen = [](int start) {
    for (const PatientInfoField& f : patient_info_fields) enabled_during.push_back(f.enabled);
    set_text(patient_header.name, "SMITH JANE");
    return start;
  };
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosPatInfo).wait_code(kEosExit).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(enabled_during, std::vector<int>(8, 1));
  EXPECT_EQ(patient_info_fields[kFieldExamDate].enabled, 0) << "the study's own flags are back";
  EXPECT_EQ(patient_info_fields[kFieldName].enabled, 1);
  const std::string line = patient_list.entries[0].display_line;
  EXPECT_EQ(line.substr(0, 29), "SMITH JANE                   ");
  EXPECT_EQ(line.substr(30, 29), "Carotid Doppler              ");
}

TEST_F(EndOfStudy, ArchivingLeavesTheScreen) {
  patient_with_steps(2, {1});
  static int archived = 0;
  archived = 0;
  end_of_study_services.archive_screen = [] { ++archived; };
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosArchive);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(archived, 1);
}

TEST_F(EndOfStudy, APatientThatCannotBeSetUpIsRefused) {
  // No files of patient 4 at all.
  EXPECT_EQ(run_end_of_study_screen(0, 4), 4);
  // Patient 4's identification file names no study file.
  TestCapture bad = capture(kStudy);
  std::memcpy(bad.study_name, "../x.sty\0\0\0\0", 13);
  eos_test::write_capture(root, 0, 4, bad);
  EXPECT_EQ(run_end_of_study_screen(0, 4), 4);
  // Its study is gone.
  eos_test::write_patient(root, 4, 33, "GONE");
  EXPECT_EQ(run_end_of_study_screen(0, 4), 4);
  // Neither a study nor a patient.
  EXPECT_EQ(run_end_of_study_screen(0, 0), 4);
  // A study that does not exist for a new patient: its message, then 4.
  InputScript s;
  s.answer_message(kIdOk);
  EXPECT_EQ(run_end_of_study_screen(99, 0), 4);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Error setting up study"}));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
