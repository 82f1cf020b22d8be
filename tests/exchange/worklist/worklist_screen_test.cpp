// The DICOMMWL screen driven headless, with a logging stand-in as the query
// program: what it is called with, when, and what the screen does with the
// result files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/worklist/record_pager.h"
#include "exchange/worklist/user_input.h"
#include "exchange/worklist/worklist_import.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

// Error files are made of 80-character records without line ends, so an expected message must be
// filled with blanks to compare equal. A longer text would be cut to 80.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

class WorklistScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    root.mkdir("c/import");
    root.mkdir("c/temp");
    std::filesystem::create_symlink(Q7_WORKLIST_STANDIN, root.file("c/programs/VelmMWL.exe"));
    standin(0, 0, 0);
  }
  // The numbers are, in order, how many results to leave, the exit status and how long to sleep
  // first.
  void standin(int entries, int status, int sleep_ms) const {
    root.write("standin.txt", std::to_string(entries) + " " + std::to_string(status) + " " + std::to_string(sleep_ms));
  }
  void buttons(const std::string& text) const { root.write("c/programs/impbtns.dat", text); }
  // The stand-in's calls, each its arguments after the program's name.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    // No log means that the program was never started, which is a valid outcome and not a read
    // error.
    if (!root.exists("standin.log")) return out;
    const auto bytes = root.read("standin.log");
    // A call starts with one empty argument, so that empty arguments survive: "2", two separators
    // and "x" give {"2", "", "x"}. A newline ends the call, and text after the last newline is not
    // counted as one.
    std::vector<std::string> call(1);
    for (std::uint8_t b : bytes) {
      if (b == '\n') {
        out.push_back(call);
        call.assign(1, "");
      } else if (b == 0x1F) {
        call.emplace_back();
      } else {
        call.back() += static_cast<char>(b);
      }
    }
    return out;
  }
  std::string text(const std::string& relative) const {
    const auto bytes = root.read(relative);
    return std::string(bytes.begin(), bytes.end());
  }
  // Without arguments of its own a test gets the import folder, the number and a quoted title. The
  // list is taken by value because argv needs writable strings.
  int run(std::vector<std::string> args = {"C:\\PROGRAMS\\DICOMMWL", "C:\\IMPORT\\", "8", "\"Sched\""}) const {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The null pointer closes argv as it does for main, and the count passed below leaves it out.
    argv.push_back(nullptr);
    return worklist_import(static_cast<int>(args.size()), argv.data());
  }
  // The pixels of the marker line above the list.
  std::vector<std::uint32_t> up_marker() const {
    std::vector<std::uint32_t> out;
    // The marker line takes the 14 pixel rows from 15 to 28, just above the first list row at 29.
    // Every second column is enough to see whether something was drawn there.
    for (int y = 15; y < 29; ++y)
      for (int x = 0; x < 640; x += 2) out.push_back(pixel(x, y));
    return out;
  }
};

TEST_F(WorklistScreen, WithoutResultsOnlyCancelActs) {
  buttons("<BUTTON ID=1 TEXT=Today ENABLED=TRUE></BUTTON>");
  // A file left from an earlier query must not turn into an entry of this list.
  root.write("c/temp/old.scr", "left from before");
  InputScript s;
  // None of these clicks may end the screen while the list is empty. If Select did, the later
  // steps of the script would be left over and the check after run() would fail. No button is
  // automatic, so no query runs either.
  s.wait_table(worklist_buttons)
      .click(kWorklistSelect)
      .click(kWorklistInfo)
      .click(kWorklistDown)
      .click(kWorklistUp)
      .press_point(320, 40)
      .release()
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(worklist_list().entries.empty()) << "C:\\TEMP is emptied at start";
  EXPECT_FALSE(root.exists("c/import/import.dat"));
  EXPECT_TRUE(calls().empty());
}

