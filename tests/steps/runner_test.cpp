// The study runner: groups of consecutive steps of one type, the step word the
// programs leave, their navigation codes, programs that are not linked in, and
// the module firmware check after each group.
#include "steps/study_runner.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "pages/viewer/vproc.h"
#include "app/firmware_check.h"
#include "devices/module_link.h"
#include "exchange/patient_info.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "kit/dos_services.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "tests/steps/eos_screen.h"
#include "tests/support/generating_box.h"
#include "tests/support/message_lines.h"
#include "tools/q7sim/sim_peer.h"

namespace {

using eos_test::Answer;
using eos_test::answers;
using eos_test::Call;
using eos_test::calls;
using eos_test::Study;
using q7test::InputScript;

// The number appears as 00000012 in the study's file name and as "12" in the arguments the step
// programs get.
constexpr int kStudy = 12;

// Step 1 ONEPRES, steps 2..5 DOPPLER, steps 6 and 7 a DUALPPG pair.
void write_mixed_study(const q7test::TempRoot& root) {
  // Seven steps in three groups. Steps count from 1 and the screen's rows from 0, so step 4 is row
  // 3.
  Study s("Mixed");
  s.step(kTestOnePres, "RIGHT ", "Brachial");
  for (const char* site : {"CFA", "SFA", "POP", "PTA"}) s.step(kTestDoppler, "RIGHT ", site);
  s.step(kTestDualPpg, "RIGHT ", "Toe").step(kTestDualPpg, " LEFT ", "Toe");
  s.write(root, kStudy);
}

// Writes a call as program, first step, count and current step: "DOPPLER 2+4 at 4" is the group of
// steps 2 to 5, entered at step 4.
std::string describe(const Call& c) {
  return c.program + " " + std::to_string(c.first) + "+" + std::to_string(c.count) + " at " + std::to_string(c.current);
}

// The recorded calls in the order they were made, for comparison with a whole expected run.
std::vector<std::string> described() {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(describe(c));
  return out;
}

// Gives these tests the end-of-study screen with step programs that record their calls and reply
// from `answers`.
class Runner : public eos_test::EosScreen {};

// Entering a group in the middle changes its current step, not its range: the program is still
// told first step 2 and count 4. The run then goes on to the next group without another touch.
TEST_F(Runner, ProceedOnStep4RunsTheWholeDopplerGroupFromStep4) {
  write_mixed_study(root);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  InputScript s;
  s.wait_background("eos_bkgd");
  touch_row(s, 3);
  s.then([] { EXPECT_EQ(eos_state.selected, 3); })
      .click(kEosProceed)
      .wait_code(kEosExit)
      .then([this] { save_screen("eos_after_proceed"); })
      .click(kEosExit);
  // Study 0 with patient 1 opens the page written above; a new run passes the study number and
  // patient 0 instead.
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  ASSERT_EQ(described(), (std::vector<std::string> {"DOPPLER 2+4 at 4", "DUALPPG 6+2 at 6"}));
  EXPECT_EQ(calls[0].study, "12");
  EXPECT_EQ(calls[0].patient, "1");
  EXPECT_EQ(eos_state.selected, 6) << "past the last group: the last row";
}

TEST_F(Runner, TheStepWordDecidesWhereTheRunResumes) {
  write_mixed_study(root);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  // One entry is used per program call, in order: the navigation code, then the step word the
  // program leaves. Exit with word 4 brings the list back on row 3, and Proceed from there calls
  // DOPPLER at step 4. Back with word 1 goes straight on to the group that holds step 1, without
  // stopping at the list.
  answers = {
      {0},                 // ONEPRES 1: next
      {kNavExit, 4},       // DOPPLER left on step 4
      {kNavExit, 5},       // Proceed on row 3: DOPPLER again from step 4, left on step 5
      {kNavBack, 1},       // Proceed on row 4: Back before step 2
      {kNavBack, 0},       // ONEPRES: Back before its first step
  };
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosProceed)
      .wait_code(kEosExit)
      .then([] { EXPECT_EQ(eos_state.selected, 3); })
      .click(kEosProceed)
      .wait_code(kEosExit)
      .then([] { EXPECT_EQ(eos_state.selected, 4); })
      .click(kEosProceed)
      .wait_code(kEosExit)
      .then([] { EXPECT_EQ(eos_state.selected, 0) << "Back before the first step: the list from its top"; })
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  // Five calls for five answers. The last two come from a single Proceed: DOPPLER at step 5
  // answers Back, and ONEPRES is called at once.
  EXPECT_EQ(described(), (std::vector<std::string> {"ONEPRES 1+1 at 1", "DOPPLER 2+4 at 2", "DOPPLER 2+4 at 4",
                                                    "DOPPLER 2+4 at 5", "ONEPRES 1+1 at 1"}));
}

