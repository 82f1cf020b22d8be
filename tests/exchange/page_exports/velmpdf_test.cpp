// VELMPDF: the job list, the pages rendered to PostScript and turned into one
// PDF by the system's libgs (read back with poppler and qpdf), the batch's file
// name and number, and each conversion failure with its code, stand-in
// libraries standing for a broken Ghostscript.
#include "exchange/page_exports/velmpdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/crash_points.h"
#include "platform/settings.h"
#include "kit/folder_guard.h"
#include "tests/exchange/page_exports/page_export_fixture.h"
#include "tests/pages/raster/raster_fixture.h"
#include "tests/support/crash_harness.h"
#include "tests/support/outside_tools.h"

namespace {

using pagetest::PageExportTest;

using q7test::pdfinfo_field;
using q7test::run_tool;

std::string fake_library(const std::string& variant) {
  return std::string(FAKE_GS_DIR) + "/libfake_gs_" + variant + ".so";
}

struct VelmpdfTest : PageExportTest {
  void SetUp() override {
    PageExportTest::SetUp();
    std::filesystem::copy(Q7_GS_FONTS, root.file("c/programs/gs"), std::filesystem::copy_options::recursive);
    root.mkdir("d/velmpdf");
    for (const char* v : {"FAKE_GS_NEW", "FAKE_GS_INIT", "FAKE_GS_EXIT", "FAKE_GS_MARK"}) ::unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : {"FAKE_GS_NEW", "FAKE_GS_INIT", "FAKE_GS_EXIT", "FAKE_GS_MARK"}) ::unsetenv(v);
    host::set_setting("ghostscript", "library", "");
    PageExportTest::TearDown();
  }

  // A built page whose header names the patient, with one line of text.
  void add_built_page(int n, const std::string& name, const std::string& text, const std::string& id = "") const {
    PageFile p;
    std::snprintf(p.header.name, sizeof p.header.name, "%s", name.c_str());
    std::snprintf(p.header.id, sizeof p.header.id, "%s", id.c_str());
    std::snprintf(p.header.exam_date, sizeof p.header.exam_date, "05/19/2008 09:00 AM");
    add_page_text(p, 300, 800, 0x1C, text);
    root.write("c/data/" + std::to_string(n) + ".PDF", rastertest::image_of(p));
  }
  // One patient through the module, as the export screen hands it over.
  int export_patient(int n, const std::string& name) {
    set_exinfo(name, "Carotid Doppler", "05/19/2008 09:00 AM");
    return call(velmpdf_export, kVelmpdfPath, std::to_string(n), "D:\\VELMPDF\\", 0);
  }
  int end_batch() { return call(velmpdf_export, kVelmpdfPath, "END", "D:\\VELMPDF\\", 0); }
};

// The pages' text of a PDF, read back by poppler.
std::string pdf_text(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(run_tool({"pdftotext", pdf, "-"}, out), 0) << out;
  return out;
}

TEST_F(VelmpdfTest, OnePatientsPagesGiveOnePdfNamedAfterTheLastInListOrder) {
  add_built_page(1, "Smith, John", "First page text", "4711");
  add_built_page(2, "Smith, John", "Second page text", "4711");
  ASSERT_EQ(export_patient(1, "Smith, John"), 0);
  ASSERT_EQ(export_patient(2, "Smith, John "), 0);
  ASSERT_EQ(end_batch(), 0);
  EXPECT_EQ(root.list("d/velmpdf"), (std::vector<std::string> {"SMITH,.JOHN0.pdf"}));
  const std::string pdf = root.file("d/velmpdf/SMITH,.JOHN0.pdf");
  std::string out;
  ASSERT_EQ(run_tool({"pdfinfo", "-f", "1", "-l", "2", pdf}, out), 0) << out;
  EXPECT_EQ(pdfinfo_field(out, "Pages"), "2") << out;
  // The letter sheet the PostScript is drawn for, on both pages.
  EXPECT_TRUE(pdfinfo_field(out, "Page    1 size").starts_with("612 x 792 pts")) << out;
  EXPECT_TRUE(pdfinfo_field(out, "Page    2 size").starts_with("612 x 792 pts")) << out;
  EXPECT_EQ(run_tool({"qpdf", "--check", pdf}, out), 0) << out;
  out = pdf_text(pdf);
  const std::size_t first = out.find("First page text"), second = out.find("Second page text");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  // The next batch of the same name takes the next number.
  ASSERT_EQ(export_patient(2, "Smith, John "), 0);
  ASSERT_EQ(end_batch(), 0);
  EXPECT_TRUE(root.exists("d/velmpdf/SMITH,.JOHN1.pdf"));
}