// The list shows 19 rows. After 18 steps down, index 18 is on the last row and top is still 0; the
// next step makes index 19 and top 1. Results are numbered from 1, so index 19 selects "IMP 020".
TEST_F(WorklistScreen, TwentyFiveResultsScrollByOneRowAndSelectCopiesTheEntry) {
  buttons("<BUTTON ID=1 TEXT=Today ENABLED=TRUE></BUTTON>");
  standin(25, 0, 0);
  std::vector<std::uint32_t> marker_before, marker_after;
  int top_at_19 = -1, top_at_20 = -1;
  InputScript s;
  s.wait_table(worklist_buttons).click(kWorklistQuery1).wait_table(worklist_buttons).then([&] {
    marker_before = up_marker();
  });
  for (int i = 0; i < 18; ++i) s.click(kWorklistDown);
  // Both values of top are taken inside the script, because after run() only the last one could be
  // read.
  s.then([&] { top_at_19 = worklist_list().top; }).click(kWorklistDown).then([&] {
    top_at_20 = worklist_list().top;
    marker_after = up_marker();
  });
  s.click(kWorklistSelect);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(worklist_list().entries.size(), 25u);
  EXPECT_EQ(worklist_list().index, 19);
  EXPECT_EQ(top_at_19, 0);
  EXPECT_EQ(top_at_20, 1);
  EXPECT_NE(marker_before, marker_after) << "the up-arrow marker line appears once the list scrolled";
  EXPECT_EQ(text("c/import/import.dat"), "IMP 020");
  EXPECT_EQ(text("c/import/export.dat"), "StudyInstanceUID=1.2.20\r\n");
}

// List rows are 14 pixels high from y = 29, so row 2 covers 57 to 70 and the touch at 62 falls in
// it. The touch at 132 would be row 7, but there are only three entries, so the selection must
// stay where it was, also across the details page.
TEST_F(WorklistScreen, TouchSelectsARowAndInfoShowsItsDetails) {
  buttons("<BUTTON ID=3 TEXT=All ENABLED=TRUE></BUTTON>");
  standin(3, 0, 0);
  int index_after_touch = -1;
  InputScript s;
  s.wait_table(worklist_buttons)
      .click(kWorklistQuery1 + 2)
      .wait_table(worklist_buttons)
      .press_point(100, 29 + 14 * 2 + 5)
      .release()
      .then([&] { index_after_touch = worklist_list().index; })
      .press_point(100, 29 + 14 * 7 + 5)  // below the last entry: nothing
      .release()
      .click(kWorklistInfo)
      .wait_table(record_pager_buttons)
      .click(kPagerContinue)
      .wait_table(worklist_buttons)
      .click(kWorklistSelect);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(index_after_touch, 2);
  EXPECT_EQ(text("c/import/import.dat"), "IMP 003");
}

TEST_F(WorklistScreen, AnAutomaticButtonQueriesAtStartAndAfterItsPeriodOfIdleTime) {
  // Five minutes are 300 seconds. The clock is moved by 298 and then by 3 more, so the second
  // query must come only after the second move. The short waits give the screen's loop time to
  // notice the new time.
  buttons("<BUTTON ID=2 TEXT=Today ENABLED=TRUE AUTO=5></BUTTON>");
  standin(1, 0, 0);
  std::size_t at_start = 0, before_period = 0, after_period = 0;
  InputScript s;
  s.wait_table(worklist_buttons)
      .then([&] {
        at_start = calls().size();
        host::advance_clock_ms(298 * 1000);
      })
      .wait_ms(100)
      .then([&] {
        before_period = calls().size();
        host::advance_clock_ms(3 * 1000);
      })
      .wait_ms(100)
      .then([&] { after_period = calls().size(); })
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(at_start, 1u);
  EXPECT_EQ(before_period, 1u);
  EXPECT_EQ(after_period, 2u);
  // The test stops here if nothing was logged, because the next line reads the first call. Its
  // first argument is the button's ID.
  ASSERT_FALSE(calls().empty());
  EXPECT_EQ(calls()[0][0], "2");
}

