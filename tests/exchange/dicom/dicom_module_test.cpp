// The DICOM module as the export screen runs it: per-patient calls through the
// dispatcher on temporary patients (IPROC, the hand-off files, the export
// records), the template expansion END uses, and a whole batch ending in the
// sending list with a scripted sender.
#include "exchange/dicom/dicom_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exchange/frame/export_record.h"
#include "kit/folder_guard.h"
#include "kit/program_registry.h"
#include "app/program_table.h"
#include "tests/exchange/dicom/dicom_fixture.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/support/outside_tools.h"
#include "tests/support/script.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using iproc_test::PatientText;

constexpr int kDopplerField = 77;

// Public, so that tables of cases can arrange files through it.
class DicomModule : public dicomtest::DicomEndTest {
 public:
  using DicomEndTest::root;

  void SetUp() override {
    DicomEndTest::SetUp();
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    for (const char* d : {"c/data", "c/studies"}) root.mkdir(d);
    q7test::StudyBuilder study("Carotid");
    DopplerStepRecord right = iproc_test::doppler("RIGHT ", "Common Carotid");
    right.export_field = kDopplerField;
    TextPageRecord selects {};
    selects.type = kRecordText;
    selects.export_field = 243;  // template 3
    study.add(right).add(selects).add(iproc_test::end_record());
    write_study(study);
  }

  void write_study(q7test::StudyBuilder& study) const {
    char name[kStudyNameSize];
    study_file_name(name, "20");
    root.write(std::string("c/studies/") + name, study.bytes());
  }

  void write_patient(const PatientText& p) const {
    std::vector<q7gen::PatientFile> files;
    std::string error;
    ASSERT_TRUE(q7gen::patient_from_text(iproc_test::describe(p), files, error)) << error;
    for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
  }

  void set_right_line1(int patient, const std::string& text) const {
    Bytes pdf = root.read("c/data/" + std::to_string(patient) + ".PDF");
    std::memset(pdf.data() + offsetof(PageHeader, right_line1), 0, sizeof(PageHeader::right_line1));
    std::memcpy(pdf.data() + offsetof(PageHeader, right_line1), text.data(), text.size());
    root.write("c/data/" + std::to_string(patient) + ".PDF", pdf);
  }

  void edit_study(const std::function<void(Bytes&)>& edit) const {
    Bytes s = root.read("c/studies/00000020.sty");
    edit(s);
    root.write("c/studies/00000020.sty", s);
  }

  int run(const std::string& page, std::uint8_t code = 0) {
    return run_export_module(page, {"C:\\PROGRAMS\\DICOM", out, code});
  }

  std::string text(const std::string& relative) const {
    const Bytes b = root.read(relative);
    return {b.begin(), b.end()};
  }

  // The export record file decoded by Python from the record layout alone.
  std::vector<std::string> decoded_records() const {
    return q7test::output_lines({Q7_PYTHON, Q7_DELIMDB_PY, root.file("c/temp/DELIMDB"),
                                 std::to_string(kDicomRecord.size), std::to_string(kDicomRecord.slots)});
  }

  std::string probe_text() const {
    TestCapture c {};
    const Bytes b = root.read("c/data/1.1");
    std::memcpy(&c, b.data(), sizeof c);
    return c.probe == 16 ? "DP5" : "DP8";
  }
};

PatientText patient(int number, const std::string& name = "SMITH JOHN", const std::string& id = "4711") {
  return {number, 20, name, id, {{1, 100}}};
}

// "yyyy-mm-dd hh:mm:ss" of a 4-byte little-endian MS-DOS date and time.
std::string dos_text(const Bytes& b) {
  EXPECT_EQ(b.size(), 4u);
  if (b.size() != 4) return "";
  const std::uint32_t t = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  char s[80];
  std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", (t >> 25) + 1980, t >> 21 & 15, t >> 16 & 31,
                t >> 11 & 31, t >> 5 & 63, (t & 31) * 2);
  return s;
}

// The same of a file's write time, in local time as the instrument keeps it.
std::string local_text(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  char s[80];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
  return s;
}

std::time_t write_time(const std::string& host_path) {
  struct stat st {};
  EXPECT_EQ(::stat(host_path.c_str(), &st), 0) << host_path;
  return st.st_mtime;
}

