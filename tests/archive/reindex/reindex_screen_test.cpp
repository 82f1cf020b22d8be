// The Reindex Archive screen on the headless instrument: each pass from the
// menu to its finished counters, the compression's countdown, and the quick
// pass's failure.
#include "archive/reindex/reindex_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/message_box.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

// Runs the screen over an archive holding pages 2, 3 and 7. The debug lines are the tests' view of
// what the screen did: SetUp's sink keeps each line in debug and, for message boxes, the bare text
// in messages.
class ReindexScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    root.mkdir("c/temp");
    host::set_debug_sink([this](std::string_view line) {
      debug.emplace_back(line);
      // The prefix is 16 characters long, so substr(16) leaves just the message's text.
      if (line.starts_with("message_box - : ")) messages.emplace_back(line.substr(16));
    });
    for (int n : {2, 3, 7}) {
      q7test::Bytes page = browse_test::archived_page("PAGE " + std::to_string(n), "", "05/19/2008 10:14 AM");
      // kPageHeaderSize is the smallest size the passes take as a page; one byte less and the file
      // is refused.
      page.resize(kPageHeaderSize, 0);
      root.write("c/archive/" + std::to_string(n), page);
    }
  }
  void TearDown() override {
    // The sink captures this, so it is taken away before the fixture and its vectors are
    // destroyed.
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }
  std::vector<std::string> lines_with(std::string_view text) const {
    std::vector<std::string> out;
    for (const auto& l : debug)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }

  browse_test::Archive archive {root};
  std::vector<std::string> debug;
  std::vector<std::string> messages;
};

// A pass polls the window after every file; with work left those polls do not
// pause, so a pass over 200 pages costs no 200 ms of waits on a display.
TEST_F(ReindexScreen, APassDoesNotPauseAfterEachFile) {
  for (int n = 1; n <= 200; ++n) {
    q7test::Bytes page = browse_test::archived_page("PAGE " + std::to_string(n), "", "05/19/2008 10:14 AM");
    page.resize(kPageHeaderSize, 0);
    root.write("c/archive/" + std::to_string(n), page);
  }
  std::uint64_t started_us = 0, finished_us = 0;
  // Replaces SetUp's sink for this test. It still fills debug, which lines_with reads, but
  // messages is no longer collected.
  host::set_debug_sink([&](std::string_view line) {
    if (line.find("reindex - full finished") != std::string_view::npos) finished_us = host::micros();
    debug.emplace_back(line);
  });
  // The script is laid out before the screen starts; its steps are played while
  // reindex_archive_screen() runs, which is why the checks on the finished screen sit in then()
  // callbacks.
  InputScript s;
  s.wait_table(reindex_menu_buttons)
      .then([&] {
        // Display waits are switched on just before the clock is read and off again on the
        // finished screen, so they apply to the pass being timed and not to the rest of the
        // script.
        host::headless::set_display_waits(true);
        started_us = host::micros();
      })
      .click(kReindexFull)
      .wait_table(reindex_exit_buttons)
      .then([&] {
        host::headless::set_display_waits(false);
        EXPECT_EQ(lines_with("reindex - full finished").size(), 1u);
      })
      .click(kReindexExit)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit);
  reindex_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  // From the click to the finished counters: the click's own passes, then a
  // yield a file.
  EXPECT_GT(finished_us, started_us);
  // The limit is 100 ms. A pause of only 1 ms after each of the 200 files would already take 200
  // ms and fail here.
  EXPECT_LT(finished_us - started_us, 100'000u);
}