TEST_F(WorklistScreen, TheLongestPeriodDoesNotWrapAround) {
  // 2147483647 minutes in seconds needs more than 32 bits: wrapped, it would be
  // negative and the query would run on every turn of the loop.
  buttons("<BUTTON ID=1 TEXT=Today ENABLED=TRUE AUTO=2147483647></BUTTON>");
  // 2147483647 * 60 is 128849018820, which cut to 32 bits would be -60. After nine minutes the
  // count must still be the one query made at the start.
  std::size_t later = 0;
  InputScript s;
  s.wait_table(worklist_buttons)
      .then([] { host::advance_clock_ms(9 * 60 * 1000); })
      .wait_ms(100)
      .then([&] { later = calls().size(); })
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(later, 1u);
}

TEST_F(WorklistScreen, ANegativePeriodQueriesOnceAtStartOnly) {
  buttons("<BUTTON ID=1 TEXT=Today ENABLED=TRUE AUTO=-1></BUTTON>");
  // Two results are asked for, so that the list at the end shows that the query at the start
  // really was carried out.
  standin(2, 0, 0);
  std::size_t later = 0;
  InputScript s;
  s.wait_table(worklist_buttons)
      .then([] { host::advance_clock_ms(2 * 60 * 1000); })  // a period of -1 minute has long passed
      .wait_ms(100)
      .then([&] { later = calls().size(); })
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  // Taken as a plain length of time, -1 minute would have passed at once and for good; a negative
  // period must switch off the repeats and leave only the first query.
  EXPECT_EQ(later, 1u);
  EXPECT_EQ(worklist_list().entries.size(), 2u);
}

TEST_F(WorklistScreen, TypedValuesReachTheQueryProgramUnchanged) {
  buttons(
      "<BUTTON ID=2 TEXT=Patient ENABLED=TRUE>\n"
      "<USERINPUT ID=0>Name: </USERINPUT>\n"
      "<USERINPUT ID=3>Quote: </USERINPUT>\n"
      "<USERINPUT ID=9 DEFAULT=\"x y\">Other: </USERINPUT>\n"
      "<USERINPUT ID=5 DEFAULT=kept></USERINPUT>\n"
      "</BUTTON>\n");
  InputScript s;
  // There are four inputs but only three entries to fill in, because ID 5 has no prompt and its
  // default goes through unasked.
  s.wait_table(worklist_buttons)
      .click(kWorklistQuery1 + 1)
      .wait_table(search_entry_buttons)
      .type("a b;c")
      .click(kEntryOk)
      .wait_table(search_entry_buttons)
      .type("it's $(x)")
      .click(kEntryOk)
      .wait_table(search_entry_buttons)
      .type("`z`")
      .click(kEntryOk)
      .wait_table(worklist_buttons)
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  // The call always has twelve arguments: the button's ID, the error file, then one for each input
  // ID from 0 to 9, empty where the button has no such input. Input 3 is therefore at position 5
  // and input 9 at position 11. Blanks, quotes and shell characters neither split nor change a
  // value, and text typed behind a default is added to it.
  const std::vector<std::vector<std::string>> expected = {
      {"2", "C:\\IMPORT\\query.err", "a b;c", "", "", "it's $(x)", "", "kept", "", "", "", "x y`z`"}};
  EXPECT_EQ(calls(), expected);
}

