// Study recognition over pages the page builder made from every sample study:
// each page is recognised as its own study whatever the menu's order, and the
// pages the matchers must refuse are refused.
#include "archive/recognition/riproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "archive/browse/archive_search.h"
#include "archive/index/archive_index.h"
#include "archive/reindex/reindex_passes.h"
#include "platform/files.h"
#include "kit/dos_memory.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/demo_samples.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/study_text.h"

namespace {

using iproc_test::Bytes;

struct Sample {
  int study;
  const char* patient_file;
  int patient;
};

constexpr Sample kSamples[] = {
    {10, "abi.txt", 3},         {11, "segmental_pressures.txt", 4}, {12, "segmental_pvr.txt", 2},
    {13, "toe_finger.txt", 5},  {14, "le_arterial.txt", 6},         {20, "carotid.txt", 1},
    {30, "venous_refill.txt", 7}, {31, "venous_outflow.txt", 8},   {40, "treadmill.txt", 9},
};

using q7test::source_text;

// A menu of the studies in this order, each a study entry of the root.
std::vector<StudyMenuRecord> flat_menu(const std::vector<int>& studies) {
  std::vector<StudyMenuRecord> out(studies.size() + 1);
  std::memset(out.data(), 0, out.size() * sizeof out[0]);
  out[0].kind = kMenuEntrySubMenu;
  out[0].children = static_cast<std::int16_t>(studies.size());
  out[0].first_child = 1;
  for (std::size_t i = 0; i < studies.size(); ++i) {
    out[i + 1].kind = kMenuEntryStudy;
    std::snprintf(out[i + 1].study, sizeof out[i + 1].study, "%d", studies[i]);
  }
  return out;
}

class Recognition : public iproc_test::IprocTest {
 protected:
  void SetUp() override {
    IprocTest::SetUp();
    root.mkdir("c/temp");
    for (const Sample& s : kSamples) ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, s.study));
    Bytes menu;
    std::string error;
    ASSERT_TRUE(q7gen::menu_from_text(source_text("tools/demo/studies/menu.txt"), menu, error)) << error;
    root.write("c/studies/vconfig.mnu", menu);
  }

  // The sample patient's page as IPROC builds it, its header lines where q7gen
  // puts them: where the patient-information screen stores the study's fields.
  // `misplaced` lays them out as they were once typed by hand instead: the
  // study's name on the left and each label one line too far down on the right.
  Bytes page_of(const Sample& s, bool misplaced = false, const std::string& first_note = "") {
    clear_data();
    std::vector<q7gen::PatientFile> files;
    std::string error;
    std::string text = source_text(std::string("tools/demo/patients/") + s.patient_file);
    if (!first_note.empty()) {
      const std::size_t at = text.find("Left calf pain after two blocks");
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) text.replace(at, 31, first_note);
    }
    EXPECT_TRUE(q7test::demo_patient_files(text, files, error)) << error;
    for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
    if (misplaced) misplace_header_lines(s);
    EXPECT_EQ(iproc(std::to_string(s.patient)), 0) << s.patient_file;
    return data(std::to_string(s.patient) + ".PDF");
  }

  void misplace_header_lines(const Sample& s) {
    const std::string page_name = "c/data/" + std::to_string(s.patient) + ".PDF";
    PageHeader h {};
    page_header_from_bytes(root.read(page_name), h);
    const std::string study_name(text_of(h.right_line1)), four(text_of(h.left_line4)), six(text_of(h.right_line2)),
        seven(text_of(h.right_line3));
    set_text(h.right_line1, "Vascular Laboratory");
    set_text(h.left_line4, study_name);
    set_text(h.right_line2, four);
    set_text(h.right_line3, six);
    set_text(h.right_line4, seven);
    const auto bytes = page_header_bytes(h);
    root.write(page_name, Bytes(bytes.begin(), bytes.end()));
  }

  static Bytes q7gen_menu() {
    Bytes menu;
    std::string error;
    EXPECT_TRUE(q7gen::menu_from_text(source_text("tools/demo/studies/menu.txt"), menu, error)) << error;
    return menu;
  }

  static int recognise(const Bytes& page, const std::vector<int>& order) {
    const auto menu = flat_menu(order);
    int study = -1;
    EXPECT_EQ(identify_study_image(page, menu, load_menu_study, nullptr, study), 0);
    return study;
  }
};