// A PDF is filed under the name it carries: a batch of several patients gives
// each patient a PDF of their own, named and numbered as a batch of theirs alone.
TEST_F(VelmpdfTest, EachPatientOfABatchGetsAPdfOfTheirOwn) {
  add_built_page(1, "Doe, Jane", "Doe first page", "1001");
  add_built_page(2, "Smith, John", "Smith page", "2002");
  add_built_page(3, "Doe, Jane", "Doe second page", "1001");
  add_built_page(4, "Smith, John", "Other Smith page", "3003");  // another man of that name
  ASSERT_EQ(export_patient(1, "Doe, Jane"), 0);
  ASSERT_EQ(export_patient(2, "Smith, John"), 0);
  ASSERT_EQ(export_patient(3, "Doe, Jane"), 0);
  ASSERT_EQ(export_patient(4, "Smith, John"), 0);
  ASSERT_EQ(end_batch(), 0);
  EXPECT_EQ(root.list("d/velmpdf"),
            (std::vector<std::string> {"DOE,.JANE0.pdf", "SMITH,.JOHN0.pdf", "SMITH,.JOHN1.pdf"}));
  struct Expected {
    const char* file;
    const char* pages;
    std::vector<std::string> texts;  // in this order
    std::vector<std::string> absent;
  } expected[] = {
      {"DOE,.JANE0.pdf", "2", {"Doe first page", "Doe second page"}, {"Smith", "2002", "3003"}},
      {"SMITH,.JOHN0.pdf", "1", {"Smith page"}, {"Doe", "Other Smith", "3003"}},
      {"SMITH,.JOHN1.pdf", "1", {"Other Smith page"}, {"Doe", "2002"}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    const std::string pdf = root.file(std::string("d/velmpdf/") + e.file);
    std::string out;
    ASSERT_EQ(run_tool({"pdfinfo", pdf}, out), 0) << out;
    EXPECT_EQ(pdfinfo_field(out, "Pages"), e.pages) << out;
    EXPECT_EQ(run_tool({"qpdf", "--check", pdf}, out), 0) << out;
    const std::string text = pdf_text(pdf);
    std::size_t at = 0;
    for (const std::string& t : e.texts) {
      const std::size_t found = text.find(t, at);
      EXPECT_NE(found, std::string::npos) << t << " in " << text;
      if (found != std::string::npos) at = found + t.size();
    }
    for (const std::string& t : e.absent) EXPECT_EQ(text.find(t), std::string::npos) << t << " in " << text;
  }
}

TEST_F(VelmpdfTest, NinetyFourPagesAreRenderedThenRefusedBeforeGhostscriptLoads) {
  host::set_setting("ghostscript", "library", fake_library("complete"));
  ::setenv("FAKE_GS_MARK", root.file("gs-loaded").c_str(), 1);
  add_built_page(1, "Smith, John", "A page");
  std::string list;
  for (int i = 0; i < 94; ++i) list += pdf_job_record({"C:\\DATA\\1.PDF", "Smith, John", "Carotid", "05/19/2008"});
  root.write("c/temp/velmPDF.fil", list);
  EXPECT_EQ(end_batch(), kPdfTooManyPages);
  for (int n : {1, 93, 94}) {
    char name[32];
    std::snprintf(name, sizeof name, "c/temp/my%02d.ps", n);
    EXPECT_TRUE(root.exists(name)) << name;
  }
  EXPECT_FALSE(root.exists("c/temp/my95.ps"));
  EXPECT_FALSE(root.exists("gs-loaded"));
  EXPECT_TRUE(root.list("d/velmpdf").empty());
  // The stand-in does load when it is reached.
  EXPECT_EQ(run_ghostscript(1), 0);
  EXPECT_TRUE(root.exists("gs-loaded"));
  for (int n = 1; n <= 94; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "c/temp/my%02d.ps", n);
    std::filesystem::remove(root.file(name));
  }
}