// The program's events are not read while the query runs: the screen must show,
// while it runs, that it runs and what the query program says (where it asks).
TEST_F(WorklistScreen, WhileTheQueryRunsTheScreenSaysSoWithWhatTheProgramSays) {
  buttons("<BUTTON ID=1 TEXT=Today ENABLED=TRUE></BUTTON>");
  standin(2, 0, 300);
  const std::string heading = "Worklist query 1 running, please wait...";
  const std::string said = "Querying WORKLIST at 127.0.0.1:104...";
  std::vector<std::string> shown;
  host::Surface while_running;
  // The listener uses local variables by reference, so it has to be removed before they go. Debug
  // lines without the prefix are ignored.
  const int listener = host::add_debug_listener([&](std::string_view line) {
    constexpr std::string_view kPrefix = "worklist - query shows: ";
    if (!line.starts_with(kPrefix)) return;
    shown.emplace_back(line.substr(kPrefix.size()));
    // The window is copied at the moment the text is reported, because by the time run() returns
    // the list has been drawn over it.
    if (shown.back() == said) while_running = host::window_pixels();  // what the operator sees
  });
  InputScript s;
  s.wait_table(worklist_buttons).click(kWorklistQuery1).wait_table(worklist_buttons).click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  host::remove_debug_listener(listener);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(shown, (std::vector<std::string> {heading, said, "2 entries found"}));
  EXPECT_EQ(worklist_list().entries.size(), 2u);
  // If the expected text never came, no picture was taken, and comparing its pixels would mean
  // nothing.
  ASSERT_EQ(while_running.width(), 640);
  // The screen as the kit draws those texts on a cleared screen, nothing else:
  // no list, no button held down.
  fill_colour = kColourBackground;
  // The reference is drawn on the live screen, which is possible only now that run() is over and
  // the picture of the running query is kept apart from it.
  clear_screen();
  put_text(heading, 0, 0, kColourBackground, 0);
  line_colour = 0;
  draw_line(0, 14, 639, 14);
  put_text(said, 29, 0, kColourBackground, 0);
  // The differences are counted and checked once, so that a wrong screen gives one failure and not
  // up to 640 * 480 of them.
  int differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) differing += while_running.pixel(x, y) != pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The reference picture is saved only on a mismatch, for comparison by eye.
  if (differing) save_screen("WorklistScreen.expected-while-running");
}

