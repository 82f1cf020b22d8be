// SMTPEX: numbered .vlx copies, the mail text byte for byte, the mail sender run
// from dosmtp.bat with its results on the console, and the window minimised
// while it runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/window.h"
#include "kit/display.h"
#include "kit/input.h"
#include "tests/exchange/page_exports/page_export_fixture.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/support/script.h"

extern ButtonDef mail_results_buttons[];

namespace {

using pagetest::PageExportTest;

TEST_F(PageExportTest, SmtpexCopiesTheNextNumberOrThePatientNumberAndAddsTheBlock) {
  root.mkdir("c/out");
  root.write("c/out/7.vlx", "old");
  root.write("c/out/notes.txt", "notes");
  add_page(3, "Smith, John", "Carotid Doppler", "05/19/2008 09:00 AM");
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "3", "C:\\OUT\\", 0), 0);
  EXPECT_EQ(text("c/out/8.vlx"), "page of 3");
  add_page(4, "DOE JANE WITH A NAME LONGER THAN ITS COLUMN", "Venous Reflux", "05/20/2008 10:30 AM");
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "4", "C:\\OUT\\", 0x08), 0);
  EXPECT_EQ(text("c/out/4.vlx"), "page of 4");
  EXPECT_EQ(pagetest::iproc_stems, (std::vector<std::string> {"3", "4"}));
  EXPECT_EQ(text("c/smtp/text"),
            "Filename: 8.vlx\r\nName: Smith, John                  \r\nType: Carotid Doppler              \r\n"
            "Date: 05/19/2008 09:00 AM \r\n\r\n\r\n"
            "Filename: 4.vlx\r\nName: DOE JANE WITH A NAME LONGER T\r\nType: Venous Reflux                \r\n"
            "Date: 05/20/2008 10:30 AM \r\n\r\n\r\n");
  EXPECT_EQ(std::filesystem::status(root.file("c/smtp/text")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PageExportTest, SmtpexFailuresGiveTheirCodes) {
  root.mkdir("c/out");
  add_page(3, "Smith, John");
  // No page to copy.
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "5", "C:\\OUT\\", 0), 1);
  // A mail text that cannot be opened for adding.
  root.mkdir("c/smtp/text");
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "3", "C:\\OUT\\", 0), 11);
  // The copy is whole or absent: a full disk at any step of it leaves nothing.
  std::filesystem::remove(root.file("c/smtp/text"));
  for (int point = 1; point <= 4; ++point) {
    SCOPED_TRACE(point);
    std::filesystem::remove_all(root.file("c/out"));
    root.mkdir("c/out");
    host::arm_crash_points({point, ENOSPC});
    EXPECT_EQ(call(smtpex_export, kSmtpexPath, "3", "C:\\OUT\\", 0), 1);
    host::arm_crash_points({});
    EXPECT_TRUE(root.list("c/out").empty());
  }
}

TEST_F(PageExportTest, SmtpexEndRunsTheSenderShowsItsResultsAndTheOutboxHoldsTheMail) {
  install(Q7_MAIL, "q7mail");
  // The line goes to the shell as written: a DOS path in it is quoted there.
  root.write("c/programs/dosmtp.bat", "q7mail --to doctor@demo.invalid --outbox 'c:\\smtp\\outbox'\r\nignored\r\n");
  root.mkdir("c/out");
  add_page(3, "Smith, John");
  ASSERT_EQ(call(smtpex_export, kSmtpexPath, "3", "C:\\OUT\\", 0), 0);
  q7test::InputScript script;
  script.wait_table(mail_results_buttons).key('E');
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "END", "C:\\OUT\\", 0), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(debug_has("smtpex - line 4: Send Email Complete.  Results follow:"));
  EXPECT_TRUE(debug_has("smtpex - line 5: Sending to doctor@demo.invalid"));
  EXPECT_TRUE(debug_has("smtpex - line 6: Queued 1 message ("));
  EXPECT_EQ(text("c/smtp/text"), "");  // the sender empties it once sent
  // The message read back by Python's own mail parser.
  const int parsed = host::run_program({Q7_PYTHON, Q7_CHECK_EML, root.file("c/smtp/outbox/1.eml"),
                                        "doctor@demo.invalid", "Filename: 1.vlx", "Name: Smith, John"});
  EXPECT_EQ(parsed, 0);
}

