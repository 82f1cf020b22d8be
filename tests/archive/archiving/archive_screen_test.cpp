// The archive screen under scripted input: which pages each action rebuilds and
// archives, where the copies land, the counters and the index record, and what
// the operator is told when something fails.
#include "archive/archiving/archive_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archiving/archiving.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "records/page_file.h"
#include "platform/crash_points.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/program_registry.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/end_of_study.h"
#include "tests/archive/archiving/archive_fixture.h"
#include "tests/support/message_lines.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::Bytes;
using q7test::FakeBuilder;

constexpr int kYes = 100;  // the confirmation panel's YES

struct ArchiveScreen : q7test::ScreenTest {
  std::vector<std::string> messages;

  void SetUp() override {
    ScreenTest::SetUp();
    q7test::use_data_folder(root);
    q7test::use_archive_folders();
    root.mkdir("c/archive");
    root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
    q7test::reset_patient_list(kListTempFiles);
    host::set_debug_sink([this](std::string_view m) {
      if (m.starts_with("message_box - ")) messages.emplace_back(m.substr(16));
    });
  }
  void TearDown() override {
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }

  // The screen as the end-of-study screen opens it: on the list of the data folder.
  void run_screen(q7test::InputScript& script) {
    build_temp_file_list();
    archive_screen();
    EXPECT_SCRIPT_DONE(script);
  }
  std::vector<std::string> data() const { return root.list("c/data"); }
  std::string counter(const std::string& folder) const { return q7test::text_file(root, folder + "/0"); }
};

// Arc. Patient takes every page whose name column matches in any case, and only
// those: "smith" is SMITH, "smith jr" is someone else.
TEST_F(ArchiveScreen, ArcPatientTakesThePagesOfTheSameNameInAnyCase) {
  FakeBuilder::install();
  const Bytes p1 = q7test::page_bytes("SMITH", "05/19/2008 08:00 AM", 6000, 1);
  const Bytes p2 = q7test::page_bytes("smith jr", "05/19/2008 09:00 AM", 6000, 2);
  const Bytes p3 = q7test::page_bytes("smith", "05/19/2008 10:00 AM", 6000, 3);
  q7test::write_page_patient(root, 1, p1);
  q7test::write_page_patient(root, 2, p2);
  q7test::write_page_patient(root, 3, p3);
  q7test::InputScript script;
  script.wait_code(kArcCancel)
      .then([&] { save_screen("archive_three_pages"); })
      .click(kArcPatient)
      .wait_label("YES")
      .click(kYes);
  run_screen(script);
  EXPECT_EQ(FakeBuilder::calls, (std::vector<std::string> {"1", "3"}));
  const auto archived = q7test::folder_files(root, "c/archive");
  ASSERT_EQ(archived.pages.size(), 2u);
  EXPECT_EQ(archived.pages[0], (std::pair<int, Bytes> {1, p1}));  // the older page first
  EXPECT_EQ(archived.pages[1], (std::pair<int, Bytes> {2, p3}));
  EXPECT_EQ(archived.others, std::vector<std::string> {"0"});
  EXPECT_EQ(counter("c/archive"), "2");
  EXPECT_EQ(data(), (std::vector<std::string> {"0.2", "1.2", "2.PDF"}));
  EXPECT_EQ(q7test::listed_names(), std::vector<std::string> {"2.PDF"});
  EXPECT_TRUE(messages.empty());
}

TEST_F(ArchiveScreen, ArcPageRebuildsThePatientsPagesAndArchivesTheSelectedOne) {
  FakeBuilder::install();
  const Bytes p1 = q7test::page_bytes("DOE JANE", "05/19/2008 08:00 AM", 4869, 1);
  const Bytes p2 = q7test::page_bytes("DOE JANE", "05/19/2008 09:00 AM", 4869, 2);
  q7test::write_page_patient(root, 1, p1);
  q7test::write_page_patient(root, 2, p2);
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcDown).click(kArcPage).wait_label("YES").click(kYes);
  run_screen(script);
  EXPECT_EQ(FakeBuilder::calls, (std::vector<std::string> {"1", "2"}));
  const auto archived = q7test::folder_files(root, "c/archive");
  ASSERT_EQ(archived.pages.size(), 1u);
  EXPECT_EQ(archived.pages[0], (std::pair<int, Bytes> {1, p2}));  // the header alone, byte for byte
  EXPECT_EQ(counter("c/archive"), "1");
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "1.1", "1.PDF"}));
}

