// The archive browse screen driven by scripted input: the index or the folder
// behind a search, the messages that switch it to scans, CANCEL leaving the
// pattern, Delete, and an imported patient opening on its results.
#include "archive/browse/archive_browse_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/browse/archive_search.h"
#include "archive/browse/search_parameter.h"
#include "dispatch/import_control.h"
#include "dispatch/import_record.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/message_box.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

// Plays scripted clicks and keys into the browse screen and checks what it showed and what it left
// behind. Each test lays out an archive, queues its steps in an InputScript and only then calls
// archive_browse_screen(), which consumes them until the script clicks Exit. Steps passed to
// then() run while the screen is up, so the listed results are checked there; the search pattern,
// the files and the debug lines gathered by the fixture are checked after it returns.
// EXPECT_SCRIPT_DONE guards against steps that were never reached, whose checks would otherwise be
// skipped silently.
constexpr int kYes = 100;  // the confirmation panel's YES

class BrowseScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The sink keeps every debug line, and message boxes a second time by their text alone: the
    // prefix "message_box - : " is 16 characters long, so substr(16) starts at the message.
    host::set_debug_sink([this](std::string_view line) {
      debug.emplace_back(line);
      if (line.starts_with("message_box - : ")) messages.emplace_back(line.substr(16));
    });
  }
  void TearDown() override {
    // The sink captured this fixture, so it is removed before the fixture is destroyed; a later
    // debug line would otherwise reach dead vectors.
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }
  // Three pages, two of them SMITHs; the index written unless told not to.
  void three_pages(bool index = true) {
    archive.study(20, "Carotid Doppler");
    archive.page(1, "SMITH^JOHN", "ID-1", "06/01/2008 09:00 AM", 20)
        .page(2, "JONES^BOB", "ID-2", "05/19/2008 10:14 AM", 20)
        .page(3, "smithers^amy", "ID-3", "01/01/2008 08:00 AM", 20);
    // A test that wants a damaged index passes false, alters a record in memory and writes the
    // index itself.
    if (index) archive.write_index();
  }
  // NAME, the text typed, OK; the results shown.
  static void search_name(InputScript& s, const std::string& text) {
    s.click(kBrowseName).wait_table(search_entry_buttons).type(text).click(kEntryOk).wait_table(
        browse_results_buttons);
  }
  int logged(std::string_view text) const {
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice still adds one.
    for (const auto& l : debug) n += l.find(text) != std::string::npos;
    return n;
  }

  browse_test::Archive archive {root};
  std::vector<std::string> debug;
  std::vector<std::string> messages;
};

TEST_F(BrowseScreen, WithoutAnIndexItSaysSoAndScansTheFolder) {
  three_pages(false);
  InputScript s;
  // The missing index is reported before the search table appears, so the box has to be answered
  // first; a corrupt index is only noticed during a search.
  s.answer_message(kIdOk).wait_table(browse_search_buttons);
  search_name(s, "smi");
  s.then([&] {
     // Oldest first: page 3 is dated 01/01/2008 and page 1 06/01/2008. Page 3 is stored in lower
     // case, so this also checks that case is ignored.
     EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3", "1"}));
     EXPECT_EQ(browse_test::columns_of(1)[1], "ID-1") << "a scan shows the patient ID";
     EXPECT_EQ(archive_search.list_type, 0);
     save_screen("archive_browse_scan");
   }).click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Database missing: Reindex for speed"}));
  EXPECT_EQ(logged("entries (scan)"), 1);
  // The typed text is stored between stars, which makes it match anywhere in the name.
  EXPECT_STREQ(archive_search.name, "*smi*");
}

// Colour 16 is the plain tile whichever screen came before: the menu's, the
// viewer's or the print screen's picture must not show through.
TEST_F(BrowseScreen, DrawsOnThePlainTileWhateverScreenCameBefore) {
  three_pages();
  std::vector<std::uint32_t> plain;
  for (const char* before : {"", "menu_bkgd", "vew_bkgd", "print_bkgd"}) {
    SCOPED_TRACE(before);
    if (*before) load_background(before);
    else restore_default_background();
    std::vector<std::uint32_t> shown;
    InputScript s;
    s.wait_table(browse_search_buttons)
        .then([&] {
          // Samples every third row and every fifth column, 160 by 128 points, enough to catch a
          // picture showing through without comparing the whole screen.
          for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 5) shown.push_back(pixel(x, y));
        })
        .click(kBrowseExit);
    archive_browse_screen();
    EXPECT_SCRIPT_DONE(s);
    // The first pass starts from the default background, so its pixels become the reference for
    // the three that follow; the order of the list matters.
    if (plain.empty()) plain = shown;
    EXPECT_EQ(shown.size(), plain.size());
    EXPECT_TRUE(shown == plain) << "the screen differs from the one drawn on the plain tile";
  }
}

TEST_F(BrowseScreen, TheIndexAnswersWithStudyTitles) {
  three_pages();
  InputScript s;
  s.wait_table(browse_search_buttons);
  search_name(s, "SMI");
  s.then([&] {
     EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3", "1"}));
     EXPECT_EQ(browse_test::columns_of(1)[1], "Carotid Doppler");
     EXPECT_EQ(archive_search.list_type, 1);
   }).click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(logged("entries (index)"), 1);
}