// A batch of two patients and END killed before each file-changing call: the
// numbered copies are absent or whole, the mail text holds whole blocks only
// (the old ones, then this batch's), and the batch run again mails both pages.
TEST_F(PageExportTest, SmtpexBatchKilledAtEachCallLeavesWholeCopiesAndBlocks) {
  install(Q7_MAIL, "q7mail");
  root.write("c/programs/dosmtp.bat", "q7mail --to doctor@demo.invalid --outbox 'c:\\smtp\\outbox'\r\n");
  host::set_flush_to_disk(false);
  const std::string earlier = "Filename: 6.vlx\r\nName: EARLIER\r\n\r\n\r\n";
  const auto reset = [&] {
    for (const char* d : {"c/out", "c/smtp"}) std::filesystem::remove_all(root.file(d));
    root.mkdir("c/out");
    root.write("c/out/6.vlx", "an earlier copy");
    root.write("c/smtp/text", earlier);
  };
  const auto operation = [this] {
    add_page(3, "Smith, John");
    int r = call(smtpex_export, kSmtpexPath, "3", "C:\\OUT\\", 0);
    add_page(4, "Doe, Jane");
    r |= call(smtpex_export, kSmtpexPath, "4", "C:\\OUT\\", 0);
    return r;
  };
  // The mail text as whole blocks after the earlier one, each naming a copy.
  const auto whole_blocks = [&](const std::string& when) {
    const std::string mail = text("c/smtp/text");
    ASSERT_EQ(mail.rfind(earlier, 0), 0u) << when << ": " << mail;
    for (std::size_t at = earlier.size(); at < mail.size();) {
      EXPECT_EQ(mail.compare(at, 10, "Filename: "), 0) << when << ": " << mail;
      const std::size_t end = mail.find("\r\n\r\n\r\n", at);
      ASSERT_NE(end, std::string::npos) << when << ": a block cut short: " << mail;
      at = end + 6;
    }
  };
  reset();
  const q7test::FileTree old = q7test::file_tree(root, {"c/out"});
  ASSERT_EQ(operation(), 0);
  const q7test::FileTree done = q7test::file_tree(root, {"c/out"});
  ASSERT_EQ(done.size(), 3u);
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = operation;
  h.after_kill = [&](const q7test::ChildRun& run) {
    q7test::expect_old_or_new(q7test::file_tree(root, {"c/out"}), old, done, run.where);
    whole_blocks(run.where);
  };
  h.end_state = [&](const q7test::ChildRun& run) {
    // The batch run again copies both pages once more, under the next numbers,
    // and takes away what the killed run left beside them.
    EXPECT_EQ(text("c/out/6.vlx"), "an earlier copy") << run.where;
    for (const std::string& name : root.list("c/out"))
      EXPECT_FALSE(host::is_temporary_name(name)) << run.where << ": " << name << " is left over";
    whole_blocks("run again after " + run.where);
    q7test::InputScript script;
    script.wait_table(mail_results_buttons).key('E');
    EXPECT_EQ(call(smtpex_export, kSmtpexPath, "END", "C:\\OUT\\", 0), 0) << run.where;
    EXPECT_SCRIPT_DONE(script);
    EXPECT_EQ(text("c/smtp/text"), "") << run.where << ": mailed";
  };
  EXPECT_GE(h.run().size(), 8u);
  host::set_flush_to_disk(true);
}

TEST_F(PageExportTest, SmtpexFailingSenderShowsMailSendError) {
  install(Q7_MAIL, "q7mail");
  root.write("c/programs/dosmtp.bat", "q7mail --to doctor@demo.invalid --fail\n");
  root.write("c/smtp/text", "Filename: 1.vlx\r\n");
  q7test::InputScript script;
  script.wait_table(mail_results_buttons).click(1);
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "END", "C:\\OUT\\", 0), 1);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(debug_has("smtpex - line 5: MAIL Send Error!"));
  EXPECT_TRUE(debug_has("smtpex - line 6: DOS Error!"));
  EXPECT_FALSE(debug_has("smtpex - line 7"));
  EXPECT_EQ(text("c/smtp/text"), "Filename: 1.vlx\r\n");  // kept for another try
}

TEST_F(PageExportTest, SmtpexWithoutItsBatchFileGivesMinusOne) {
  EXPECT_EQ(call(smtpex_export, kSmtpexPath, "END", "C:\\OUT\\", 0), -1);
}

bool minimised_while_running = false;
int observing_command(const std::string&, const std::vector<std::string>&) {
  minimised_while_running = host::window_minimised();
  return 0;
}

TEST_F(PageExportTest, SmtpexBit80MinimisesWhileTheSenderRuns) {
  root.write("c/programs/dosmtp.bat", "q7mail\r\n");
  root.write("c/smtp/out", "done\n");
  outside_runners.command = observing_command;
  struct Case {
    int code;
    bool minimised;
  } cases[] = {{0x80, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    minimised_while_running = !c.minimised;
    q7test::InputScript script;
    // Restored before the results are shown.
    script.wait_table(mail_results_buttons).then([] { EXPECT_FALSE(host::window_minimised()); }).click(1);
    EXPECT_EQ(call(smtpex_export, kSmtpexPath, "END", "C:\\OUT\\", c.code), 0);
    EXPECT_SCRIPT_DONE(script);
    EXPECT_EQ(minimised_while_running, c.minimised);
  }
}

}  // namespace
