// The search-parameter entry and the record pager, driven headless: what the
// operator can type into a query input, and how the pager pages.
#include <gtest/gtest.h>

#include <string>

#include "exchange/worklist/record_pager.h"
#include "exchange/worklist/user_input.h"
#include "kit/field_line.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

class UserInput : public q7test::ScreenTest {};

// The text starts as the default and ends as the result, while expected_line also holds the
// prompt, cut where the line is too short for it.
struct EditCase {
  const char* name;
  const char* prompt;
  int maxlength;
  const char* refused;
  const char* start;
  const char* typed;
  int expected_result;
  const char* expected_text;
  const char* expected_line;  // the whole line as the editor left it
};

// In the long_prompt case the line has 5 columns, so the prompt keeps its first 4 characters,
// "Pati", and the one typed character takes the last column.
TEST_F(UserInput, TypingKeepsWithinTheLineAndRefusesDisallowedCharacters) {
  const EditCase cases[] = {
      // 15-character prompt in 20 columns: five characters fit, the last one
      // overwritten once the line is full.
      {"maxlength", "Fifteen chars: ", 20, "\"", "", "ABCDEFGH", 0, "ABCDH", "Fifteen chars: ABCDH"},
      // A prompt longer than the line is cut so that one column stays editable.
      {"long_prompt", "Patient ID:", 5, "\"", "", "Q", 0, "Q", "PatiQ"},
      {"disallow", "Name: ", 40, "*?\"", "", "A*\"B?C", 0, "ABC", "Name: ABC"},
      {"question_mark_allowed", "Name: ", 40, "\"", "", "A?", 0, "A?", "Name: A?"},
      {"default_then_more", "Last name: ", 40, "\"", "SM", "I", 0, "SMI", "Last name: SMI"},
      {"blanks_and_quotes", "V: ", 40, "\"", "", "a b';$(x)", 0, "a b';$(x)", "V: a b';$(x)"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.start;
    std::string line;
    InputScript s;
    // The line is copied while the editor is still open, after the typing and before OK, so it is
    // what the operator would see at that moment.
    s.wait_table(search_entry_buttons).type(c.typed).then([&] { line.assign(field_line.text, field_line.length); })
        .click(kEntryOk);
    EXPECT_EQ(edit_user_input(text, c.prompt, c.maxlength, c.refused), c.expected_result);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(text, c.expected_text);
    EXPECT_EQ(line, c.expected_line);
  }
}

TEST_F(UserInput, CancelLeavesTheTextAndTheOnScreenQuestionMarkTypes) {
  std::string text = "KEEP";
  {
    InputScript s;
    s.wait_table(search_entry_buttons).type("XY").click(kEntryCancel);
    // Cancel gives 1 and leaves the caller's string alone, although XY had already been typed
    // behind KEEP.
    EXPECT_EQ(edit_user_input(text, "Name: ", 40), 1);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(text, "KEEP");
  }
  {
    text.clear();
    InputScript s;
    // Keys on the on-screen keyboard are clicked by their character code. No refused characters
    // are passed in this call, so the question mark is accepted.
    s.wait_table(search_entry_buttons).click('?').click('7').click(kEntryOk);
    EXPECT_EQ(edit_user_input(text, "Name: ", 40), 0);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(text, "?7");
  }
}

TEST_F(UserInput, ARequiredValueShorterThanThreeShowsTheHelpAndAsksAgain) {
  // One record of 80 characters is enough for the pager to have a help text to show.
  root.write("c/programs/required.txt", std::string(80, 'R'));
  ImportUserInput in;
  in.prompt = "Last name: ";
  in.required = true;
  in.disallow = "*";
  in.maxlength = 40;
  std::string value;
  InputScript s;
  // The asterisk is refused, so only "S" is entered, which is too short. After the help page the
  // entry opens again with that "S" still in it, and typing "MI" completes the three characters.
  s.wait_table(search_entry_buttons).type("S*").click(kEntryOk)
      .wait_table(record_pager_buttons).click(kPagerContinue)
      .wait_table(search_entry_buttons).type("MI").click(kEntryOk);
  EXPECT_EQ(ask_user_input(in, value), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(value, "SMI");
}

TEST_F(UserInput, CancelEndsTheQuestionAndAnInputWithoutPromptIsNotAsked) {
  ImportUserInput in;
  in.prompt = "Name: ";
  in.default_value = "DEF";
  std::string value;
  {
    InputScript s;
    s.wait_table(search_entry_buttons).click(kEntryCancel);
    EXPECT_EQ(ask_user_input(in, value), 1);
    EXPECT_SCRIPT_DONE(s);
  }
  in.prompt.clear();
  // Without a prompt the default becomes the value directly, cut to 80 characters: 100 go in and
  // 80 come out.
  in.default_value = std::string(100, 'd');
  EXPECT_EQ(ask_user_input(in, value), 0);  // no script: nothing may be shown that waits
  EXPECT_EQ(value, std::string(80, 'd'));
}

class RecordPager : public q7test::ScreenTest {};

TEST_F(RecordPager, PagesByFiveWithinTheFile) {
  std::string file;
  // Each record is 79 letters and a newline, 80 bytes in all, so the file holds exactly 40
  // records.
  for (int i = 0; i < 40; ++i) file += std::string(79, static_cast<char>('A' + i % 26)) + "\n";
  root.mkdir("c/temp");
  root.write("c/temp/1.inf", file);
  std::vector<std::string> arrows;
  // Notes the states of the up and down arrows as two digits: "01" means that only down can be
  // used, "11" both and "10" only up.
  auto note = [&] {
    arrows.push_back(std::to_string(record_pager_buttons[0].state) + std::to_string(record_pager_buttons[1].state));
  };
  InputScript s;
  s.wait_table(record_pager_buttons).then(note);
  // The fourth click in each direction goes against the end of the file and must change nothing.
  // At record 10 the last row is 10 + 29 = 39, which does not yet pass the end, so down still
  // works there. Each step waits for the buttons before it notes their states.
  for (int i = 0; i < 4; ++i) s.click(kPagerDown).wait_table(record_pager_buttons).then(note);
  for (int i = 0; i < 4; ++i) s.click(kPagerUp).wait_table(record_pager_buttons).then(note);
  s.click(kPagerContinue);
  show_record_file("C:\\TEMP\\1.inf");
  EXPECT_SCRIPT_DONE(s);
  // Records 0, 5, 10, 15 (the last page: 15 + 29 reaches past 40), 15 again,
  // then back 10, 5, 0, 0.
  EXPECT_EQ(arrows, (std::vector<std::string>{"01", "11", "11", "10", "10", "11", "11", "01", "01"}));
}

TEST_F(RecordPager, AMissingFileShowsOnlyContinue) {
  InputScript s;
  // With no file there is nothing to page through, so both arrows are off. The pager must still
  // wait for the operator, and Escape closes it just as Continue does.
  s.wait_table(record_pager_buttons).then([&] {
     EXPECT_EQ(record_pager_buttons[0].state, 0);
     EXPECT_EQ(record_pager_buttons[1].state, 0);
   }).key(0x1B);
  show_record_file("C:\\TEMP\\none.err");
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
