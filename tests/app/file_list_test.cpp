// The file-list program "mastermn" by its letter: a study chosen from the studies
// menu runs for a new temporary patient, the temporary files, and the archive
// browser.
#include "app/file_list_program.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/browse/archive_browse_screen.h"
#include "archive/temp_files_screen.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/message_box.h"
#include "tests/steps/eos_screen.h"
#include "tools/q7gen/menu_text.h"

namespace {

using eos_test::calls;
using eos_test::Study;
using q7test::InputScript;

// The menu offers one study, number 20, and the study file is written under the same number, so a
// click on the menu leads to a study that can run. Its two Doppler steps are what the tests see
// dispatched.
class FileList : public eos_test::EosScreen {
 protected:
  void SetUp() override {
    EosScreen::SetUp();
    std::vector<std::uint8_t> menu;
    std::string error;
    ASSERT_TRUE(q7gen::menu_from_text("record = menu\nlabel = \"Studies\"\nchildren = 1\nfirst_child = 1\n"
                                      "record = study\nlabel = \"Carotid Doppler\"\nstudy = \"20\"\n",
                                      menu, error))
        << error;
    root.write("c/studies/vconfig.mnu", menu);
    Study s("Carotid Doppler");
    s.step(kTestDoppler, "RIGHT ", "CCA").step(kTestDoppler, " LEFT ", "CCA");
    s.write(root, 20);
  }
  // The file-list program as the service launcher starts it.
  static int run(const char* letter, int argc = 2) {
    // argv needs writable strings, so the name and the letter are copied into local arrays; a text
    // longer than 11 characters would be cut.
    char name[12] = "mastermn";
    char text[12] = {};
    std::snprintf(text, sizeof text, "%s", letter);
    char* argv[] = {name, text, nullptr};
    return run_mastermn_program(argc, argv);
  }
};

TEST_F(FileList, IsTheServiceLaunchersFileListProgram) {
  EXPECT_EQ(find_program(kServiceFileList), &run_mastermn_program);
  // The letter must be the one argument: a count of 1 or 3 ends with 4 before any step program is
  // called.
  EXPECT_EQ(run("M", 1), 4);
  EXPECT_EQ(run("M", 3), 4);
  EXPECT_TRUE(calls.empty());
}

TEST_F(FileList, AChosenStudyRunsForANewPatient) {
  // A patient of an earlier run whose page is gone: the list's rebuild clears it.
  eos_test::write_capture(root, 1, 1, eos_test::capture(20));
  InputScript s;
  // alt_label_font is 1 while the studies menu is up and must be back at 0 once the program
  // returns, or later screens would inherit it.
  s.wait_background("stud_bkgd")
      .then([] { EXPECT_EQ(alt_label_font, 1); })
      .click(215)
      .wait_background("eos_bkgd")
      .wait_code(kEosExit)
      .click(kEosExit);
  EXPECT_EQ(run("M"), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(alt_label_font, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "DOPPLER");
  EXPECT_EQ(calls[0].study, "20");
  EXPECT_EQ(calls[0].patient, "1");
  // Both Doppler steps go to the program in one call: first step 1, count 2.
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[0].count, 2);
  EXPECT_EQ(patient_list_source, kListTempFiles);
  EXPECT_FALSE(root.exists("c/data/1.1")) << "the old orphan went before patient 1 was made again";
}

// Leaving the menu is a normal end, so the result is 0, and no patient may have been made by then.
TEST_F(FileList, EscapeFromTheStudiesMenuRunsNothing) {
  InputScript s;
  s.wait_background("stud_bkgd").key(host::kVkEscape);
  EXPECT_EQ(run("M"), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(data().empty());
}

TEST_F(FileList, POpensTheTemporaryFiles) {
  InputScript s;
  s.wait_background("temp_bkgd").click(kTempExit);
  EXPECT_EQ(run("P"), 0);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(FileList, AnyOtherLetterOpensTheArchiveBrowser) {
  InputScript s;
  // The message about the missing database comes before the browser's keys, so the script has to
  // answer it first.
  s.answer_message(kIdOk).wait_table(browse_search_buttons).click(kBrowseExit);
  EXPECT_EQ(run("L"), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Database missing: Reindex for speed"}));
}

}  // namespace