TEST_F(ReindexScreen, FullReindexShowsItsCountersAndReturnsToTheMenu) {
  InputScript s;
  s.wait_table(reindex_menu_buttons)
      .click(kReindexFull)
      .wait_table(reindex_exit_buttons)
      .then([&] {
        save_screen("reindex_full_finished");
        EXPECT_EQ(lines_with("reindex - full finished").size(), 1u);
        EXPECT_TRUE(root.exists("c/programs/DB"));
        // The finished screen's counters, each once: three pages, none renamed or skipped.
        const std::vector<std::string> shown = lines_with("reindex - shown: ");
        // Must hold before shown[0] to shown[3] are read below. A failed ASSERT leaves only this
        // callback, so the script still goes on to its clicks.
        ASSERT_EQ(shown.size(), 4u);
        const std::vector<std::pair<std::string, long>> expected {{"Entries processed OK:", 3},
                                                                  {"Entries removed (filesize):", 0},
                                                                  {"Old Archive files renamed:", 0}};
        for (std::size_t i = 0; i < expected.size(); ++i) {
          char text[96];
          // The label is padded on the right to 35 characters and the number on the left to 10.
          // "Entries processed OK:" has 21 characters, so 14 spaces of padding, the separating
          // space and 9 more come before the 3.
          std::snprintf(text, sizeof text, "%-35s %10li", expected[i].first.c_str(), expected[i].second);
          EXPECT_NE(shown[i].find(text), std::string::npos) << shown[i];
        }
        EXPECT_NE(shown[3].find("Total Entries Created:"), std::string::npos) << shown[3];
        // Only the created count, 3, is pinned; the estimate after "About" is left open.
        EXPECT_NE(shown[3].find(" 3/About "), std::string::npos) << shown[3];
      })
      .click(kReindexExit)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit);
  reindex_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  // The menu is logged once on entry and once more after Exit on the finished screen.
  EXPECT_EQ(lines_with("reindex - menu").size(), 2u);
  ArchiveDbRecord r {};
  // Page 7 is found under record 7: the unused numbers 4 to 6 do not shift the records.
  ASSERT_TRUE(read_db_record(7, r));
  EXPECT_STREQ(r.name, "PAGE 7");
  EXPECT_TRUE(messages.empty());
}

TEST_F(ReindexScreen, CompressCountsDownThenReindexes) {
  InputScript s;
  s.wait_table(reindex_menu_buttons)
      .click(kReindexCompress)
      .wait_table(reindex_exit_buttons)
      .then([&] { save_screen("reindex_compress_finished"); })
      .click(kReindexExit)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit);
  reindex_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  std::vector<std::string> seconds;
  // Takes the single character after " in ", so the countdown is compared digit by digit. Each
  // second from 4 down to 0 is expected twice.
  for (const auto& l : lines_with("will begin automatically in ")) seconds.push_back(l.substr(l.find(" in ") + 4, 1));
  EXPECT_EQ(seconds, (std::vector<std::string> {"4", "4", "3", "3", "2", "2", "1", "1", "0", "0"}));
  // Pages 2, 3 and 7 have closed up to 1, 2 and 3. The 0 is the counter file, not a page.
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"0", "1", "2", "3"}));
  EXPECT_EQ(lines_with("reindex - full finished").size(), 1u);
}

// SetUp writes pages but no index, so the quick pass has nothing to check. It must show its
// message and go straight back to the menu, without a finished screen.
TEST_F(ReindexScreen, AQuickPassWithoutAnIndexAsksForAFullOne) {
  InputScript s;
  s.wait_table(reindex_menu_buttons)
      .click(kReindexQuick)
      .answer_message(kIdOk)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit);
  reindex_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Failed, Please Full Reindex."}));
}

TEST_F(ReindexScreen, AQuickPassOverAGoodIndexFinishes) {
  archive.records.resize(1);
  // Each record is built from the bytes of its own page, so the pass finds nothing to complain
  // about.
  for (int n : {2, 3, 7}) archive.record(n) = build_db_record(root.read("c/archive/" + std::to_string(n)), 0);
  archive.write_index();
  InputScript s;
  s.wait_table(reindex_menu_buttons)
      .click(kReindexQuick)
      .wait_table(reindex_exit_buttons)
      .then([&] { save_screen("reindex_quick_finished"); })
      .click(kReindexExit)
      .wait_table(reindex_menu_buttons)
      .click(kReindexExit);
  reindex_archive_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(lines_with("reindex - quick finished").size(), 1u);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