TEST_F(ArchiveScreen, ArcAllStopsAtTheFirstFailedBuildAndArchivesNothing) {
  FakeBuilder::install();
  for (int n = 1; n <= 3; ++n)
    q7test::write_patient(root, n, "PATIENT " + std::to_string(n), "05/19/2008 0" + std::to_string(n) + ":00 AM");
  FakeBuilder::failing = {"2"};
  const auto before = data();
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcAll).wait_label("YES").click(kYes).answer_message(kIdOk);
  run_screen(script);
  EXPECT_EQ(FakeBuilder::calls, (std::vector<std::string> {"1", "2"}));
  EXPECT_EQ(messages, std::vector<std::string> {"iproc error:No patient name, etc..."});
  EXPECT_TRUE(root.list("c/archive").empty());
  EXPECT_EQ(data(), before);
}

// The second folder with its extension, both folders up to 9, and an index.
TEST_F(ArchiveScreen, BothFoldersTheirCountersAndTheRecord) {
  FakeBuilder::install();
  q7test::use_archive_folders("D:\\MIRROR\\", "VLX");
  for (int n = 1; n <= 9; ++n) {
    root.write("c/archive/" + std::to_string(n), std::string("old ") + std::to_string(n));
    root.write("d/mirror/" + std::to_string(n) + ".VLX", std::string("old ") + std::to_string(n));
  }
  root.write("c/archive/0", std::string("9"));
  root.write("d/mirror/0", std::string("9"));
  root.write("c/programs/DB", Bytes(50001 * 86, 0));
  const Bytes page = q7test::page_bytes("ROE RICHARD", "05/19/2008 01:00 AM", 4869 * 5 + 123);
  q7test::write_page_patient(root, 4, page);
  root.write("c/data/4.imp", Bytes {1, 2});
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcPage).wait_label("YES").click(kYes);
  run_screen(script);
  EXPECT_EQ(root.read("c/archive/10"), page);
  EXPECT_EQ(root.read("d/mirror/10.VLX"), page);
  EXPECT_EQ(counter("c/archive"), "10");
  EXPECT_EQ(counter("d/mirror"), "10");
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(q7test::text_file(root, "c/archive/" + std::to_string(n)), "old " + std::to_string(n));
  ArchiveDbRecord r {};
  ASSERT_TRUE(read_db_record(10, r));
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(std::string(r.name), "ROE RICHARD");
  EXPECT_EQ(std::string(r.exam_date), "05/19/2008 01:00 AM");
  EXPECT_EQ(r.study, 12);
  EXPECT_TRUE(db_record_checksum(r));
  EXPECT_EQ(root.read("c/programs/DB").size(), 50001u * 86);
  EXPECT_TRUE(data().empty());
  EXPECT_EQ(patient_list.count, 0);
}

TEST_F(ArchiveScreen, WithoutAnIndexThePageAndCounterAreWrittenAndNoRecord) {
  FakeBuilder::install();
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  const Bytes page = root.read("c/data/1.PDF");
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcPage).wait_label("YES").click(kYes);
  run_screen(script);
  EXPECT_EQ(root.read("c/archive/1"), page);
  EXPECT_EQ(counter("c/archive"), "1");
  EXPECT_FALSE(root.exists("c/programs/DB"));
  EXPECT_TRUE(data().empty());
}

