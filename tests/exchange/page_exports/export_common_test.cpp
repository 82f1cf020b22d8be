// The pieces the page exports share, as tables: the common start's argument
// checks, output numbers, configured command lines and the mail text.
#include "exchange/page_exports/export_common.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/page_exports/outside_command.h"
#include "exchange/page_exports/page_exports.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/program_registry.h"
#include "tests/support/temp_root.h"

namespace {

std::vector<std::string> iproc_stems;
int iproc_result = 0;
// An unexpected argument count is recorded as text such as "argc 3", so it fails the comparison of
// stems instead of reading an argument that may not be there.
int stand_in_iproc(int argc, char** argv) {
  iproc_stems.push_back(argc == 2 ? argv[1] : "argc " + std::to_string(argc));
  return iproc_result;
}

// Takes the arguments by value because argv needs writable characters; the pointers hold only
// until this call returns. The closing null is not counted in argc.
int start_with(std::vector<std::string> args, ExportStart& start) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return export_common_start(static_cast<int>(args.size()), argv.data(), start);
}

TEST(ExportCommonStart, OnlyAPlainPatientNumberUpTo998ReachesIproc) {
  register_program(kIprocPath, stand_in_iproc);
  struct Case {
    const char* stem;
    int result;
    bool iproc;
  } cases[] = {{"7", 0, true},      {"998", 0, true},    {"999", 1, false}, {"5abc", 1, false},
               {"-1", 1, false},    {"0", 1, false},     {"../3", 1, false}, {"", 1, false},
               {"007", 1, false},   {"END", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    // The list is global, so a stem left from the row before would count as a call in this one.
    iproc_stems.clear();
    ExportStart start;
    EXPECT_EQ(start_with({kSmtpexPath, c.stem, "C:\\OUT\\", "136"}, start), c.result);
    // The stem must arrive exactly as written. Refused rows and END expect an empty list, although
    // END itself gives 0.
    EXPECT_EQ(iproc_stems, c.iproc ? std::vector<std::string> {c.stem} : std::vector<std::string> {});
    if (c.result == 0) {
      EXPECT_EQ(start.end, std::string(c.stem) == "END");
      EXPECT_EQ(start.folder, "C:\\OUT\\");
      EXPECT_EQ(start.code, 136);
    }
  }
  ExportStart start;
  // Without the fourth argument the start gives 1, even for a stem that passes in the table above.
  EXPECT_EQ(start_with({kSmtpexPath, "7", "C:\\OUT\\"}, start), 1);
  // A failure of IPROC comes back unchanged as the result of the start, here 9. The value is
  // global and is put back to 0 afterwards.
  iproc_result = 9;
  EXPECT_EQ(start_with({kSmtpexPath, "7", "C:\\OUT\\", "0"}, start), 9);
  iproc_result = 0;
  register_program(kIprocPath, nullptr);
}

TEST(ExportOutputName, NextNumberOfTheFolderOrThePatientNumber) {
  // Without bit 0x08 the name is the highest leading number in the folder plus one: 12abc.vlx
  // counts as 12 and gives 13, while x12.vlx does not count. Once 999 is present the result is 10,
  // but with 0x08 patient 4 still gets "4".
  struct Case {
    std::vector<std::string> files;
    std::uint8_t code;
    int patient;
    int result;
    const char* name;
  } cases[] = {
      {{"7.vlx", "notes.txt"}, 0, 3, 0, "8"},
      {{"7.vlx", "notes.txt"}, 0x08, 3, 0, "3"},
      {{}, 0, 3, 0, "1"},
      {{"12abc.vlx", "3.vlx", "x12.vlx"}, 0, 3, 0, "13"},
      {{"998.vlx"}, 0, 3, 0, "999"},
      {{"999.vlx"}, 0, 3, 10, ""},
      {{"999.vlx"}, 0x08, 4, 0, "4"},
  };
  for (const Case& c : cases) {
    // Each row has a root of its own, since files left by another row would change the highest
    // number.
    q7test::TempRoot root;
    root.mkdir("d/out");
    for (const std::string& f : c.files) root.write("d/out/" + f, "x");
    std::string name;
    EXPECT_EQ(output_name(c.code, c.patient, "D:\\OUT\\", name), c.result) << c.files.size();
    // Checked for the failing row too: with result 10 the name stays empty.
    EXPECT_EQ(name, c.name);
  }
}

TEST(ViewerCommand, PercentOneToFourBecomeQuotedValuesAndOtherPercentsStay) {
  const std::vector<std::string> values = {"12", "/r/d/OUT/", "56", "12"};
  // Two percent signs are no escape: in "v %%1" the first stays and %1 is replaced, giving %'12'.
  // Adjacent quoted values form one shell word, so '/r/d/OUT/''12'.vlx reads as /r/d/OUT/12.vlx.
  struct Case {
    const char* line;
    const char* expanded;
  } cases[] = {
      {"VIEWER %2%4.vlx", "VIEWER '/r/d/OUT/''12'.vlx"},
      {"v %1 %3", "v '12' '56'"},
      {"v %5 %% %x 100%", "v %5 %% %x 100%"},
      {"v %%1", "v %'12'"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_viewer_command(c.line, values), c.expanded) << c.line;
  // A quote inside a value closes the quoting, is added escaped, and opens it again, so the
  // semicolon and what follows stay within the same word.
  EXPECT_EQ(expand_viewer_command("v %2", {"1", "a'b; rm -rf x"}), "v 'a'\\''b; rm -rf x'");
}

TEST(ViewerCommand, FirstLineEndsAtCrOrLf) {
  EXPECT_EQ(first_line("a b\r\nc"), "a b");
  EXPECT_EQ(first_line("a b\nc"), "a b");
  EXPECT_EQ(first_line("a b"), "a b");
}

TEST(ViewerCommand, TheProgramAfterCProgramsBecomesItsHostPath) {
  q7test::TempRoot root;
  root.write("c/programs/q7mail", "x");
  // The lookup ignores case, as the file is stored in lower case. Only the program path is
  // replaced and quoted; its arguments stay as they are.
  EXPECT_EQ(host_command_line("C:\\Programs\\Q7MAIL --to a@b"), "'" + root.file("c/programs/q7mail") + "' --to a@b");
  EXPECT_EQ(host_command_line("VIEWER x"), "VIEWER x");
}

TEST(MailText, BlockInCrLfWithColumnsCut) {
  EXPECT_EQ(mail_text_block("8", "Smith, John", "Carotid", "05/19/2008 09:00 AM"),
            "Filename: 8.vlx\r\nName: Smith, John\r\nType: Carotid\r\nDate: 05/19/2008 09:00 AM\r\n\r\n\r\n");
  // Forty characters are longer than each column: name and type are cut to 29, the date to 20.
  const std::string long_text(40, 'N');
  EXPECT_EQ(mail_text_block("1", long_text, long_text, long_text),
            "Filename: 1.vlx\r\nName: " + long_text.substr(0, 29) + "\r\nType: " + long_text.substr(0, 29) +
                "\r\nDate: " + long_text.substr(0, 20) + "\r\n\r\n\r\n");
}

TEST(MailResults, LayoutWrapsAtEightyAndStopsAfterLine24) {
  // Control characters are dropped and empty lines are kept. A line of 85 wraps into 80 and 5,
  // while one of exactly 80 before a newline adds no empty line. The literal is split after \x07
  // because the c would otherwise be read as another hex digit.
  struct Case {
    std::string output;
    std::vector<std::string> lines;
  } cases[] = {
      {"Sending\r\nQueued 1\n", {"Sending", "Queued 1"}},
      {"a\tb\x07" "c\n\nd", {"abc", "", "d"}},
      {std::string(85, 'x'), {std::string(80, 'x'), std::string(5, 'x')}},
      {std::string(80, 'y') + "\nz", {std::string(80, 'y'), "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(mail_results_layout(c.output), c.lines) << c.output;
  std::string many;
  for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\n";
  const auto lines = mail_results_layout(many);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 19");
}

}  // namespace