TEST_F(Runner, GroupsEndWhereTheTypeChangesOrAStepIsMissing) {
  Study st;
  // Step 3 is written as left out and page() takes up number 6. The steps around both gaps are
  // DOPPLER, so it is the missing number and not the type that ends those groups.
  st.step(kTestDoppler).step(kTestDoppler).step(kTestDoppler, "RIGHT ", "Off", true).step(kTestDoppler);
  st.step(kTestDoppler).page().step(kTestDoppler).step(kTestDualPres).step(kTestDualPres).step(kTestDoppler);
  st.write(root, kStudy);
  // Ten numbers less the two gaps leave eight entries.
  ASSERT_EQ(load_study_steps("C:\\STUDIES\\00000012.sty", 0), 8);
  // Entries: steps 1 2 | 4 5 | 7 | 8 9 | 10.
  struct Case {
    // `p` and `first` are entry indexes, not step numbers, and `size` counts entries.
    int p, first, size;
  };
  for (const Case c : {Case {0, 0, 2}, Case {1, 0, 2}, Case {2, 2, 2}, Case {3, 2, 2}, Case {4, 4, 1}, Case {5, 5, 2},
                       Case {6, 5, 2}, Case {7, 7, 1}}) {
    // The group must come out the same from whichever of its entries is asked. Entries 2 and 3,
    // which are steps 4 and 5, both give first 2 and size 2.
    const StepGroup g = step_group_at(c.p, study_steps.count);
    EXPECT_EQ(g.first, c.first) << "entry " << c.p;
    EXPECT_EQ(g.size, c.size) << "entry " << c.p;
  }
}

// The missing program's two steps form one group, so they give one message and need one OK.
// DOPPLER steps 1 and 4 are separate calls because that group lies between them.
TEST_F(Runner, AProgramThatIsNotLinkedInIsReportedAndTheRunGoesOn) {
  Study st;
  st.step(kTestDoppler).step(kTestOnePvr).step(kTestOnePvr).step(kTestDoppler);
  st.write(root, kStudy);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosProceed).answer_message(kIdOk).wait_code(kEosExit).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(described(), (std::vector<std::string> {"DOPPLER 1+1 at 1", "DOPPLER 4+1 at 4"}));
  EXPECT_EQ(messages, (std::vector<std::string> {
                          "Steps 2 to 3 were not run:\rthe ONEPVR step program\ris not part of this instrument."}));
  // The \r breaks in the message must fall between words.
  EXPECT_TRUE(q7test::breaks_at_words(messages[0]));
}

