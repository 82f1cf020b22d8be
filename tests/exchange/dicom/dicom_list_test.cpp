// The END phase: each page sent with its status in the list, RETRY, STATUS with
// the log view, scrolling, and the console and key-wait bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "tests/exchange/dicom/dicom_fixture.h"
#include "tests/support/script.h"

namespace {

using dicomtest::DicomEndTest;

// Runs the whole END phase once for each case, on one page in the same root. The row shows what
// the user sees and calls.txt shows whether the sender was started, so a send that failed is told
// apart from one that was never tried.
TEST_F(DicomEndTest, EachSendEndsWithItsStatus) {
  const struct {
    const char* what;
    const char* sender;  // null: no sender
    const char* stale_log;
    int template_code;
    // The status column holds 20 characters and longer texts are cut there: "ERM:DOS-2:" takes
    // ten, which leaves "No such fi". The helper cuts end blanks, so "ERR:No waveforms or" has 19.
    const char* status;
    // True when the sender was started, even if it then failed: exit 3 still leaves one call.
    bool sent;
  } cases[] = {
      {"blank lines after the status", "printf 'Page 12.vlx\\r\\nSent 1.2.3\\r\\n\\r\\n\\n' > \"$1.log\"", nullptr, 0,
       "Sent 1.2.3", true},
      {"exit 0 without a log after a stale one", "exit 0", "Sent 9.9.9\r\n", 0, "ERR:no log file", true},
      {"no sender", nullptr, nullptr, 0, "ERM:DOS-2:No such fi", false},
      {"exit 3", "echo 'Error: usage' > \"$1.log\"; exit 3", nullptr, 0, "ERM:DOS3:failed", true},
      {"a long status", "echo 'Error: cannot connect to 10.0.0.1:104' > \"$1.log\"", nullptr, 0,
       "Error: cannot connec", true},
      {"template failure", "exit 0", nullptr, 10, "ERR:No waveforms or", false},
      {"a short template error", "exit 0", nullptr, 11, "ERR:File error.", false},
      {"template start error", "exit 0", nullptr, -ENOENT, "ERR:DOS-2:No such fi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder. A call or a sender left by the case before would spoil the count
    // and the "no sender" case.
    std::filesystem::remove(root.file("calls.txt"));
    std::filesystem::remove(root.file("c/programs/VELMDCM.EXE"));
    if (c.sender) sender(c.sender);
    page("12.vlx", "SMITH JOHN", "0042-7");
    // An old log with a good status must not pass for this send's result. Without a stale log the
    // earlier case's file has to go as well.
    if (c.stale_log) root.write("c/export/dicom/12.log", c.stale_log);
    else std::filesystem::remove(root.file("c/export/dicom/12.log"));
    // Written anew for each case because END removes it, also when the page could not be expanded
    // or sent.
    root.write("c/temp/DELIMDB", "records");
    dicomtest::expand_result = c.template_code;
    q7test::InputScript script;
    // The input is queued first, since run_end returns only after the list has been left with
    // button 104.
    script.wait_table(dicom_list_buttons).click(104);
    // A page that fails does not fail the phase: its error stands in the list and the result is
    // still 0.
    EXPECT_EQ(run_end(), 0);
    EXPECT_SCRIPT_DONE(script);
    ASSERT_EQ(dicom_list.count, 1);
    EXPECT_EQ(status(0), c.status);
    // Name and title are each padded to 29 columns with a bar after them, at columns 29 and 59: 10
    // + 19 for the name, 15 + 14 for the title. The status begins at column 60.
    EXPECT_EQ(std::string(dicom_list.entries[0].row, 60),
              std::string("SMITH JOHN") + std::string(19, ' ') + '\xB3' + "Carotid Doppler" + std::string(14, ' ') + '\xB3');
    EXPECT_EQ(calls().size(), c.sent ? 1u : 0u);
    EXPECT_FALSE(root.exists("c/temp/DELIMDB"));
  }
}

TEST_F(DicomEndTest, OnlyPageNamesAreListedAndAtMostFifty) {
  sender("echo \"Sent $1\" > \"$1.log\"");
  // None of these is a page: the name must be digits, at most eight, with .vlx as its end.
  // Capitals are accepted in the ending, as 7.VLX below shows.
  for (const char* f : {"a;b.vlx", "x.vlx", "12.vlx.bak", "123456789.vlx", "~5.vlx"}) page(f);
  // A folder is passed over even when its name would do for a page.
  root.mkdir("c/export/dicom/77.vlx");
  page("12.vlx");
  page("7.VLX");
  {
    q7test::InputScript script;
    script.wait_table(dicom_list_buttons).click(104);
    EXPECT_EQ(run_end(), 0);
    EXPECT_SCRIPT_DONE(script);
  }
  ASSERT_EQ(dicom_list.count, 2);
  EXPECT_STREQ(dicom_list.entries[0].name, "12.vlx");
  EXPECT_STREQ(dicom_list.entries[1].name, "7.VLX");
  EXPECT_EQ(status(1), "Sent 7");
  ASSERT_EQ(calls().size(), 2u);
  // No .tim file lies beside these pages. The time given to the sender is then the year 1980 with
  // zeros for month, day and clock.
  EXPECT_TRUE(calls()[1].starts_with("7 19800000000000 "));

  std::filesystem::remove(root.file("calls.txt"));
  // With the two pages from before there are now 53. Names sort as text, and '.' comes before '0',
  // so 12.vlx stands between 119.vlx and 120.vlx at index 20. That puts 148.vlx at index 49.
  for (int n = 100; n <= 150; ++n) page(std::to_string(n) + ".vlx");
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons).click(104);
  EXPECT_EQ(run_end(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(dicom_list.count, 50);
  EXPECT_EQ(calls().size(), 50u);
  EXPECT_STREQ(dicom_list.entries[49].name, "148.vlx");  // 100..148, then 12.vlx and 7.VLX are past the limit
  EXPECT_EQ(status(49), "Sent 148");
  // The limit holds for sending too: a page that gets no row is not sent.
  for (const std::string& c : calls()) EXPECT_FALSE(c.starts_with("149 ") || c.starts_with("7 ")) << c;
}

TEST_F(DicomEndTest, RetrySendsTheSelectedPageAgainWithoutTheTemplates) {
  sender("echo \"Sent first $1\" > \"$1.log\"");
  page("12.vlx", "DOE JANE");
  page("13.vlx", "ROE RICHARD");
  // 101 moves the selection down to the second row. The sender is then swapped for one that exits
  // with 9 if it still finds a log, and 102 retries the selected page.
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons)
      .click(101)
      .then([&] { sender("test -e \"$1.log\" && exit 9; echo \"Sent again $1\" > \"$1.log\""); })
      .click(102)
      .wait_table(dicom_list_buttons)
      .click(104);
  EXPECT_EQ(run_end(), 0);
  EXPECT_SCRIPT_DONE(script);
  // One expansion for each page of the first pass. The retry adds a third sender call but no
  // expansion.
  EXPECT_EQ(dicomtest::expand_calls, 2);
  // The retry changes the selected row only, so the first keeps the result of the old sender.
  EXPECT_EQ(status(0), "Sent first 12");
  EXPECT_EQ(status(1), "Sent again 13");  // the old log was gone before the sender ran
  EXPECT_EQ(std::string(dicom_list.entries[1].row, 11), "ROE RICHARD");
  // This text is in the row only while the sender runs and is replaced by the result, so the debug
  // line is where it can still be seen. Rows count from 0 there.
  EXPECT_EQ(debug_count("dicom - row 1: Retrying, wait..."), 1);
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(DicomEndTest, TheSelectionScrollsWithArrowLines) {
  sender("echo Sent > \"$1.log\"");
  // Two rows more than the 23 the window shows. The window moves only when the selection would
  // leave it: going down, row 23 makes the first row 1 and row 24 makes it 2.
  for (int n = 10; n < 35; ++n) page(std::to_string(n) + ".vlx");  // 25 rows
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons);
  for (int i = 0; i < 24; ++i) script.click(101);
  script.then([&] {
    // The window moved two rows: the up-arrow line shows, the down one is blank.
    EXPECT_EQ(dicom_list.first, 2);
    // This point is in the text line at y 15, between the heading and the first row, which is
    // where the up arrows go.
    EXPECT_EQ(pixel(4, 18), palette_colour(13));
  });
  // On the way up the window stays at 2 until the selection passes its top: rows 24 to 2 need no
  // scrolling, row 1 moves it to 1 and row 0 to 0.
  for (int i = 0; i < 24; ++i) script.click(100);
  script.then([&] { EXPECT_EQ(dicom_list.first, 0); }).click(104);
  EXPECT_EQ(run_end(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(dicom_list.selected, 0);
  // At least one, because the top is shown at the start and reached again at the end. The states
  // below are each passed in one direction only, hence exactly one.
  EXPECT_GE(debug_count("dicom - list first 0 selected 0 up 0 down 1"), 1);
  EXPECT_EQ(debug_count("dicom - list first 1 selected 23 up 1 down 1"), 1);
  EXPECT_EQ(debug_count("dicom - list first 2 selected 24 up 1 down 0"), 1);
  EXPECT_EQ(debug_count("dicom - list first 1 selected 1 up 1 down 1"), 1);
}

TEST_F(DicomEndTest, StatusShowsTheLogsEndWithinTheScreen) {
  // The digits make 300 rows, the status one and the empty end another, 302 in all. The view shows
  // rows 278 to 301, so the last line's three rows are rows 19 to 21 on the screen and the status
  // is row 22.
  sender("i=0; while [ $i -lt 100 ]; do printf '%0200d\\r\\n' $i >> \"$1.log\"; i=$((i+1)); done;"
         " echo 'Sent 1.2.3' >> \"$1.log\"");
  page("12.vlx");
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons)
      .click(103)
      .wait_table(dicom_log_buttons)
      .then([&] {
        // The last 24 rows: each line of 200 digits takes three (80, 80 and 40
        // digits: wrapped, not cut), then the status, the empty row after it,
        // then the prompt 24 pixels below, with nothing between it and the
        // button. Text is black on the light background.
        auto ink = [&](int x0, int x1, int y0, int y1) {
          // One dark pixel is enough for true, so false means that the whole box is empty.
          for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
              const std::uint32_t p = pixel(x, y);
              if (host::red_of(p) + host::green_of(p) + host::blue_of(p) < 200) return true;
            }
          return false;
        };
        // Row r starts at y 14 * r and a character is 8 pixels wide, so row 20 starts at 280 and x
        // 600 to 639 are its last five columns.
        EXPECT_TRUE(ink(600, 639, 282, 291));   // row 20: digits to the last column
        EXPECT_TRUE(ink(0, 311, 296, 305));     // row 21: the line's last 40 digits
        // Forty digits end at x 319.
        EXPECT_FALSE(ink(322, 639, 296, 305));  // and nothing after them
        EXPECT_TRUE(ink(0, 79, 310, 319));      // "Sent 1.2.3"
        EXPECT_FALSE(ink(100, 639, 310, 319));  // and nothing after it
        EXPECT_FALSE(ink(0, 639, 324, 345));    // the empty last line
        // The empty row 23 starts at 322, and 24 more gives 346 for the prompt. Its 25 characters
        // end at x 199.
        EXPECT_TRUE(ink(0, 199, 348, 358));     // "Touch exit to continue..."
        EXPECT_FALSE(ink(210, 639, 346, 360));
        EXPECT_FALSE(ink(0, 639, 362, 368));
      })
      .click(104)
      .wait_table(dicom_list_buttons)
      .click(104);
  EXPECT_EQ(run_end(), 0);
  EXPECT_SCRIPT_DONE(script);
}

TEST(DicomLogRows, CarriageReturnLineFeedAndTheEightiethColumn) {
  const std::string eighty(80, 'x');
  std::string words;  // twenty words of nine digits, a blank after each
  for (int i = 0; i < 20; ++i) words += "123456789 ";
  // Seven words with the blanks between them, without the last blank. An eighth word makes 79
  // columns and a ninth would not fit, so twenty words fall into rows of 8, 8 and 4. The blank at
  // a break is dropped, the one at the end of the text is kept.
  const std::string seven_words = words.substr(0, 69);
  const struct {
    const char* what;
    std::string log;
    std::vector<std::string> rows;
  } cases[] = {
      {"CR LF lines", "Page 12.vlx\r\nSent 1.2\r\n", {"Page 12.vlx", "Sent 1.2", ""}},
      {"no line end", "Sent", {"Sent"}},
      {"eighty fit one row", eighty + "\r\n", {eighty, ""}},
      {"a word longer than a row is split", eighty + "yz\r\n", {eighty, "yz", ""}},
      {"the last word goes down whole", std::string(70, 'a') + " " + std::string(15, 'b'),
       {std::string(70, 'a'), std::string(15, 'b')}},
      {"a blank in the 81st column ends the row", eighty + " yz", {eighty, "yz"}},
      {"rows of words", words, {seven_words + " 123456789", seven_words + " 123456789", words.substr(0, 40)}},
      {"a blank from a control character breaks too", std::string(78, 'a') + "\tbc", {std::string(78, 'a'), "bc"}},
      {"LF keeps the column, words wrap", "ab\n" + std::string(40, 'c') + " " + std::string(45, 'd'),
       {"ab", "  " + std::string(40, 'c'), std::string(45, 'd')}},
      {"LF keeps the column", "ab\ncd", {"ab", "  cd"}},
      {"CR writes over", "abc\rX", {"Xbc"}},
      {"controls are blanks", std::string("a\tb\x01" "c"), {"a b c"}},
  };
  // CR goes back to column 0 without clearing, so "abc\rX" gives "Xbc". LF goes down in the same
  // column, so "cd" after "ab\n" starts at column 2, while a wrapped word starts at column 0.
  for (const auto& c : cases) EXPECT_EQ(dicom_log_rows(c.log), c.rows) << c.what;
}

// Under the title bar of the screen that ran the export, the heading was black
// on the bar and the bar's title covered the STATUS column; a sender's error
// line was cut at the right edge.
TEST_F(DicomEndTest, TheListAndTheLogAreLaidOutOnThePlainTileAndTheLogWraps) {
  const std::string error = "Error: cannot connect to 127.0.0.1:50727 (TCP Initialization Error: Connection refused)";
  // The exit code is not 0, yet the log can still be opened from the list.
  sender("printf 'Page 12.vlx\\r\\nPeer 127.0.0.1:50727 Q7STORE\\r\\n%s\\r\\n' '" + error + "' > \"$1.log\"; exit 5");
  page("12.vlx");
  load_background("exp_bkgd");  // as the export screen leaves it
  // Taken while each screen is up, because the same buffer is drawn over later, also by the
  // expected pictures below.
  host::Surface list_shown, log_shown;
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons)
      .then([&] { list_shown = *back_buffer_dc; })
      .click(103)
      .wait_table(dicom_log_buttons)
      .then([&] { log_shown = *back_buffer_dc; })
      .click(104)
      .wait_table(dicom_list_buttons)
      .click(104);
  EXPECT_EQ(run_end(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(current_background_name(), "exp_bkgd") << "the caller's picture is back";
  // Shows that the script reached both captures before their pixels are compared.
  ASSERT_EQ(list_shown.width(), 640);
  ASSERT_EQ(log_shown.width(), 640);

  // What the kit draws for those texts on the plain tile.
  restore_default_background();
  // The expected picture is drawn into the back buffer with the kit's own calls, and the differing
  // pixels are counted, so 0 means the same picture.
  auto same_rows = [&](const host::Surface& shown, int y0, int y1) {
    int differing = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 640; ++x) differing += shown.pixel(x, y) != pixel(x, y);
    return differing;
  };
  set_colors(0x0010);
  clear_screen();
  std::string heading = "NAME" + std::string(25, ' ') + '\xB3' + "TYPE" + std::string(25, ' ') + '\xB3' + "STATUS";
  heading.resize(80, ' ');
  put_text(heading, 0, 0, kColourBackground, 0);
  line_colour = 0;
  draw_line(0, 14, 639, 14);
  // The line for the up arrows as it looks with no rows above the window: blank, with the two bars
  // carried through.
  std::string blank(80, ' ');
  blank[29] = blank[59] = '\xB3';
  put_text(blank, 15, 0, kColourBackground, 0);
  // Stops at 28, as the first list row starts at y 29.
  EXPECT_EQ(same_rows(list_shown, 0, 28), 0) << "the heading on the plain tile";

  set_colors(0x0010);
  clear_screen();
  // The error line breaks between words, before the 80th column's "r".
  const std::string rows[] = {"Page 12.vlx", "Peer 127.0.0.1:50727 Q7STORE",
                              "Error: cannot connect to 127.0.0.1:50727 (TCP Initialization Error: Connection",
                              "refused)"};
  for (int i = 0; i < 4; ++i) put_text(rows[i], 14 * i, 0, kColourBackground, 0);
  // The log ends with a line end, so an empty fifth row starts at y 56 and the prompt comes 24
  // pixels below it, at 80.
  put_text("Touch exit to continue...", 14 * 4 + 24, 0, kColourBackground, 0);
  // Guards the test's own text: a plain cut at 80 columns would leave the "r" of "refused" on the
  // row, so only a break between words gives the rows above.
  EXPECT_EQ(error.substr(79, 2), "re");
  EXPECT_EQ(same_rows(log_shown, 0, 369), 0) << "the log wrapped at 80 columns on the plain tile";
  if (same_rows(log_shown, 0, 369)) {
    *back_buffer_dc = log_shown;
    save_screen("DicomEnd.log-shown");
  }
}

// The program's events are not read while the sender runs (30 s against a peer
// that never answers): the screen saying what is sent must be on the display
// by then, the first send's and a retry's alike.
TEST_F(DicomEndTest, WhileTheSenderRunsTheDisplayShowsWhatIsSent) {
  sender("echo Sent > \"$1.log\"");
  page("12.vlx", "DOE JANE", "77");
  std::vector<host::Surface> shown;
  // The debug line marks the moment of the send. The window's pixels are taken, not the back
  // buffer's, so a screen that was drawn but not yet put on the display would fail.
  const int listener = host::add_debug_listener([&](std::string_view line) {
    if (line.starts_with("dicom - sender ")) shown.push_back(host::window_pixels());
  });
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons).click(102).wait_table(dicom_list_buttons).click(104);
  EXPECT_EQ(run_end(), 0);
  // Removed before the ASSERT below can leave the test, since the listener refers to the local
  // vector.
  host::remove_debug_listener(listener);
  EXPECT_SCRIPT_DONE(script);
  ASSERT_EQ(shown.size(), 2u);

  auto differing = [&](const host::Surface& on_display, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 640; ++x) n += on_display.pixel(x, y) != pixel(x, y);
    return n;
  };
  restore_default_background();
  set_colors(0x0010);
  clear_screen();
  // Lines are 15 pixels apart here and the values start at column 7.
  put_text("Processing...", 15, 0, kColourBackground, 0);
  put_text("Name:", 30, 0, kColourBackground, 0);
  put_text("DOE JANE", 30, 7, kColourBackground, 0);
  put_text("I.D.:", 45, 0, kColourBackground, 0);
  put_text("77", 45, 7, kColourBackground, 0);
  put_text("Type:", 60, 0, kColourBackground, 0);
  put_text("Carotid Doppler", 60, 7, kColourBackground, 0);
  EXPECT_EQ(differing(shown[0], 0, 479), 0) << "the processing screen, whole";