TEST_F(BrowseScreen, ACorruptIndexIsToldOnceAndLaterSearchesScan) {
  three_pages(false);
  // Flipping one bit makes the stored checksum disagree with record 2. The search lists page 1,
  // stops there and never reaches page 3, though that name matches too.
  archive.record(2).checksum ^= 1;
  archive.write_index();
  InputScript s;
  s.wait_table(browse_search_buttons)
      .click(kBrowseName)
      .wait_table(search_entry_buttons)
      .type("smi")
      .click(kEntryOk)
      .answer_message(kIdOk)
      .wait_table(browse_results_buttons)
      .then([&] { EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"1"})) << "found before the fault"; })
      .click(kBrowseSearchAgain)
      .wait_table(browse_search_buttons);
  // OK with nothing typed keeps "*smi*". This time the folder is scanned, so page 3 turns up as
  // well and no second message appears.
  search_name(s, "");  // the same pattern again
  s.then([&] { EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3", "1"})); }).click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(messages, (std::vector<std::string> {"Database corrupt: Reindex for speed"}));
  EXPECT_EQ(logged("entries (index)"), 1);
  EXPECT_EQ(logged("entries (scan)"), 1);
}

TEST_F(BrowseScreen, CancelTwiceLeavesThePattern) {
  three_pages();
  InputScript s;
  s.wait_table(browse_search_buttons);
  search_name(s, "SMI");
  // Two ways out of the entry are tried, the Cancel button after Clear and Escape after typing;
  // neither the emptied nor the typed text may reach the stored pattern.
  s.click(kBrowseSearchAgain)
      .wait_table(browse_search_buttons)
      .click(kBrowseName)
      .wait_table(search_entry_buttons)
      .click(kEntryClear)
      .click(kEntryCancel)
      .wait_table(browse_results_buttons)  // the flag flipped: the old results again
      .then([&] { EXPECT_EQ(patient_list.count, 2); })
      .click(kBrowseSearchAgain)
      .wait_table(browse_search_buttons)
      .click(kBrowseName)
      .wait_table(search_entry_buttons)
      .type("x")
      .key(host::kVkEscape)
      .wait_table(browse_results_buttons)
      .click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_STREQ(archive_search.name, "*SMI*");
  EXPECT_EQ(logged("entries (index)"), 1) << "a cancelled edit does not search";
}

TEST_F(BrowseScreen, DeleteOnTheOnlyResultEmptiesTheList) {
  three_pages();
  InputScript s;
  s.wait_table(browse_search_buttons);
  search_name(s, "JONES");
  // A failing ASSERT_EQ leaves only this lambda; the script still goes on to the delete steps.
  s.then([&] { ASSERT_EQ(patient_list.count, 1); })
      .click(kBrowseDelete)
      .click(kYes)
      .wait_table(browse_results_buttons)
      .then([&] { EXPECT_EQ(patient_list.count, 0); })
      .click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(root.exists("c/archive/2"));
  ArchiveDbRecord r {};
  ASSERT_TRUE(read_db_record(2, r));
  // The index keeps its length: record 2 can still be read after the deletion, but its flags are
  // cleared.
  EXPECT_EQ(r.flags, 0);
  EXPECT_TRUE(root.exists("c/archive/1") && root.exists("c/archive/3"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(BrowseScreen, AnImportedPatientOpensOnItsResultsWithoutSearchAgain) {
  three_pages();
  // Page 4 begins with the imported name and must be listed; page 5 holds it one character in and
  // must not be.
  archive.page(4, "SMITH^JOHNNY", "ID-4", "07/01/2008 09:00 AM", 20)
      .page(5, "XSMITH^JOHN", "ID-5", "07/01/2008 09:00 AM", 20)
      .write_index();
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  set_text(hardware_setup.import_path, "C:\\IMPORT\\");
  q7test::Bytes dat;
  for (const char* text : {"SMITH^JOHN", "4711", "20080519"}) {
    // Records have a fixed size, so each text is padded with zeros to kImportRecordSize before the
    // three are joined.
    q7test::Bytes record(kImportRecordSize, 0);
    std::memcpy(record.data(), text, std::strlen(text));
    dat.insert(dat.end(), record.begin(), record.end());
  }
  root.write("c/import/import.dat", dat);
  // The paths and the import file have to be in place before this call, and it has to succeed
  // before the screen opens.
  ASSERT_EQ(import_control(-4, nullptr), 0);

  InputScript s;
  // No search is scripted: the screen has to open straight on the results table.
  s.wait_table(browse_results_buttons)
      .then([&] {
        EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"1", "4"})) << "names that begin with it";
        EXPECT_EQ(browse_results_buttons[4].state, kButtonOff);
        // Without stars the pattern matches from the start of the name, unlike a typed one, which
        // is stored as "*text*".
        EXPECT_STREQ(archive_search.name, "SMITH^JOHN");
      })
      .click(kBrowseExit);
  archive_browse_screen();
  EXPECT_SCRIPT_DONE(s);
  import_control(-7, nullptr);
}

}  // namespace
