// The query-button configuration: impbtns.dat texts against the warning records
// they leave in import.err (compared byte for byte) and the buttons they give.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "exchange/worklist/import_buttons.h"
#include "kit/kit_services.h"
#include "tests/support/temp_root.h"

namespace {

// The expected records are padded here on their own, not by the code under test.
std::string padded(std::string text) {
  // Records lie end to end in import.err with no line break, so the length must come out at
  // exactly 80: longer text loses its tail, shorter text is filled with blanks.
  if (text.size() > 80) text.resize(80);
  while (text.size() < 80) text += ' ';
  return text;
}
// The prefix takes 21 bytes (7 for the word, 1 for the bar, 13 for the file name, colon and
// blank), which leaves 59 for the message. A longer one is cut: the 65 characters of "Invalid
// attribute (REQUIRED) for this tag, USERINPUT tag expected" end at "tag ex".
std::string warning(const std::string& message) { return padded("Warning\xB3impbtns.dat: " + message.substr(0, 59)); }
// For records without the file name, which the cases expect for findings about buttons already
// read: duplicates and auto periods. The message has 72 bytes here.
std::string load_record(const std::string& message) { return padded("Warning\xB3" + message); }

// Buttons in one line each: id, label, enabled, auto, then inputs as
// id[maxlength,required,disallow,default,prompt].
std::string summary(const ImportButtonSet& set) {
  std::string out;
  for (const auto& b : set.buttons) {
    // An empty slot gives no line, so a button that was dropped shows up as a missing line in the
    // comparison.
    if (!b) continue;
    out += std::to_string(b->id) + ":" + b->text + ":" + (b->enabled ? "on" : "off") + ":" +
           std::to_string(b->auto_minutes);
    // The slot index is printed as the input's ID, while the button line prints the ID stored in
    // the button. An input filed in the wrong slot therefore changes the text.
    for (std::size_t i = 0; i < b->inputs.size(); ++i) {
      const auto& in = b->inputs[i];
      if (!in) continue;
      out += " " + std::to_string(i) + "[" + std::to_string(in->maxlength) + "," + (in->required ? "R" : "-") + "," +
             in->disallow + "," + in->default_value + "," + in->prompt + "]";
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> unrecognized(const std::string& chars) {
  std::vector<std::string> out;
  // One record for each character, in order; blanks between buttons are skipped without a warning.
  for (char c : chars)
    if (c != ' ') out.push_back(warning(std::string("Unrecognized character: ") + c));
  return out;
}

// The records are listed in the order they must be written. The name labels a failure and is also
// how parse_cases finds the one entry it completes later.
struct ParseCase {
  const char* name;
  std::string file;
  std::vector<std::string> records;
  std::string buttons;
  // -1 when no button is left with an auto period. The button need not be enabled: auto_once
  // expects 3 although its button is off.
  int auto_id;
};

// The cases pin the limits and which duplicate wins. A TEXT of 200 characters is cut to 127 with a
// warning, while a prompt of 90 is cut to 80 without one. MAXLENGTH stays 80 when it is absent or
// refused, as with 90. A second button with the same ID is dropped, but a second input with the
// same ID replaces the first. In comment_in_prompt the two slashes hide the rest of the line,
// closing tag included, so the prompt is "Name/" and the tag on the next line closes it.
std::vector<ParseCase> parse_cases() {
  // Auto periods are settled over the whole set: 5 and 10 on two buttons turn both to 0, and a
  // single one on a button with an input also becomes 0. A lone 99999999999 is held at 2147483647
  // and stays active. One mistake can leave several records: ID=4 in id4_chain gives eight, since
  // the tags left without their button are reported too. A change in how the parser recovers thus
  // shifts whole lists here.
  std::vector<ParseCase> cases = {
      {"example",
       "// worklist queries\r\n<BUTTON ID=1 TEXT=Today ENABLED=TRUE AUTO=10>\r\n</BUTTON>\r\n"
       "<BUTTON ID=2 TEXT=Patient ENABLED=TRUE>\r\n"
       "<USERINPUT ID=0 MAXLENGTH=40 REQUIRED=TRUE DISALLOW=*?>Last name: </USERINPUT>\r\n</BUTTON>\r\n",
       {},
       "1:Today:on:10\n2:Patient:on:0 0[40,R,*?,,Last name: ]\n",
       1},
      {"id4_chain",
       "<BUTTON ID=4 TEXT=Four>\n<USERINPUT ID=0></USERINPUT>\n<USERINPUT ID=1></USERINPUT>\n</BUTTON>\n",
       {warning("Invalid BUTTON ID, must be between 1 and 3 inclusive."),
        warning("No BUTTON ID specified (required attribute)."), warning("Invalid tag, <BUTTON> tag expected."),
        warning("<USERINPUT> tag must appear between <BUTTON> and </BUTTON> tags."),
        warning("Invalid tag, <BUTTON> tag expected."),
        warning("<USERINPUT> tag must appear between <BUTTON> and </BUTTON> tags."),
        warning("Invalid tag, <BUTTON> tag expected."), warning("Invalid tag, <BUTTON> tag expected.")},
       "",
       -1},
      {"no_text", "<button id=1>\n</button>\n", {}, "1:Query 1:off:0\n", -1},
      {"two_auto",
       "<BUTTON ID=1 AUTO=5></BUTTON>\n<BUTTON ID=3 AUTO=10 ENABLED=false></BUTTON>\n",
       {load_record("Multiple Auto-periods configured, disabling all.")},
       "1:Query 1:off:0\n3:Query 3:off:0\n",
       -1},
      {"auto_with_input",
       "<BUTTON ID=2 AUTO=-1><USERINPUT ID=3>x</USERINPUT></BUTTON>\n",
       {load_record("Auto-period button configured with userinput, disabling auto.")},
       "2:Query 2:off:0 3[80,-,,,x]\n",
       -1},
      {"auto_values",
       "<BUTTON ID=1 AUTO=99999999999></BUTTON>\n<BUTTON ID=2 AUTO=+7></BUTTON>\n"
       "<BUTTON ID=3 AUTO=-1x AUTO=-3></BUTTON>\n",
       {warning("Invalid value for this attribute (AUTO).  Must be a number."),
        load_record("Multiple Auto-periods configured, disabling all.")},
       "1:Query 1:off:0\n2:Query 2:off:0\n3:Query 3:off:0\n",
       -1},
      {"auto_once", "<BUTTON ID=3 AUTO=-1 TEXT=\"Sched > Today\"></BUTTON>\n", {}, "3:Sched > Today:off:-1\n", 3},
      {"auto_clamped", "<BUTTON ID=2 AUTO=99999999999></BUTTON>\n", {}, "2:Query 2:off:2147483647\n", 2},
      {"maxlength_and_disallow",
       "<BUTTON ID=2>\n<USERINPUT ID=9 MAXLENGTH=20 DISALLOW=\"*\" DEFAULT=SM>Fifteen chars: </USERINPUT>\n</BUTTON>\n",
       {},
       "2:Query 2:off:0 9[20,-,*,SM,Fifteen chars: ]\n",
       -1},
      {"comment_in_prompt",
       "<BUTTON ID=2>\n<USERINPUT ID=0>Name//first</USERINPUT>\n</USERINPUT>\n</BUTTON>\n",
       {},
       "2:Query 2:off:0 0[80,-,,,Name/]\n",
       -1},
      {"close_then_open",
       "<BUTTON ID=1></BUTTON><BUTTON ID=2 TEXT=B>\n</BUTTON>\n",
       {},
       "1:Query 1:off:0\n",
       -1},
      {"tag_300",
       "<BUTTON ID=1 TEXT=" + std::string(300, 'a') + ">\n</BUTTON>\n",
       {warning("TAG length exceeded 256.  Unclosed STRING?"), warning("Invalid tag, <BUTTON> tag expected."),
        warning("Invalid tag, <BUTTON> tag expected.")},
       "",
       -1},
      {"value_200",
       "<BUTTON ID=1 TEXT=\"" + std::string(200, 'q') + "\"></BUTTON>\n<BUTTON ID=2 TEXT=" + std::string(200, 'r') +
           "></BUTTON>\n",
       {warning("STRING overlow, max of 127 characters allowed"),
        warning("Attribute value overflow, max of 127 characters allowed.")},
       "1:" + std::string(127, 'q') + ":off:0\n2:" + std::string(127, 'r') + ":off:0\n",
       -1},
      {"duplicate_button",
       "<BUTTON ID=1 TEXT=First></BUTTON>\n<BUTTON ID=1 TEXT=Second></BUTTON>\n",
       {load_record("Duplicate button found with same ID (1), using first.")},
       "1:First:off:0\n",
       -1},
      {"duplicate_input",
       "<BUTTON ID=1><USERINPUT ID=4>one</USERINPUT><USERINPUT ID=4 REQUIRED=true>two</USERINPUT></BUTTON>\n",
       {warning("Duplicate USERINPUT tag given (two with same ID), using the latter.")},
       "1:Query 1:off:0 4[80,R,,,two]\n",
       -1},
      {"format_text_is_not_a_format", "<BUTTON ID=1 %s%n=1></BUTTON>\n", {warning("Unrecognized attribute: %s%n")},
       "1:Query 1:off:0\n", -1},
      {"attribute_errors",
       "<BUTTON ID=12 ID=x ID=1 ENABLED=yes MAXLENGTH=5 DISALLOW=a REQUIRED=TRUE DEFAULT=d>\n"
       "<USERINPUT ID=7 MAXLENGTH=abc REQUIRED=maybe TEXT=x ENABLED=TRUE AUTO=1>p</USERINPUT>\n"
       "<USERINPUT MAXLENGTH=90>q</USERINPUT>\n"
       "<USERINPUT ID=8 MAXLENGTH=x12>r</USERINPUT>\n</BUTTON>\n",
       {warning("ID values are limited to single digit numbers"),
        warning("ID values are limited to single digit numbers"),
        warning("Invalid value for ENABLED. Expected TRUE or FALSE."),
        warning("Invalid attribute (MAXLENGTH) for this tag."), warning("Invalid attribute (DISALLOW) for this tag."),
        warning("Invalid attribute (REQUIRED) for this tag, USERINPUT tag expected"),
        warning("Invalid attribute (DEFAULT) for this tag."),
        warning("Invalid value for MAXLENGTH. Expected unsigned number."),
        warning("Invalid value for REQUIRED. Expected TRUE or FALSE."),
        warning("Invalid attribute (TEXT) for this tag."),
        warning("Invalid attribute (ENABLED) for tag, BUTTON tag expected."),
        warning("Invalid attribute (AUTO) for this tag."), warning("MAXLENGTH must be between 1 and 80 inclusive."),
        warning("No USERINPUT ID specified (required attribute)."), warning("Error reading USERINPUT data."),
        warning("MAXLENGTH must be between 1 and 80 inclusive.")},
       "1:Query 1:off:0 7[80,-,,,p] 8[80,-,,,r]\n",
       -1},
      {"tag_errors",
       "x <> <FOO> </BUTTON ID=1>\n<BUTTON ID=1 TEXT=\"\" ENABLED=>\n<FOO><BUTTON><USERINPUT ID=1 junk\n"
       "</BUTTON ID=2>q</USERINPUT>\n</BUTTON>\n",
       {warning("Unrecognized character: x"), warning("TAG read error, identifier expected."),
        warning("Invalid tag, <BUTTON> tag expected."), warning("Invalid tag, <BUTTON> tag expected."),
        warning("Invalid attribute (ID) for this tag."), warning("Invalid tag, <BUTTON> tag expected."),
        warning("Tag Format.  Possible unclosed STRING."),
        warning("Unexpected end of tag, attribute value expected."),
        warning("Invalid tag, </BUTTON> or <USERINPUT> tag expected."),
        warning("No BUTTON ID specified (required attribute)."),
        warning("Invalid tag, </BUTTON> or <USERINPUT> tag expected."),
        warning("Unrecognized token, expected attribute_name = attribute_value."),
        warning("Invalid attribute (ID) for this tag."), warning("Invalid tag, </USERINPUT> tag expected.")},
       "1:Query 1:off:0 1[80,-,,,q]\n",
       -1},
      {"nested_and_mismatched", "<BUTTON ID=2>\n<BUTTON ID=1></USERINPUT>\"<FOO>\"</BUTTON>\n",
       {warning("Nested <BUTTON> tag found."), warning("Mismatched </USERINPUT> found.")}, "2:Query 2:off:0\n", -1},
      {"unexpected_eof", "<BUTTON ID=3 TEXT=x ENABLED=true><USERINPUT ID=0>abc",
       {warning("Unexpected EOF.")}, "3:x:on:0 0[80,-,,,]\n", -1},
      {"long_prompt", "<BUTTON ID=1><USERINPUT ID=2>" + std::string(90, 'p') + "\r</USERINPUT></BUTTON>",
       {}, "1:Query 1:off:0 2[80,-,,," + std::string(80, 'p') + "]\n", -1},
  };
  // The "<" after a closing tag is swallowed: the rest of the second tag is read
  // as characters between buttons, and its closing tag stands alone.
  for (auto& c : cases) {
    // The name is made a string because comparing two char pointers would compare addresses. If
    // the entry is renamed without this line, its list stays empty and the case fails.
    if (std::string(c.name) != "close_then_open") continue;
    // Seventeen records, one for each character that is not a blank; the closing tag's record must
    // follow them.
    c.records = unrecognized("BUTTON ID=2 TEXT=B>");
    c.records.push_back(warning("Invalid tag, <BUTTON> tag expected."));
  }
  return cases;
}

class ImportButtons : public testing::Test {
 protected:
  // No impbtns.dat is created here: each test writes its own, and the missing-file test relies on
  // its absence.
  void SetUp() override {
    root.mkdir("c/import");
    root.mkdir("c/temp");
    root.mkdir("c/programs");
  }
  // A missing file and an empty one both read as "", so a test that must tell them apart has to
  // look at the folder as well.
  std::string import_err() const {
    if (!root.exists("c/import/import.err")) return "";
    const auto bytes = root.read("c/import/import.err");
    return std::string(bytes.begin(), bytes.end());
  }
  q7test::TempRoot root;
};

TEST_F(ImportButtons, ParsesEachFileIntoItsButtonsAndWarnings) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    // The cases share one root, so both files are written anew and no case starts with the records
    // of the one before.
    root.write("c/import/import.err", "");
    root.write("c/programs/impbtns.dat", c.file);
    ImportButtonSet set;
    // The result is 1 even when the file is full of errors; bad input shows only in the records
    // and the warnings flag.
    ASSERT_EQ(load_import_buttons("C:\\IMPORT\\", set), 1);
    std::string expected;
    // Joined without separators, so a missing, extra or swapped record breaks the comparison.
    for (const auto& r : c.records) expected += r;
    EXPECT_EQ(import_err(), expected);
    // The flag covers both kinds of record, those with the file name and those without.
    EXPECT_EQ(set.warnings, !c.records.empty());
    EXPECT_EQ(summary(set), c.buttons);
    EXPECT_EQ(set.auto_id, c.auto_id);
  }
}

TEST_F(ImportButtons, ButtonPositionIsJustAfterItsTag) {
  const std::string file = "// x\n<BUTTON ID=2>\n</BUTTON>\n";
  root.write("c/programs/impbtns.dat", file);
  ImportButtonSet set;
  ASSERT_EQ(load_import_buttons("C:\\IMPORT\\", set), 1);
  ASSERT_TRUE(set.buttons[1]);
  // The offset counts from the start of the file, comment line included: 5 bytes for that line and
  // 13 for the tag give 18. ID 2 sits in slot 1.
  EXPECT_EQ(set.buttons[1]->position, static_cast<long>(file.find('>') + 1));
}

TEST_F(ImportButtons, NoFileGivesTheErrorRecordAndZero) {
  ImportButtonSet set;
  EXPECT_EQ(load_import_buttons("C:\\IMPORT\\", set), 0);
  // The literal is split after the bar because F is a hex digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(import_err(), padded("*ERROR*\xB3" "Failed to open button configuration file C:\\PROGRAMS\\impbtns.dat"));
  for (const auto& b : set.buttons) EXPECT_FALSE(b);
}

bool keep_job(std::string_view name) { return name == "JOB1.PRN"; }

TEST_F(ImportButtons, EmptiesTheImportFolderAndTempButSparesQueuedJobs) {
  root.write("c/programs/impbtns.dat", "<BUTTON ID=1></BUTTON>");
  root.write("c/import/import.dat", "old");
  root.write("c/import/export.dat", "old");
  root.write("c/temp/1.scr", "old");
  root.write("c/temp/JOB1.PRN", "queued");
  // The hook is global and outlives this test, so it has to be cleared again below.
  kit_services.keep_temp_file = keep_job;
  ImportButtonSet set;
  // This must stay an EXPECT: a failed ASSERT would return at once and leave the hook set for the
  // tests that follow.
  EXPECT_EQ(load_import_buttons("C:\\IMPORT\\", set), 1);
  kit_services.keep_temp_file = nullptr;
  EXPECT_EQ(root.list("c/import"), std::vector<std::string>{"import.err"});  // opened for warnings
  // A file without mistakes still leaves import.err behind, with no bytes in it.
  EXPECT_EQ(import_err(), "");
  EXPECT_EQ(root.list("c/temp"), std::vector<std::string>{"JOB1.PRN"});
}

TEST_F(ImportButtons, AnImportFolderThatHoldsTheProgramsIsNotEmptied) {
  root.write("c/programs/impbtns.dat", "<BUTTON ID=1 TEXT=Kept></BUTTON>");
  root.write("c/programs/required.txt", "x");
  ImportButtonSet set;
  // The import folder is also the one that holds impbtns.dat. Emptying it would delete the
  // configuration along with the other programs, so the button read below shows that it survived.
  EXPECT_EQ(load_import_buttons("C:\\PROGRAMS\\", set), 1);
  EXPECT_TRUE(root.exists("c/programs/required.txt"));
  ASSERT_TRUE(set.buttons[0]);
  EXPECT_EQ(set.buttons[0]->text, "Kept");
}

}  // namespace