TEST_F(VelmpdfTest, ABrokenGhostscriptGivesItsCode) {
  struct Case {
    std::string library;
    const char* variable;
    const char* value;
    int result;
  } cases[] = {
      {root.file("no-such-libgs.so"), nullptr, nullptr, kGsNoLibrary},
      {fake_library("OMIT_NEW"), nullptr, nullptr, kGsNoNewInstance},
      {fake_library("OMIT_DELETE"), nullptr, nullptr, kGsNoDeleteInstance},
      {fake_library("OMIT_EXIT"), nullptr, nullptr, kGsNoExit},
      {fake_library("OMIT_INIT"), nullptr, nullptr, kGsNoInitWithArgs},
      {fake_library("complete"), "FAKE_GS_NEW", "-1", kGsNewInstanceFailed},
      {fake_library("complete"), "FAKE_GS_INIT", "-100", kGsInitFailed},
      {fake_library("complete"), "FAKE_GS_EXIT", "1", kGsExitFailed},
      {fake_library("complete"), nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library + (c.variable ? std::string(" ") + c.variable : ""));
    host::set_setting("ghostscript", "library", c.library);
    if (c.variable) ::setenv(c.variable, c.value, 1);
    EXPECT_EQ(run_ghostscript(1), c.result);
    if (c.variable) ::unsetenv(c.variable);
  }
  // An earlier failure is the one reported.
  host::set_setting("ghostscript", "library", fake_library("complete"));
  ::setenv("FAKE_GS_INIT", "-100", 1);
  ::setenv("FAKE_GS_EXIT", "1", 1);
  EXPECT_EQ(run_ghostscript(1), kGsInitFailed);
  EXPECT_EQ(run_ghostscript(0), kPdfNoPages);
  EXPECT_EQ(run_ghostscript(94), kPdfTooManyPages);
}

TEST_F(VelmpdfTest, PageFailuresGiveTheirCodes) {
  add_built_page(1, "Smith, John", "A page");
  root.write("c/data/2.PDF", std::vector<std::uint8_t>(kPageFileMinimum - 1, 0));
  struct Case {
    const char* page;
    int n;
    int result;
  } cases[] = {
      {"C:\\DATA\\1.PDF", 1, 0},   {"C:\\DATA\\1.PDF", 99, 0},  {"C:\\DATA\\1.PDF", 0, kPageNumberOutOfRange},
      {"C:\\DATA\\1.PDF", 100, kPageNumberOutOfRange},         {"C:\\DATA\\3.PDF", 1, kPageNotOpened},
      {"C:\\DATA\\2.PDF", 1, kPageTooShort},
  };
  for (const Case& c : cases) EXPECT_EQ(page_to_postscript(c.page, c.n, 1), c.result) << c.page << " " << c.n;
  EXPECT_TRUE(root.exists("c/temp/my99.ps"));
  // A page the renderer refuses (no built-page mark).
  root.write("c/data/4.PDF", std::vector<std::uint8_t>(kPageFileMinimum + 10, 0x55));
  EXPECT_EQ(page_to_postscript("C:\\DATA\\4.PDF", 2, 1), kPageNotRendered);
}

// A batch killed before each file-changing call, from the job list to the
// PDF's copy onto the USB drive: the drive holds the earlier PDF and, at most,
// this batch's PDF whole (checked by qpdf); the batch run again writes it and
// takes away what the killed run left beside it.
TEST_F(VelmpdfTest, ABatchKilledAtEachCallLeavesNoPartOfAPdf) {
  add_built_page(1, "Smith, John", "A page");
  host::set_flush_to_disk(false);
  const auto reset = [&] {
    std::filesystem::remove_all(root.file("d/velmpdf"));
    std::filesystem::remove_all(root.file("c/temp"));
    root.mkdir("c/temp");
    root.write("d/velmpdf/EARLIER0.pdf", "an earlier batch");
  };
  const auto operation = [this] {
    empty_temp_folder();
    const int r = export_patient(1, "Smith, John");
    return r | end_batch();
  };
  const auto whole = [&](const std::string& when, bool made) {
    int pdfs = 0;
    for (const std::string& name : root.list("d/velmpdf")) {
      if (name == "EARLIER0.pdf") continue;
      if (host::is_temporary_name(name)) {
        EXPECT_FALSE(made) << when << ": " << name << " is left over";
        continue;
      }
      ++pdfs;
      std::string out;
      EXPECT_EQ(run_tool({"qpdf", "--check", root.file("d/velmpdf/" + name)}, out), 0) << when << ": " << name;
    }
    EXPECT_EQ(root.read("d/velmpdf/EARLIER0.pdf").size(), 16u) << when;
    if (made) {
      EXPECT_GE(pdfs, 1) << when;
    }
  };
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = operation;
  h.after_kill = [&](const q7test::ChildRun& run) { whole(run.where, false); };
  h.end_state = [&](const q7test::ChildRun& run) { whole("run again after " + run.where, true); };
  EXPECT_GE(h.run().size(), 4u);
  host::set_flush_to_disk(true);
}