TEST_F(DicomModule, ThePatientsHandOffFiles) {
  const std::time_t later = std::time(nullptr) + 3 * 86400 + 7;
  const struct {
    const char* what;
    bool exp;            // the patient has an exported data file
    bool newer_test;     // the step's test file is newer than the page
  } cases[] = {
      {"page time, with .exp", true, false},
      {"a newer test raises the time", true, true},
      {"no .exp removes an earlier patient's", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(root.file("c/temp/DELIMDB"));
    std::filesystem::remove_all(root.file("c/data"));
    root.mkdir("c/data");
    write_patient(patient(1));
    if (c.exp) root.write("c/data/1.EXP", "StudyInstanceUID=1.2.840.99\r\nAccessionNumber=A17\r\n");
    // The patient's one test file is dated explicitly: written after the page, it
    // may cross a two-second step on a loaded machine and be newer by chance.
    const std::time_t when = c.newer_test ? later : write_time(root.file("c/data/1.PDF")) - 60;
    const struct timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.file("c/data/1.1").c_str(), ts, 0), 0);
    // An earlier patient 1's files in the shared folder.
    root.write("c/export/dicom/1.txt", "old text");
    root.write("c/export/dicom/1.log", "Sent 9.9.9\r\n");
    root.write("c/export/dicom/1.exp", "StudyInstanceUID=9.9.9\r\n");

    ASSERT_EQ(run("1.PDF"), 0);
    EXPECT_EQ(root.read("c/export/dicom/1.vlx"), root.read("c/data/1.PDF")) << "the page as IPROC left it";
    EXPECT_EQ(root.exists("c/export/dicom/1.exp"), c.exp);
    if (c.exp) {
      EXPECT_EQ(root.read("c/export/dicom/1.exp"), root.read("c/data/1.EXP"));
    }
    EXPECT_FALSE(root.exists("c/export/dicom/1.txt"));
    EXPECT_FALSE(root.exists("c/export/dicom/1.log"));
    const std::time_t expected = c.newer_test ? later : write_time(root.file("c/data/1.PDF"));
    EXPECT_EQ(dos_text(root.read("c/export/dicom/1.tim")), local_text(expected));
    EXPECT_FALSE(root.exists("c/temp/DELIMDBT"));
    EXPECT_FALSE(root.exists("c/temp/DELIMDBC"));
  }
}

// Two pages of one patient and a page of another: one record each, the patient
// fields from the last page, the template the study selects and the results.
TEST_F(DicomModule, TheRecordsCarryTheLastPagesFields) {
  write_patient(patient(1));
  write_patient(patient(2));
  write_patient(patient(3, "DOE JANE", "0815"));
  set_right_line1(1, "First page");
  set_right_line1(2, "Second page");
  for (const char* page : {"1.PDF", "2.PDF", "3.PDF"}) ASSERT_EQ(run(page), 0) << page;
  const std::vector<std::string> lines = decoded_records();
  const auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "record 0 key=SMITH JOHN select=---3------");
  EXPECT_TRUE(has("  202: 4711"));
  EXPECT_TRUE(has("  203: 05/19/2008"));
  EXPECT_TRUE(has("  206: Second page")) << "DICOM rewrites the patient fields from every page";
  EXPECT_FALSE(has("  206: First page"));
  EXPECT_TRUE(has("record 1 key=DOE JANE select=---3------"));
  EXPECT_TRUE(has("  202: 0815"));
  int probes = 0;
  for (const std::string& l : lines)
    if (l.rfind("  " + std::to_string(kDopplerField) + ": ", 0) == 0) {
      ++probes;
      EXPECT_NE(l.find("|" + probe_text()), std::string::npos) << l;
    }
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("record", 0) == 0; }),
            2);
}

// IPROC's stand-in: the page stays as written, so that the export's own walk
// meets what the page builder would refuse first.
int page_kept(int, char**) { return 0; }