TEST_F(Recognition, EverySamplePageIsItsOwnStudy) {
  for (const Sample& s : kSamples) {
    const Bytes page = page_of(s);
    poke_comm_word(0, 0x4F0, 0xFFFF);
    ASSERT_EQ(identify_study("C:\\DATA\\" + std::to_string(s.patient) + ".PDF"), 0) << s.patient_file;
    EXPECT_EQ(peek_comm_word(0, 0x4F0), s.study) << s.patient_file;
  }
}

// The demo's sample pages archived as they are built and fully reindexed: each
// index record holds its page's own study, and the archive lists it by that
// study's title, none as "*Unknown*".
TEST_F(Recognition, AFullReindexOfTheArchivedSamplePagesKnowsEachOnesStudy) {
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  set_text(hardware_setup.archive_ext_1, "");
  root.mkdir("c/archive");
  root.mkdir("c/programs");
  int number = 0;
  for (const Sample& s : kSamples) root.write("c/archive/" + std::to_string(++number), page_of(s));
  ReindexCounters counters;
  full_reindex(counters, nullptr, nullptr, last_archive_number(1));
  EXPECT_EQ(counters.processed_ok, number);
  number = 0;
  for (const Sample& s : kSamples) {
    ArchiveDbRecord r {};
    ASSERT_TRUE(read_db_record(++number, r)) << s.patient_file;
    EXPECT_EQ(+r.study, s.study) << s.patient_file;
    char name[32];
    std::snprintf(name, sizeof name, "c/studies/%08d.sty", s.study);
    const Bytes study = root.read(name);
    const char* at = reinterpret_cast<const char*>(study.data()) + 2;
    const std::string title(at, strnlen(at, 30));
    EXPECT_FALSE(title.empty()) << s.patient_file;
    EXPECT_EQ(study_title(r.study), title) << s.patient_file;
  }
}