TEST_F(VelmpdfTest, ListAndCopyFailures) {
  // No job list at the end.
  EXPECT_EQ(end_batch(), kExportNoList);
  // A job list that cannot be added to.
  add_built_page(1, "Smith, John", "A page");
  root.mkdir("c/temp/velmPDF.fil");
  EXPECT_EQ(export_patient(1, "Smith, John"), kExportNoAppend);
  std::filesystem::remove(root.file("c/temp/velmPDF.fil"));
  // A full USB drive at any step of the copy: 10 and no part of the PDF.
  ASSERT_EQ(export_patient(1, "Smith, John"), 0);
  int copy_points = 0;
  for (int point = 1;; ++point) {
    SCOPED_TRACE(point);
    // The copy is the batch's last file change: arm the points from its start.
    host::arm_crash_points({});
    ASSERT_EQ(page_to_postscript("C:\\DATA\\1.PDF", 1, 1), 0);
    ASSERT_EQ(run_ghostscript(1), 0);
    host::arm_crash_points({point, ENOSPC});
    const int rc = copy_file_whole("C:\\TEMP\\velmPDF.PDF", "D:\\VELMPDF\\SMITH,.JOHN0.pdf");
    host::arm_crash_points({});
    if (rc == 0) break;
    ++copy_points;
    EXPECT_TRUE(root.list("d/velmpdf").empty());
  }
  EXPECT_EQ(copy_points, 4);
  std::filesystem::remove(root.file("d/velmpdf/SMITH,.JOHN0.pdf"));
  // Through the module: the failed copy gives 10.
  host::arm_crash_points({1, ENOSPC});
  // Points before the copy: the PostScript and the PDF are written by the renderer
  // and libgs, not through the counted calls, so the first counted one is the copy.
  EXPECT_EQ(end_batch(), kExportNoNumber);
  host::arm_crash_points({});
  EXPECT_TRUE(root.list("d/velmpdf").empty());
  // A batch whose name is taken up to 999.
  root.write("d/velmpdf/SMITH,.JOHN999.pdf", "x");
  EXPECT_EQ(end_batch(), kExportNoNumber);
  EXPECT_EQ(root.list("d/velmpdf"), (std::vector<std::string> {"SMITH,.JOHN999.pdf"}));
}

TEST(PdfBatchName, UpperCaseAndOnlyLettersAndFourMarks) {
  struct Case {
    const char* name;
    const char* batch;
  } cases[] = {{"Smith, John ", "SMITH,.JOHN"},
               {"O'Neil-Brown, Mary Ann   ", "O'NEIL-BROWN,.MARY.ANN"},
               {"a/b\\c:*?\"<>|1", "A.B.C........"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(pdf_batch_name(c.name), c.batch) << c.name;
}

TEST(PdfBatchNumber, DigitsBeforeTheLastDot) {
  struct Case {
    std::vector<std::string> files;
    int next;
  } cases[] = {
      {{}, 0},
      {{"SMITH,.JOHN0.pdf"}, 1},
      {{"SMITH,.JOHN0.pdf", "SMITH,.JOHN7.pdf", "smith,.john3.PDF"}, 8},
      {{"SMITH,.JOHN.pdf"}, 1},
      {{"SMITH,.JOHNNY12.pdf"}, 13},
      {{"SMITH,.JOHN998.pdf"}, 999},
      {{"SMITH,.JOHN999.pdf"}, -1},
      {{"OTHER5.pdf"}, 0},
  };
  for (const Case& c : cases) {
    q7test::TempRoot root;
    root.mkdir("d/velmpdf");
    for (const std::string& f : c.files) root.write("d/velmpdf/" + f, "x");
    EXPECT_EQ(next_batch_number("D:\\VELMPDF\\", "SMITH,.JOHN"), c.next) << c.files.size();
  }
}

TEST(PdfJobList, OnlyWholeRecordsAndStringsCutAtAHundred) {
  const PdfJob a {"C:\\DATA\\1.PDF", "Smith, John", "Carotid", "05/19/2008"};
  const PdfJob b {"C:\\DATA\\2.PDF", std::string(150, 'N'), "", ""};
  std::string bytes = pdf_job_record(a) + pdf_job_record(b) + std::string("C:\\DATA\\3.PDF\0Doe\0", 18);
  const auto jobs = read_pdf_job_list(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], a);
  EXPECT_EQ(jobs[1].name, std::string(100, 'N'));
  EXPECT_EQ(jobs[1].type, "");
  EXPECT_TRUE(read_pdf_job_list({}).empty());
}

}  // namespace