TEST_F(Runner, ViewFromAStepBuildsThePageOnceSomethingIsDone) {
  // Static, so that the lambdas below can use it without a capture. It is cleared because it
  // outlives a single run of the test.
  static std::vector<std::string> page_calls;
  page_calls.clear();
  // Stands in for the page builder and records its argument, so the order of building and viewing
  // can be checked without making a page.
  register_program(kIprocPath, [](int, char** argv) {
    page_calls.push_back(std::string("IPROC ") + argv[1]);
    return 0;
  });
  register_viewer([](int, char** argv, int) {
    page_calls.push_back(std::string("VPROC ") + argv[1]);
    return 0;
  });
  Study st;
  st.step(kTestDoppler).step(kTestDoppler);
  st.write(root, kStudy);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  // Passed as the third part of an answer and run while the step program is being called. It
  // writes a capture for the call's current step, which makes that step count as done.
  const auto write_step = [this](const Call& c) {
    eos_test::write_capture(root, c.current, 1, eos_test::capture(kStudy, 100, -1, 99));
  };
  // The first View finds nothing done, so DOPPLER is called again at step 1 and no page is built.
  // The second call writes step 1's capture and then asks for View with word 2, so the page is
  // built and the run resumes at step 2.
  answers = {
      {kNavView, 1},                 // nothing done yet: no page
      {kNavView, 2, write_step},     // step 1 done, left on step 2
      {kNavExit, 2},
  };
  InputScript s;
  s.wait_background("eos_bkgd").click(kEosProceed).wait_code(kEosExit).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(described(),
            (std::vector<std::string> {"DOPPLER 1+2 at 1", "DOPPLER 1+2 at 1", "DOPPLER 1+2 at 2"}));
  // Two Views but one build, followed by one showing of the page it made.
  EXPECT_EQ(page_calls, (std::vector<std::string> {"IPROC 1", "VPROC C:\\DATA\\1.PDF"}));
  // Step 1's row now shows the status of the capture written during the run.
  EXPECT_EQ(std::string(study_steps.entries[0].status, 5), "25mm ") << "the group's statuses are read again";
}

// Neither program is replaced here, so a real page is built and the real viewer opens. That is why
// the script waits for the viewer and has to leave it before the run can go on.
TEST_F(Runner, ViewFromAStepBuildsThePageAndShowsIt) {
  Study st;
  st.step(kTestDoppler).step(kTestDoppler);
  st.write(root, kStudy);
  eos_test::write_patient(root, 1, kStudy, "SMITH JOHN");
  const auto write_step = [this](const Call& c) {
    eos_test::write_capture(root, c.current, 1, eos_test::capture(kStudy, 100, -1, 99));
  };
  answers = {
      {kNavView, 2, write_step},  // step 1 done, left on step 2
      {kNavExit, 2},
  };
  // Made before the screen runs, so that it is there when the page is being generated.
  q7test::GeneratingBox box;
  InputScript s;
  s.wait_background("eos_bkgd")
      .click(kEosProceed)
      .wait_background("vew_bkgd")
      .wait_code(kViewExit)
      .click(kViewExit)
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_TRUE(s.finished()) << s.failure();
  EXPECT_TRUE(box.shown());
  EXPECT_TRUE(messages.empty());
  const auto page = root.read("c/data/1.PDF");
  // More than the header alone, so the build added to the page. This also guards the two reads
  // below.
  ASSERT_GT(page.size(), kPageHeaderSize);
  EXPECT_EQ(page[0], 0xFE);
  EXPECT_EQ(page[1], 0x01);
  EXPECT_EQ(described(), (std::vector<std::string> {"DOPPLER 1+2 at 1", "DOPPLER 1+2 at 2"}));
}

TEST_F(Runner, AFailingFirmwareCheckAfterAGroupStopsTheRunAndClosesTheScreen) {
  write_mixed_study(root);
  // The set-up says a module is fitted on port 1, while the simulated one never answers.
  hardware_setup.vascular_module_present = 1;
  hardware_setup.vascular_irq = 0;
  hardware_setup.vascular_port = 1;
  q7sim::SimOptions o;
  o.faults.no_answer = true;
  // Attached before the port is opened, and kept alive by the pointer until after the port is
  // closed at the end of the test.
  auto sim = std::make_unique<q7sim::AttachedModule>(1, o);
  ASSERT_EQ(open_module_port(), 0);

  // A new run: no input is needed, since the screen never waits for any.
  EXPECT_EQ(run_end_of_study_screen(kStudy, 0), 8);
  // The study has two more groups, which must not be started after the failed check.
  EXPECT_EQ(described(), (std::vector<std::string> {"ONEPRES 1+1 at 1"})) << "the runner stopped after one group";
  EXPECT_TRUE(logged("the module's firmware is not confirmed"));
  EXPECT_NE(firmware_state, kFirmwareConfirmed);
  // Nothing was done, so leaving removed the new patient's page.
  EXPECT_FALSE(root.exists("c/data/1.PDF"));
  close_module_port();
  host::attach_serial_peer(1, nullptr);
}