TEST_F(Recognition, TheMenusOrderDoesNotChangeTheAnswer) {
  std::vector<int> order;
  for (const Sample& s : kSamples) order.push_back(s.study);
  std::vector<Bytes> pages;
  for (const Sample& s : kSamples) pages.push_back(page_of(s));
  for (int turn = 0; turn < 3; ++turn) {
    if (turn == 1) std::reverse(order.begin(), order.end());
    if (turn == 2) std::rotate(order.begin(), order.begin() + 4, order.end());
    for (std::size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(recognise(pages[i], order), kSamples[i].study) << kSamples[i].patient_file << " turn " << turn;
  }
}

TEST_F(Recognition, AMenuItCannotUseIsRefusedWithItsReasonLogged) {
  const Bytes good = root.read("c/studies/vconfig.mnu");
  const std::size_t n = good.size() / 88;
  ASSERT_GT(n, 2u);
  std::vector<StudyMenuRecord> menu;
  ASSERT_EQ(read_study_menu_logged(menu), static_cast<int>(n));
  // The records as stored, not as the tree walk left them.
  ASSERT_EQ(menu.size(), n);
  EXPECT_EQ(std::memcmp(menu.data(), good.data(), n * 44), 0);

  // Sets record 0's sub-menu count in the first copy, the second too when asked,
  // with its checksum made good again.
  auto recount = [&](std::int16_t children, bool both) {
    Bytes b = good;
    for (std::size_t copy = 0; copy < (both ? 2u : 1u); ++copy) {
      StudyMenuRecord r;
      std::memcpy(&r, b.data() + copy * n * 44, 44);
      r.children = children;
      r.checksum = sum_menu_record(r);
      std::memcpy(b.data() + copy * n * 44, &r, 44);
    }
    return b;
  };
  Bytes bad_sum = good;
  bad_sum[44 + 5] ^= 0x20;
  bad_sum[n * 44 + 44 + 5] ^= 0x20;
  const std::int16_t root_children = [&] {
    StudyMenuRecord r;
    std::memcpy(&r, good.data(), 44);
    return r.children;
  }();
  const struct {
    const char* what;
    Bytes file;
    const char* line;
  } cases[] = {
      {"255 records", Bytes(255 * 88, 0), "Too many records in vconfig.mnu"},
      {"a bad checksum", bad_sum, "Bad checksum in vconfig.mnu file."},
      {"copies that differ", recount(static_cast<std::int16_t>(root_children - 1), false),
       "Mismatch in vconfig.mnu file."},
      {"an entry never reached", recount(static_cast<std::int16_t>(root_children - 1), true),
       "Unused or crosslinked entry in vconfig.mnu"},
      {"an empty file", Bytes(), "Unused or crosslinked entry in vconfig.mnu"},
  };
  for (const auto& c : cases) {
    root.write("c/studies/vconfig.mnu", c.file);
    root.write("c/temp/dbindex.log", Bytes());
    menu.assign(3, StudyMenuRecord {});
    EXPECT_EQ(read_study_menu_logged(menu), -1) << c.what;
    EXPECT_TRUE(menu.empty()) << c.what;
    const Bytes log = root.read("c/temp/dbindex.log");
    EXPECT_EQ(std::string(log.begin(), log.end()), std::string(c.line) + "\r\n") << c.what;
  }
  std::remove(root.file("c/studies/vconfig.mnu").c_str());
  root.write("c/temp/dbindex.log", Bytes());
  EXPECT_EQ(read_study_menu_logged(menu), -1);
  const Bytes log = root.read("c/temp/dbindex.log");
  EXPECT_NE(std::string(log.begin(), log.end()).find("Failed to open vconfig.mnu\r\n"), std::string::npos);
}

// A run over many pages reads the menu and each study once and answers as a
// recognition of each page alone would, in the step word too; what a lone
// recognition logs about the menu or a study is logged for each page again.
TEST_F(Recognition, ARunAnswersAsEachPageAloneAndLogsAsOften) {
  std::vector<Bytes> pages;
  for (const Sample& s : kSamples) pages.push_back(page_of(s));
  pages.push_back(Bytes(kPageHeaderSize - 1, 0));  // too short to be a page
  RecognitionRun run;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const bool page = i < std::size(kSamples);
      poke_comm_word(0, 0x4F0, 0xFFFF);
      int study = -1;
      ASSERT_EQ(identify_study_in_run(pages[i], run, study), page ? 0 : 9) << i;
      EXPECT_EQ(study, page ? kSamples[i].study : 0) << i;
      EXPECT_EQ(peek_comm_word(0, 0x4F0), page ? kSamples[i].study : 0xFFFF) << i;
    }
    // Read once: the second round answers the same without the files.
    if (round == 0)
      for (const Sample& s : kSamples) {
        char name[32];
        std::snprintf(name, sizeof name, "c/studies/%08d.sty", s.study);
        ASSERT_EQ(std::remove(root.file(name).c_str()), 0);
      }
  }
  EXPECT_EQ(run.studies.size(), std::size(kSamples));

  const struct {
    const char* what;
    std::function<void()> spoil;
    int result;
    const char* line;
  } cases[] = {
      {"no menu", [this] { std::remove(root.file("c/studies/vconfig.mnu").c_str()); }, 9,
       "Failed to open vconfig.mnu\r\n"},
      {"a study too short to load", [this] {
         root.write("c/studies/vconfig.mnu", q7gen_menu());
         for (const Sample& s : kSamples) q7test::write_demo_study(root, s.study);
         root.write("c/studies/00000010.sty", Bytes(10, 0));
       }, 0, "Failed to load sty:\r\n00000010.sty\r\n"},
  };
  for (const auto& c : cases) {
    c.spoil();
    RecognitionRun fresh;
    root.write("c/temp/dbindex.log", Bytes());
    for (int n = 0; n < 3; ++n) {
      int study = -1;
      EXPECT_EQ(identify_study_in_run(pages[0], fresh, study), c.result) << c.what;
    }
    const Bytes log = root.read("c/temp/dbindex.log");
    EXPECT_EQ(std::string(log.begin(), log.end()), std::string(c.line) + c.line + c.line) << c.what;
  }
}

TEST_F(Recognition, HeaderLinesNotUnderTheStudysLabelsAreNoPageOfIt) {
  // The lines laid out by hand: "Referring: " is not where the study puts it.
  for (const Sample& s : kSamples) {
    std::vector<int> order;
    for (const Sample& other : kSamples) order.push_back(other.study);
    EXPECT_EQ(recognise(page_of(s, true), order), 0) << s.patient_file;
  }
}