TEST_F(ArchiveScreen, AnEmptyListOffersNoArchivingAndViewDoesNothing) {
  FakeBuilder::install();
  q7test::InputScript script;
  script.wait_code(kArcCancel)
      .then([&] {
        for (ButtonDef* row = current_button_table(); row->left >= 0; ++row) {
          const std::string label = row->label;
          if (label.starts_with("Arc.")) {
            EXPECT_EQ(row->state, kButtonOff) << label;
          }
        }
      })
      .key('p')  // Arc. Page by its key: nothing to archive, no question
      .key('v')
      .click(kArcCancel);
  run_screen(script);
  EXPECT_TRUE(FakeBuilder::calls.empty());
  EXPECT_TRUE(messages.empty());
}

// Header, the two lines, and the list rows with the shared scrolling and touch rules.
TEST_F(ArchiveScreen, DrawsItsHeaderAndLinesAndScrollsTheList) {
  FakeBuilder::install();
  for (int n = 1; n <= 7; ++n)
    q7test::write_patient(root, n, "PATIENT " + std::to_string(n), "05/19/2008 0" + std::to_string(n) + ":00 AM");
  const auto state = [](int top, int selected) {
    EXPECT_EQ(patient_list.top, top);
    EXPECT_EQ(patient_list.selected, selected);
  };
  q7test::InputScript script;
  script.wait_code(kArcCancel).then([&] {
    save_screen("archive_seven_pages");
    for (int x : {0, 320, 639}) {
      EXPECT_EQ(pixel(x, 14), palette_colour(0)) << x;
      EXPECT_EQ(pixel(x, 309), palette_colour(0)) << x;
    }
    int header_ink = 0;  // "NAME" in the first cells of row 0
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 32; ++x) header_ink += pixel(x, y) == palette_colour(text_colour);
    EXPECT_GT(header_ink, 20);
  });
  for (int i = 0; i < 7; ++i) script.click(kArcDown);  // one more than there are
  script.then([&] { state(2, 6); })
      .click(kArcUp)
      .then([&] { state(2, 5); })
      .press_point(320, 50)  // on the pane, above the first row
      .release()
      .then([&] { state(2, 5); })
      .press_point(320, kPatientListTop + kPatientListRowHeight * 1 + 5)
      .release()
      .then([&] { state(2, 3); })
      .click(kArcCancel);
  run_screen(script);
  EXPECT_TRUE(FakeBuilder::calls.empty());
  EXPECT_EQ(data().size(), 21u);
}

std::vector<std::string> g_viewed;
int fake_viewer(int, char** argv, int) {
  g_viewed.emplace_back(argv[1]);
  return 0;
}

// View builds the selected page, then shows it from the data folder; a failed
// build is told and nothing is shown. Nothing is archived either way.
TEST_F(ArchiveScreen, ViewBuildsThenShowsTheSelectedPage) {
  FakeBuilder::install();
  register_viewer(fake_viewer);
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::write_patient(root, 2, "DOE JANE", "05/19/2008 09:00 AM");
  q7test::InputScript script;
  script.wait_code(kArcCancel)
      .click(kArcDown)
      .click(kArcView)
      .wait_code(kArcCancel)
      .then([] { FakeBuilder::failing = {"2"}; })
      .click(kArcView)
      .answer_message(kIdOk)
      .wait_code(kArcCancel)
      .click(kArcCancel);
  run_screen(script);
  EXPECT_EQ(FakeBuilder::calls, (std::vector<std::string> {"2", "2"}));
  EXPECT_EQ(g_viewed, std::vector<std::string> {"C:\\DATA\\2.PDF"});
  EXPECT_EQ(messages, std::vector<std::string> {"iproc error:No patient name, etc..."});
  EXPECT_TRUE(root.list("c/archive").empty());
  EXPECT_EQ(data().size(), 6u);
}

// With the real page builder: the archive holds the page as IPROC built it.
TEST_F(ArchiveScreen, TheArchivedCopyIsTheBuiltPage) {
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  ASSERT_EQ(run_iproc("1.PDF"), 0);
  const Bytes built = root.read("c/data/1.PDF");
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcPage).wait_label("YES").click(kYes);
  run_screen(script);
  EXPECT_EQ(root.read("c/archive/1"), built);
  PageHeader h;
  page_header_from_bytes(root.read("c/archive/1"), h);
  EXPECT_TRUE(page_is_built(h));
  EXPECT_TRUE(data().empty());
  EXPECT_TRUE(messages.empty());
}