TEST(QueryOutputRows, LinesBecomeRowsOfEightyBrokenAtWordsAndTheLatestAreKept) {
  const std::string eighty(80, 'x');
  // In the association message "peer" ends in column 78 and a blank fills column 79, so only one
  // letter of "refused" would fit and the whole word goes to the next row. The blank at the break
  // is dropped. Among the controls, a tab becomes a blank and the others disappear. Some strings
  // are written in two parts because a hex escape would otherwise take in a following letter such
  // as c or d.
  const struct {
    const char* what;
    std::vector<std::string> pieces;  // as the pipe gives them
    std::vector<std::string> ended;   // every row ended, in order
    std::vector<std::string> kept;
    std::string current;
  } cases[] = {
      {"CR LF lines in pieces", {"Query", "ing...\r\nE: fail", "ed\r\n"}, {"Querying...", "E: failed"},
       {"Querying...", "E: failed"}, ""},
      {"a word longer than a row is split", {eighty + "yz\n"}, {eighty, "yz"}, {eighty, "yz"}, ""},
      {"the last word goes down whole, across pieces",
       {"E: Association Request Failed: 0006:031b Failed to establish association, peer ", "refused\n"},
       {"E: Association Request Failed: 0006:031b Failed to establish association, peer", "refused"},
       {"E: Association Request Failed: 0006:031b Failed to establish association, peer", "refused"}, ""},
      {"a blank in the 81st column ends the row", {eighty + " yz"}, {eighty}, {eighty}, "yz"},
      {"a tab is a blank to break at", {std::string(78, 'a') + "\tbc"}, {std::string(78, 'a')}, {std::string(78, 'a')},
       "bc"},
      {"eighty fit one row", {eighty + "\n"}, {eighty}, {eighty}, ""},
      {"controls", {"a\tb\x01" "c\x7f" "d\r"}, {}, {}, "a bcd"},
      {"three kept of four", {"1\n2\n3\n4\n5"}, {"1", "2", "3", "4"}, {"2", "3", "4"}, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three rows are kept. take() hands out each row as it ends, so the fourth case of short lines
    // reports "1" as ended although ended() has already let it go; the unfinished "5" is in
    // current().
    QueryOutputRows rows(3);
    std::vector<std::string> ended;
    for (const std::string& piece : c.pieces)
      for (std::string& row : rows.take(piece)) ended.push_back(std::move(row));
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(std::vector<std::string>(rows.ended().begin(), rows.ended().end()), c.kept);
    EXPECT_EQ(rows.current(), c.current);
  }
}

// Cancelling leads back to the list, not out of the screen, so a second cancel is needed to leave.
TEST_F(WorklistScreen, CancellingAnInputRunsNoQuery) {
  buttons("<BUTTON ID=1 ENABLED=TRUE><USERINPUT ID=0>Name: </USERINPUT></BUTTON>");
  InputScript s;
  s.wait_table(worklist_buttons)
      .click(kWorklistQuery1)
      .wait_table(search_entry_buttons)
      .click(kEntryCancel)
      .wait_table(worklist_buttons)
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(calls().empty());
}

TEST_F(WorklistScreen, AButtonThatIsNotConfiguredShowsTheQueryErrors) {
  buttons("<BUTTON ID=1 ENABLED=TRUE></BUTTON>");
  InputScript s;
  // The error file is written once the screen is up, so nothing done at start can affect it. The
  // text is in two parts because \xB3 would otherwise read the e of "earlier" as another hex
  // digit.
  s.wait_table(worklist_buttons)
      .then([&] { root.write("c/import/query.err", padded("*ERROR*\xB3" "earlier")); })
      .click(kWorklistQuery1 + 2)
      .wait_table(record_pager_buttons)
      .click(kPagerContinue)
      .wait_table(worklist_buttons)
      .click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(calls().empty());
}

TEST_F(WorklistScreen, AFailedQueryShowsItsErrorsAndAMissingProgramWritesTheStartError) {
  struct Case {
    const char* name;
    bool program;
    int status;
    int sleep_ms;
    int timeout_ms;            // 0: the module's own bound, which a loaded machine never reaches
    std::string expected_err;  // empty: the stand-in wrote none and the module adds none
  };
  // The first case has no program to start, the second sleeps 20 seconds against a limit of one,
  // and the third ends with status 3 without writing a message. The error page must appear in each
  // of them, even when there is no text for it.
  const Case cases[] = {
      {"missing", false, 0, 0, 0, padded("*ERROR*\xB3spawnv returned error code: -1")},
      {"timed_out", true, 0, 20000, 1000,
       padded("*ERROR*\xB3Query program stopped after 1 seconds without an answer")},
      {"failed", true, 3, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buttons("<BUTTON ID=1 ENABLED=TRUE></BUTTON>");
    // The cases share one tree, so the link is removed first and made again only where it is
    // wanted; creating it over an existing one would fail.
    std::filesystem::remove(root.file("c/programs/VelmMWL.exe"));
    if (c.program) std::filesystem::create_symlink(Q7_WORKLIST_STANDIN, root.file("c/programs/VelmMWL.exe"));
    standin(0, c.status, c.sleep_ms);
    set_worklist_query_timeout_ms(c.timeout_ms);
    InputScript s;
    s.wait_table(worklist_buttons)
        .click(kWorklistQuery1)
        .wait_table(record_pager_buttons)
        .click(kPagerContinue)
        .wait_table(worklist_buttons)
        .click(kWorklistCancel);
    EXPECT_EQ(run(), 0);
    EXPECT_SCRIPT_DONE(s);
    // The failed case follows the timed-out one in the same folder, so the absence of the file
    // also shows that a new query clears the errors of the last.
    if (!c.expected_err.empty()) EXPECT_EQ(text("c/import/query.err"), c.expected_err);
    else EXPECT_FALSE(root.exists("c/import/query.err")) << text("c/import/query.err");
    // The limit is set back to the module's own because it would otherwise stay in force for the
    // next case and for later tests.
    set_worklist_query_timeout_ms(0);
  }
}

TEST_F(WorklistScreen, WithoutTheButtonFileTheErrorIsShownAndTheResultIsOne) {
  InputScript s;
  // The script has no step for the list, because without a button file the screen ends after the
  // error page.
  s.wait_table(record_pager_buttons).click(kPagerContinue);
  EXPECT_EQ(run(), 1);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(text("c/import/import.err"),
            padded("*ERROR*\xB3" "Failed to open button configuration file C:\\PROGRAMS\\impbtns.dat"));
  // With no title argument the call must fail without showing a page, since no script is there to
  // click one away.
  EXPECT_EQ(run({"C:\\PROGRAMS\\DICOMMWL", "C:\\IMPORT\\", "8"}), 1);
}

TEST_F(WorklistScreen, AMissingImportFolderIsMade) {
  // The fixture made the folder in lower case, so it has to go first. The new one takes its
  // spelling from the argument, "C:\IMPORT\", which is why the check below looks for capitals.
  std::filesystem::remove_all(root.file("c/import"));
  buttons("<BUTTON ID=1></BUTTON>");
  InputScript s;
  s.wait_table(worklist_buttons).click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists("c/IMPORT/import.err")) << "made as the setting spells it";
}

TEST_F(WorklistScreen, ConfigurationWarningsAreShownFirst) {
  buttons("<BUTTON ID=1 ENABLED=maybe></BUTTON>");
  InputScript s;
  // An ENABLED value that is neither true nor false is only a warning: the page comes before the
  // list, and the screen then works and returns 0, unlike with a missing button file.
  s.wait_table(record_pager_buttons).click(kPagerContinue).wait_table(worklist_buttons).click(kWorklistCancel);
  EXPECT_EQ(run(), 0);
  EXPECT_SCRIPT_DONE(s);
}

struct TitleCase {
  std::vector<std::string> args;
  const char* title;
};

// Arguments from the fourth on are joined with single blanks, the opening quote is dropped, a
// closing quote ends the title, and at most 20 characters are kept. "Scheduled procedure " is 9 +
// 1 + 9 + 1 = 20, so the cut falls after the blank, which stays. In "A" followed by more, the
// closing quote leaves the rest out.
TEST(WorklistTitle, FollowsTheArguments) {
  const TitleCase cases[] = {
      {{"\"Sched\""}, "Sched"},
      {{"Sched. Date"}, "Sched. Date"},
      {{"\"Sched.", "Date\""}, "Sched. Date"},
      {{"\"ABCDEFGHIJKLMNOPQRSTUVWXY\""}, "ABCDEFGHIJKLMNOPQRST"},
      {{"\"Scheduled", "procedure", "date\""}, "Scheduled procedure "},
      {{"\"A\"", "more"}, "A"},
      {{""}, ""},
      {{"\""}, ""},
  };
  for (const TitleCase& c : cases) {
    std::vector<std::string> args = {"C:\\PROGRAMS\\DICOMMWL", "C:\\IMPORT\\", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // This argv has no closing null pointer, so the title must be built from the count alone.
    EXPECT_EQ(worklist_title(static_cast<int>(argv.size()), argv.data()), c.title) << c.args[0];
  }
}

// A result name becomes part of a file path, so anything that could lead out of the folder is
// refused: separators, a drive colon and dots that stand for folders. Control characters and an
// empty name are refused too, and "a..b" shows that two dots are not accepted inside a name
// either.
TEST(WorklistResults, OnlyPlainNamesAreTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"001", true}, {"ab_c", true}, {"", false}, {"..", false}, {"..\\x", false},
      {"a\\b", false}, {"a/b", false}, {"C:x", false}, {"a..b", false},
      {"a\nb", false}, {"a\tb", false}, {"a\x7F", false}, {".", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(plain_result_name(name), plain) << name;
}

}  // namespace