TEST_F(DicomModule, FailuresLeaveNoPageToSend) {
  const struct {
    const char* what;
    std::function<void(DicomModule&)> arrange;
    int result;
    bool builder = true;  // the real IPROC, else the stand-in
  } cases[] = {
      {"IPROC refuses a notes step in mode 2", [](DicomModule& t) {
         t.edit_study([](Bytes& s) {
           LineEditStepRecord note {};
           note.type = kTestLineEdit;
           note.flags = 2;
           std::memcpy(s.data() + 600, &note, sizeof note);
         });
       }, 1},
      {"the walk refuses a notes step in mode 2", [](DicomModule& t) {
         t.edit_study([](Bytes& s) {
           LineEditStepRecord note {};
           note.type = kTestLineEdit;
           note.flags = 2;
           std::memcpy(s.data() + 600, &note, sizeof note);
         });
       }, 11, false},
      {"a step of type 0", [](DicomModule& t) { t.edit_study([](Bytes& s) { s[600] = 0; }); }, 11, false},
      {"a study shorter than its step count", [](DicomModule& t) {
         t.edit_study([](Bytes& s) { s.resize(2 * 300 + 100); });
       }, 10},
      {"no .tim can be written", [](DicomModule& t) { t.root.mkdir("c/export/dicom/1.tim/x"); }, 10},
      {"the page cannot be copied", [](DicomModule& t) {
         t.root.mkdir("c/export/dicom/1.vlx/x");
         t.root.write("c/export/dicom/1.tim", "old!");
       }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root.file("c/export/dicom"));
    root.mkdir("c/export/dicom");
    std::filesystem::remove_all(root.file("c/data"));
    root.mkdir("c/data");
    SetUp();
    write_patient(patient(1));
    root.write("c/data/1.EXP", "AccessionNumber=A17\r\n");
    root.write("c/temp/DELIMDB", Bytes(kDicomRecord.size, 0x41));
    c.arrange(*this);
    if (!c.builder) register_program(kIprocPath, page_kept);
    EXPECT_EQ(run("1.PDF"), c.result);
    install_builtin_programs();
    EXPECT_FALSE(std::filesystem::is_regular_file(root.file("c/export/dicom/1.vlx")));
    EXPECT_FALSE(root.exists("c/export/dicom/1.exp"));
    EXPECT_FALSE(std::filesystem::is_regular_file(root.file("c/export/dicom/1.tim")));
    EXPECT_EQ(root.read("c/temp/DELIMDB"), Bytes(kDicomRecord.size, 0x41)) << "the batch's records stay";
  }
}

TEST_F(DicomModule, ArgumentsAndMissingPages) {
  const struct {
    const char* patient;
    int result;
  } cases[] = {{"999", 1}, {"5abc", 1}, {"../1", 1}, {"998", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patient);
    std::string args[4] = {"C:\\PROGRAMS\\DICOM", c.patient, out, "0"};
    char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    EXPECT_EQ(dicom_export(4, argv), c.result);
    EXPECT_TRUE(root.list("c/export/dicom").empty());
  }
}