// Opened from the end-of-study screen or redrawn after the viewer, the screen is
// drawn on the plain tile, not on the picture the screen before it loaded.
TEST_F(ArchiveScreen, DrawsOnThePlainTileWhateverScreenCameBefore) {
  FakeBuilder::install();
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  std::vector<std::uint32_t> plain;
  for (const char* before : {"", "eos_bkgd", "vew_bkgd"}) {
    SCOPED_TRACE(before);
    if (*before) load_background(before);
    else restore_default_background();
    std::vector<std::uint32_t> shown;
    q7test::InputScript script;
    script.wait_code(kArcCancel)
        .then([&] {
          for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 5) shown.push_back(pixel(x, y));
        })
        .click(kArcCancel);
    run_screen(script);
    if (plain.empty()) plain = shown;
    EXPECT_EQ(shown.size(), plain.size());
    EXPECT_TRUE(shown == plain) << "the screen differs from the one drawn on the plain tile";
  }
}

// The end-of-study screen's Archive action opens this screen; archiving leaves both.
TEST_F(ArchiveScreen, TheEndOfStudyScreenOpensIt) {
  FakeBuilder::install();
  ASSERT_NE(end_of_study_services.archive_screen, nullptr);
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::InputScript script;
  script.wait_background("eos_bkgd")
      .wait_code(kEosExit)
      .click(kEosArchive)
      .wait_code(kArcCancel)
      .click(kArcPage)
      .wait_label("YES")
      .click(kYes);
  build_temp_file_list();
  EXPECT_EQ(run_end_of_study_screen(0, 1), 8);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(root.exists("c/archive/1"));
  EXPECT_TRUE(data().empty());
}

// ---- Faults ----

// A name the probe cannot open (a dangling link) is a taken number all the same.
TEST_F(ArchiveScreen, ADanglingLinkAtTheNextNumberIsSkippedAndKept) {
  FakeBuilder::install();
  for (int n = 1; n <= 3; ++n) root.write("c/archive/" + std::to_string(n), std::string("old"));
  root.write("c/archive/0", std::string("3"));
  ASSERT_EQ(::symlink("/nonexistent/page", root.file("c/archive/4").c_str()), 0);
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  const Bytes page = root.read("c/data/1.PDF");
  build_temp_file_list();
  ASSERT_EQ(archive_entries(ArchiveScope::Page), 0);
  char target[64] = {};
  ASSERT_GT(::readlink(root.file("c/archive/4").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/nonexistent/page");
  EXPECT_EQ(root.read("c/archive/5"), page);
  EXPECT_EQ(counter("c/archive"), "5");
}

TEST_F(ArchiveScreen, AnAbsentSecondFolderKeepsThePatientAndTheRetryMakesNoSecondCopy) {
  FakeBuilder::install();
  q7test::use_archive_folders("D:\\MIRROR\\", "VLX");
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  const Bytes page = root.read("c/data/1.PDF");
  const auto before = data();
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcPage).wait_label("YES").click(kYes).answer_message(kIdOk);
  run_screen(script);
  EXPECT_EQ(messages, std::vector<std::string> {"1.PDF not archived in D:\\MIRROR\\:\rthe folder is not there."});
  EXPECT_EQ(root.read("c/archive/1"), page);
  EXPECT_EQ(data(), before);
  EXPECT_EQ(q7test::listed_names(), std::vector<std::string> {"1.PDF"});

  // The drive is back: the retry uses folder 1's copy again.
  root.mkdir("d/mirror");
  ASSERT_EQ(archive_entries(ArchiveScope::Page), 0);
  EXPECT_EQ(q7test::copies_of(root, "c/archive", page), 1);
  EXPECT_EQ(q7test::folder_files(root, "c/archive").pages.size(), 1u);
  EXPECT_EQ(root.read("d/mirror/1.VLX"), page);
  EXPECT_EQ(counter("c/archive"), "1");
  EXPECT_EQ(counter("d/mirror"), "1");
  EXPECT_TRUE(data().empty());
}

// The system's reason, long or short, reaches the operator in whole words: the
// box would cut "No space" after 40 characters.
TEST_F(ArchiveScreen, AFullDiskIsToldInWholeWords) {
  FakeBuilder::install();
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::InputScript script;
  script.wait_code(kArcCancel)
      .click(kArcPage)
      .wait_label("YES")
      .then([] { host::arm_crash_points({1, ENOSPC}); })
      .click(kYes)
      .answer_message(kIdOk);
  run_screen(script);
  host::arm_crash_points({});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "1.PDF not archived in C:\\ARCHIVE\\:\rNo space left on device.");
  EXPECT_TRUE(q7test::breaks_at_words(messages[0]));
  EXPECT_EQ(q7test::listed_names(), std::vector<std::string> {"1.PDF"});
}