  std::string row = "DOE JANE" + std::string(21, ' ') + '\xB3' + "Carotid Doppler" + std::string(14, ' ') + '\xB3' +
                    "Retrying, wait...";
  row.resize(80, ' ');
  set_colors(0x0C10);
  put_text(row, 29, 0, 0x10, 0x0C);
  // Only the first row's 14 pixel lines are compared. A retry reports in its row and does not
  // bring back the processing screen.
  EXPECT_EQ(differing(shown[1], 29, 42), 0) << "the selected row says it is retried";
}

TEST_F(DicomEndTest, ConsoleModeWritesLinesAndKeepsTheScreen) {
  sender("echo Sent > \"$1.log\"");
  page("12.vlx", "DOE JANE", "77");
  // Text already buffered must go to the real output before descriptor 1 is turned to the file.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const std::string captured = root.file("stdout.txt");
  std::FILE* f = std::fopen(captured.c_str(), "w");
  ::dup2(::fileno(f), 1);
  q7test::InputScript script;
  script.wait_table(dicom_wait_buttons).type("a").wait_table(dicom_list_buttons).click(104);
  EXPECT_EQ(run_end(kDicomConsole | kDicomWaitKey), 0);
  // Flushed while descriptor 1 is still the file, or the buffered lines would come out on the real
  // output and be missing from the capture.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(f);
  EXPECT_SCRIPT_DONE(script);
  // The sender ran with the window minimised, and it is back afterwards.
  EXPECT_EQ(debug_count("dicom - sender 12 19800000000000 (window minimised)"), 1);
  EXPECT_FALSE(host::window_minimised());
  const auto bytes = root.read("stdout.txt");
  // The whole output is compared, so anything else printed during the run fails it, even the
  // message of a failed EXPECT.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Processing...\nName: DOE JANE\nI.D.: 77\nType: Carotid Doppler\n\nProcessing complete.\nSent\n"
            "Press any key to continue...\n");
}

// With the key wait each page waits for one key; a page without it goes on.
TEST_F(DicomEndTest, TheKeyWaitHoldsEachPageOnce) {
  sender("echo Sent > \"$1.log\"");
  page("12.vlx");
  page("13.vlx");
  // At the first wait one page has been sent and at the second two, so the wait comes after a
  // page's send and before the next one. A key ends the first wait and a touch the second.
  q7test::InputScript script;
  script.wait_table(dicom_wait_buttons)
      .then([&] { EXPECT_EQ(calls().size(), 1u); })
      .type("q")
      .wait_table(dicom_wait_buttons)
      .then([&] { EXPECT_EQ(calls().size(), 2u); })
      .press_point(320, 240)
      .release()
      .wait_table(dicom_list_buttons)
      .click(104);
  EXPECT_EQ(run_end(kDicomWaitKey), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(status(1), "Sent");
  // The debug text must match in full, so without the console bit the sender runs with the window
  // left up.
  EXPECT_EQ(debug_count("dicom - sender 13 19800000000000"), 1);
}

}  // namespace