// ---- The history update ----

class HistoryUpdate : public Recognition {
 protected:
  // The ABI sample page archived as C:\ARCHIVE\1, and new visit 1's empty header.
  void archive_and_start_visit(const std::string& note) {
    const Bytes page = page_of(kSamples[0], false, note);
    root.write("c/archive/1", page);
    clear_data();
    PageHeader fresh {};
    set_text(fresh.exam_date, "12/17/2026 09:00 AM");
    const auto b = page_header_bytes(fresh);
    root.write("c/data/1.PDF", Bytes(b.begin(), b.end()));
    archived = page;
  }
  PageHeader header_of(const Bytes& b) const {
    PageHeader h {};
    page_header_from_bytes(b, h);
    return h;
  }
  Bytes archived;
};

TEST_F(HistoryUpdate, TheNewVisitGetsThePatientAndTheNotes) {
  archive_and_start_visit("Normal study");
  ASSERT_EQ(update_history(1, "C:\\ARCHIVE\\1", "00000010.sty"), 0);
  const PageHeader old_page = header_of(archived);
  const PageHeader visit = header_of(data("1.PDF"));
  EXPECT_EQ(text_of(visit.name), text_of(old_page.name));
  EXPECT_EQ(text_of(visit.id), text_of(old_page.id));
  EXPECT_EQ(text_of(visit.left_line4), "Referring: DR. MORGAN");
  EXPECT_EQ(text_of(visit.right_line2), "Tech: A. NURSE");
  EXPECT_EQ(text_of(visit.right_line3), "History: CALF PAIN");
  EXPECT_EQ(text_of(visit.right_line1), "Ankle-Brachial Index") << "the study's own fifth field";
  EXPECT_EQ(text_of(visit.exam_date), "12/17/2026 09:00 AM") << "the new visit keeps its date";
  EXPECT_FALSE(page_is_built(visit));
  // Each notes step's file: the new study's name at 0, the note in the result area.
  const struct {
    const char* file;
    const char* note;
  } notes[] = {{"7.1", "Normal study"}, {"8.1", "Left leg disease; follow-up in six months"}};
  for (const auto& n : notes) {
    const Bytes b = data(n.file);
    ASSERT_EQ(b.size(), kTestCaptureSize) << n.file;
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "00000010.sty") << n.file;
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 11879), n.note) << n.file;
    EXPECT_EQ(std::count(b.begin() + 13, b.begin() + 11879, 0), 11879 - 13) << n.file << ": the rest zero";
  }
}

TEST_F(HistoryUpdate, FailuresAreReportedByTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(HistoryUpdate&)> arrange;
    const char* study;
    int result;
  };
  const Case cases[] = {
      {"no such study", [](HistoryUpdate&) {}, "00000099.sty", 4},
      {"no new visit header", [](HistoryUpdate& t) { std::remove(t.root.file("c/data/1.PDF").c_str()); },
       "00000010.sty", 4},
      {"no archived page", [](HistoryUpdate& t) { std::remove(t.root.file("c/archive/1").c_str()); },
       "00000010.sty", 9},
      {"an archived page not built", [](HistoryUpdate& t) {
         Bytes b = t.root.read("c/archive/1");
         b[0] = 0;
         t.root.write("c/archive/1", b);
       }, "00000010.sty", 9},
      {"a header that cannot be written", [](HistoryUpdate&) {
         host::set_write_hook([](const std::string& path, host::WritePoint) {
           return path.find("1.PDF") != std::string::npos ? EIO : 0;
         });
       }, "00000010.sty", 4},
  };
  for (const Case& c : cases) {
    archive_and_start_visit("Normal study");
    const Bytes before = data("1.PDF");
    c.arrange(*this);
    EXPECT_EQ(update_history(1, "C:\\ARCHIVE\\1", c.study), c.result) << c.what;
    host::set_write_hook({});
    if (root.exists("c/data/1.PDF")) {
      EXPECT_EQ(text_of(header_of(data("1.PDF")).name), "") << c.what << ": the header is not half-written";
    }
  }
}

}  // namespace