// A counter that cannot be written after the copy is in place: the operator is
// told the page is copied under its number and how to finish, and archiving it
// again after other pages took the numbers after it uses that copy, once.
TEST_F(ArchiveScreen, ACopyWhoseCounterWasNotWrittenIsFinishedByTheNextArchiving) {
  FakeBuilder::install();
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  q7test::write_patient(root, 2, "DOE JANE", "05/19/2008 09:00 AM");
  const Bytes page1 = root.read("c/data/1.PDF"), page2 = root.read("c/data/2.PDF");
  root.write("c/programs/DB", Bytes(86 * 20, 0));
  auto arc_page = [](const char* name) {
    build_temp_file_list();
    for (int i = 0; i < patient_list.count; ++i)
      if (std::string(patient_list.entries[i].file_name) == name) patient_list.selected = static_cast<std::int16_t>(i);
    return archive_entries(ArchiveScope::Page);
  };
  host::set_write_hook([](const std::string& path, host::WritePoint at) {
    return at == host::WritePoint::Opened && path.ends_with("/archive/0") ? ENOSPC : 0;
  });
  EXPECT_NE(arc_page("1.PDF"), 0);
  host::set_write_hook(nullptr);
  EXPECT_EQ(archive_message(),
            "1.PDF copied to C:\\ARCHIVE\\1,\rits counter not written:\rNo space left on device.\r"
            "Archive it again to finish.");
  EXPECT_EQ(root.read("c/archive/1"), page1);
  EXPECT_TRUE(root.exists("c/data/1.PDF"));

  ASSERT_EQ(arc_page("2.PDF"), 0) << archive_message();
  EXPECT_EQ(root.read("c/archive/2"), page2);
  ASSERT_EQ(arc_page("1.PDF"), 0) << archive_message();
  EXPECT_TRUE(archive_message().empty());
  EXPECT_EQ(q7test::copies_of(root, "c/archive", page1), 1);
  EXPECT_EQ(q7test::folder_files(root, "c/archive").pages.size(), 2u);
  EXPECT_EQ(counter("c/archive"), "2");
  ArchiveDbRecord r {};
  ASSERT_TRUE(read_db_record(1, r));
  EXPECT_EQ(std::string(r.name, 10), "SMITH JOHN");
  EXPECT_TRUE(data().empty());
}