// The expansion END runs for each page, on pages and records set up directly.
TEST_F(DicomModule, TemplateExpansionOfAPage) {
  root.write("c/programs/DICOM0.CFG", std::string("Name ~G201 ID ~202 Study ~210 Lab ~206\r\n"));
  root.write("c/programs/DICOM3.CFG", std::string("Probe ~P77\r\n"));
  write_patient(patient(1));
  write_patient(patient(2, "DOE JANE", "0815"));
  ASSERT_EQ(run("1.PDF"), 0);
  ASSERT_EQ(run("2.PDF"), 0);
  const Bytes db = root.read("c/temp/DELIMDB");
  const std::string probe = probe_text();
  const std::string one = "Name SMITH JOHN ID 4711 Study Carotid Lab Vascular Laboratory\r\nProbe " + probe + "\r\n";

  const struct {
    const char* what;
    std::function<void(DicomModule&)> arrange;
    const char* page;
    int result;
    std::string txt;  // "-" for none written
  } cases[] = {
      {"the patient's record", [](DicomModule&) {}, "1.vlx", 0, one},
      {"an earlier batch's text is replaced", [](DicomModule& t) { t.root.write("c/export/dicom/1.txt", "old"); },
       "1.vlx", 0, one},
      {"the same name with another ID has no record", [](DicomModule& t) {
         Bytes p = t.root.read("c/export/dicom/1.vlx");
         std::memcpy(p.data() + offsetof(PageHeader, id), "9999", 4);
         t.root.write("c/export/dicom/1.vlx", p);
       }, "1.vlx", 0, ""},
      {"no page", [](DicomModule&) {}, "5.vlx", 9, "-"},
      {"a short page", [](DicomModule& t) { t.root.write("c/export/dicom/5.vlx", Bytes(4868, 0)); }, "5.vlx", 9, "-"},
      {"no test of the page's number", [](DicomModule& t) {
         t.root.write("c/export/dicom/5.vlx", t.root.read("c/export/dicom/1.vlx"));
       }, "5.vlx", 10, "-"},
      {"no record file", [](DicomModule& t) { std::filesystem::remove(t.root.file("c/temp/DELIMDB")); }, "1.vlx", 10,
       "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run("1.PDF"), 0);  // a fresh page and hand-off files
    root.write("c/temp/DELIMDB", db);
    std::filesystem::remove(root.file("c/export/dicom/5.vlx"));
    std::filesystem::remove(root.file("c/export/dicom/5.txt"));
    c.arrange(*this);
    std::string title;
    EXPECT_EQ(expand_dicom_templates(out, c.page, title), c.result);
    const std::string txt = std::string("c/export/dicom/") + std::string(c.page).substr(0, 1) + ".txt";
    if (c.txt == "-") {
      if (c.page[0] == '5') {
        EXPECT_FALSE(root.exists(txt));
      }
    } else {
      EXPECT_EQ(text(txt), c.txt);
      EXPECT_EQ(title, "Carotid");
    }
  }
}

// A whole batch: two patients, END through the dispatcher, every page sent with
// its text beside it, EXIT.
TEST_F(DicomModule, ABatchSendsEveryPageWithItsText) {
  root.write("c/programs/DICOM0.CFG", std::string("~G201/~202/~210\r\n"));
  sender("cp \"$1.txt\" \"$1.sent\"; echo \"Sent 1.2.$1\" > \"$1.log\"");
  write_patient(patient(1));
  write_patient(patient(2, "DOE JANE", "0815"));
  ASSERT_EQ(run("1.PDF"), 0);
  ASSERT_EQ(run("2.PDF"), 0);
  q7test::InputScript script;
  script.wait_table(dicom_list_buttons).click(104);
  EXPECT_EQ(run("END.END"), 0);
  EXPECT_SCRIPT_DONE(script);
  ASSERT_EQ(dicom_list.count, 2);
  EXPECT_EQ(status(0), "Sent 1.2.1");
  EXPECT_EQ(status(1), "Sent 1.2.2");
  EXPECT_EQ(std::string(dicom_list.entries[1].row, 37), std::string("DOE JANE") + std::string(21, ' ') + '\xB3' +
                                                            "Carotid");
  EXPECT_EQ(text("c/export/dicom/1.sent"), "SMITH JOHN/4711/Carotid\r\n");
  EXPECT_EQ(text("c/export/dicom/2.sent"), "DOE JANE/0815/Carotid\r\n");
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_FALSE(root.exists("c/temp/DELIMDB"));
}

// A batch killed before each file-changing call, from IPROC's page of its
// patient to END's EXIT (one patient: each kill runs the sender again): every hand-off file (page, patient data, time, text)
// is old or new and whole, or gone where an earlier patient's was removed, and
// the batch run again leaves what a whole batch leaves and sends every page
// with its whole text.
TEST_F(DicomModule, ABatchKilledAtEachCallLeavesWholeHandOffFiles) {
  root.write("c/programs/DICOM0.CFG", std::string("~G201/~202/~210\r\n"));
  sender("cp \"$1.txt\" \"$1.sent\"; echo \"Sent 1.2.$1\" > \"$1.log\"");
  write_patient(patient(1));
  host::set_flush_to_disk(false);
  const auto hand_offs = [this] {
    q7test::FileTree tree;
    for (const auto& [name, bytes] : q7test::file_tree(root, {"c/export/dicom", "c/data"}))
      for (const char* ext : {".vlx", ".exp", ".tim", ".txt", ".PDF", ".1"})
        if (name.ends_with(ext) || host::is_temporary_name(std::filesystem::path(name).filename().string()))
          tree[name] = bytes;
    return tree;
  };
  const Bytes data1 = root.read("c/data/1.PDF");
  const auto reset = [&] {
    std::filesystem::remove_all(root.file("c/export/dicom"));
    std::filesystem::remove_all(root.file("c/temp"));
    root.mkdir("c/temp");
    root.write("c/data/1.PDF", data1);
    // The page's time goes to the sender: the same in every run.
    std::filesystem::last_write_time(root.file("c/data/1.PDF"), std::filesystem::file_time_type {});
    // An earlier batch's hand-off of patient 1, sent already.
    root.write("c/export/dicom/1.vlx", std::string("an earlier page"));
    root.write("c/export/dicom/1.txt", std::string("an earlier text"));
  };
  const auto operation = [this] {
    empty_temp_folder();
    const int r = run("1.PDF");
    q7test::InputScript script;
    script.wait_table(dicom_list_buttons).click(104);
    return r | run("END.END");
  };
  reset();
  const q7test::FileTree old = hand_offs();
  ASSERT_EQ(operation(), 0);
  const q7test::FileTree done = hand_offs();
  ASSERT_EQ(text("c/export/dicom/1.sent"), "SMITH JOHN/4711/Carotid\r\n");
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = operation;
  // An earlier patient's text goes before this patient's is written at END.
  h.after_kill = [&](const q7test::ChildRun& run) {
    q7test::expect_old_or_new(hand_offs(), old, done, run.where, true);
  };
  h.end_state = [&](const q7test::ChildRun& run) {
    q7test::expect_done(hand_offs(), done, "run again after " + run.where);
    EXPECT_EQ(text("c/export/dicom/1.sent"), "SMITH JOHN/4711/Carotid\r\n") << run.where;
  };
  EXPECT_GE(h.run().size(), 10u);
  host::set_flush_to_disk(true);
}

}  // namespace