TEST_F(Runner, ANewRunAsksForThePatientFirstAndBackReturnsToIt) {
  write_mixed_study(root);
  static std::vector<int> opened;
  static std::deque<int> results;
  opened.clear();
  // Accept, accept, leave. There must be one result per opening of the screen, since taking one
  // from an empty queue is undefined.
  results = {0, 0, 1};
  // Records the field the screen is asked to start on and returns the next result without drawing
  // anything.
  end_of_study_services.patient_info_screen = [](int start) {
    opened.push_back(start);
    const int r = results.front();
    results.pop_front();
    return r;
  };
  // ONEPRES answers Back from its first step both times it is called; each Back opens the patient
  // screen again.
  answers = {{kNavBack, 0}, {kNavBack, 0}};
  InputScript s;
  s.wait_code(kEosExit).click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(kStudy, 0), 8);
  EXPECT_SCRIPT_DONE(s);
  // Before the first step from field 0; after Back from it, from the last field,
  // and the runner starts over until the screen is left without accepting.
  EXPECT_EQ(opened, (std::vector<int> {0, 7, 7}));
  EXPECT_EQ(described(), (std::vector<std::string> {"ONEPRES 1+1 at 1", "ONEPRES 1+1 at 1"}));
  EXPECT_EQ(calls[0].patient, "1");
  EXPECT_EQ(calls[0].study, "12");
  EXPECT_FALSE(root.exists("c/data/1.PDF")) << "that screen writes the header; nothing else did";
}

TEST_F(Runner, ANewRunWritesThePatientsHeaderBeforeItsFirstStep) {
  write_mixed_study(root);
  // Uses the real patient screen, so the name typed in the script goes through to the page header.
  end_of_study_services.patient_info_screen = patient_info_screen;
  std::string name_at_first_step, date_at_first_step;
  // The callback runs while the first step is being called, which is the moment the header has to
  // be there. After the run the page is gone and could not be checked.
  answers = {{kNavExit, 1, [&](const Call&) {
                const auto page = root.read("c/data/1.PDF");
                PageHeader h {};
                page_header_from_bytes(page, h);
                // At this point the page must be a header and nothing more. With any other size
                // both strings stay empty and the comparisons below fail.
                if (page.size() != kPageHeaderSize) return;
                name_at_first_step = std::string(text_of(h.name));
                date_at_first_step = std::string(text_of(h.exam_date));
              }}};
  InputScript s;
  s.wait_background("set_bkgd")
      .type("SMITH JOHN")
      .key(host::kVkReturn)
      .type("4711")
      .key(host::kVkReturn)
      .wait_code(kEosExit)
      .then([this] { save_screen("eos_new_run"); })
      .click(kEosExit);
  EXPECT_EQ(run_end_of_study_screen(kStudy, 0), 8);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(described(), (std::vector<std::string> {"ONEPRES 1+1 at 1"}));
  EXPECT_TRUE(messages.empty());
  char now[24] = {};
  format_date_time(now);
  EXPECT_EQ(name_at_first_step, "SMITH JOHN") << "the page header was there before the first step ran";
  EXPECT_EQ(date_at_first_step, now);
  // All seven steps of the study are listed and the single call left no capture, so none counts as
  // done.
  EXPECT_TRUE(logged("end-of-study screen - 7 steps, 0 done"));
  // Nothing was captured, so Exit removed it again.
  EXPECT_FALSE(root.exists("c/data/1.PDF"));
  EXPECT_TRUE(root.exists("c/data/0.1"));
}

}  // namespace