// Arc. All reads the archive folder once: a later page's copy left by an
// interrupted attempt (no counter written) is still found and used again after
// earlier pages of the same size took their numbers, and nothing else is.
TEST_F(ArchiveScreen, ArcAllFindsALaterPagesEarlierCopyAfterPlacingOthers) {
  FakeBuilder::install();
  const Bytes p1 = q7test::page_bytes("DOE JANE", "05/19/2008 08:00 AM", 4869, 1);
  const Bytes p2 = q7test::page_bytes("ROE RICHARD", "05/19/2008 09:00 AM", 4869, 2);
  const Bytes p3 = q7test::page_bytes("POE EDGAR", "05/19/2008 10:00 AM", 4869, 3);
  ASSERT_EQ(p1.size(), p2.size());
  q7test::write_page_patient(root, 1, p1);
  q7test::write_page_patient(root, 2, p2);
  q7test::write_page_patient(root, 3, p3);
  root.write("c/archive/1", p3);  // patient 3's copy, its counter never written
  root.write("c/programs/DB", Bytes(86 * 20, 0));
  q7test::InputScript script;
  script.wait_code(kArcCancel).click(kArcAll).wait_label("YES").click(kYes);
  run_screen(script);
  ASSERT_TRUE(archive_message().empty()) << archive_message();
  const auto archived = q7test::folder_files(root, "c/archive");
  EXPECT_EQ(archived.pages, (std::vector<std::pair<int, Bytes>> {{1, p3}, {2, p1}, {3, p2}}));
  EXPECT_EQ(counter("c/archive"), "3");
  ArchiveDbRecord r {};
  ASSERT_TRUE(read_db_record(1, r));
  EXPECT_EQ(std::string(r.name, 9), "POE EDGAR");
  ASSERT_TRUE(read_db_record(3, r));
  EXPECT_EQ(std::string(r.name, 11), "ROE RICHARD");
  EXPECT_TRUE(data().empty());
}

// A temporary file that cannot be deleted once its page is archived (a drive
// gone read-only at that call): the page stays archived, the operator is told
// which files stay, and the list build that follows removes them.
TEST_F(ArchiveScreen, FilesThatCannotBeDeletedAfterArchivingAreNamed) {
  FakeBuilder::install();
  auto reset = [&] {
    std::filesystem::remove_all(root.file("c/data"));
    std::filesystem::remove_all(root.file("c/archive"));
    root.mkdir("c/archive");
    q7test::use_data_folder(root);
    q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
    root.write("c/data/1.imp", std::string("imported"));
  };
  reset();
  build_temp_file_list();
  host::arm_crash_points({});
  ASSERT_EQ(archive_entries(ArchiveScope::Page), 0);
  const int points = host::crash_points_passed();
  int told = 0;
  for (int n = 1; n <= points; ++n) {
    reset();
    build_temp_file_list();
    const auto before = data();
    host::arm_crash_points({n, EROFS});
    const int result = archive_entries(ArchiveScope::Page);
    host::arm_crash_points({});
    const std::string when = "EROFS at call " + std::to_string(n);
    if (result != 0) continue;  // failed before the page was archived: told as such
    const std::vector<std::string> left = data();
    if (left.empty()) {
      EXPECT_TRUE(archive_message().empty()) << when << ": " << archive_message();
      continue;
    }
    ++told;
    EXPECT_EQ(archive_message().rfind("1.PDF is archived, but its file", 0), 0u) << when << ": " << archive_message();
    for (const std::string& name : left)
      EXPECT_NE(archive_message().find(name), std::string::npos) << when << ": " << name << " not named";
    EXPECT_NE(archive_message().find("The next list of temporary files"), std::string::npos) << when;
    build_temp_file_list();
    EXPECT_TRUE(data().empty()) << when;
    EXPECT_EQ(patient_list.count, 0) << when;
  }
  EXPECT_GE(told, 3) << "the page, its imported data and its test files";
}

// No number is left after 65535: the page stays and the counter is no page.
TEST_F(ArchiveScreen, PastTheLastNumberNothingIsArchived) {
  FakeBuilder::install();
  root.write("c/archive/65535", std::string("another page"));
  root.write("c/archive/0", std::string("65535"));
  q7test::write_patient(root, 1, "SMITH JOHN", "05/19/2008 08:00 AM");
  const auto before = data();
  build_temp_file_list();
  EXPECT_NE(archive_entries(ArchiveScope::Page), 0);
  // A restored page can hold the last number: only a compressing reindex frees numbers again.
  EXPECT_EQ(archive_message(),
            "1.PDF not archived in C:\\ARCHIVE\\:\rno archive number is left.\r"
            "Reindex with Compress to renumber\rthe archive.");
  EXPECT_EQ(counter("c/archive"), "65535");
  EXPECT_EQ(root.list("c/archive"), (std::vector<std::string> {"0", "65535"}));
  EXPECT_EQ(data(), before);
}

}  // namespace
