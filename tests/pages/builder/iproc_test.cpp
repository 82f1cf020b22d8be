// IPROC on q7gen patients: its results, the page it writes, and what it leaves
// of the patient's files when it cannot finish.
#include "pages/builder/iproc.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "pages/formula.h"
#include "kit/dos_services.h"
#include "kit/program_registry.h"
#include "platform/files.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"

namespace iproc_test {
namespace {

// Runs the page builder on small patients laid out in a temporary root and judges it by its exit
// code, by the page read back and by the files around the page. Each test writes a study file and
// a patient's files first, then calls the program by its argument vector or by page name, and
// compares with bytes or times taken before the run. The patient's page file is input and output
// at once, so a copy of it must be taken before the build. Formula variables, the message text,
// the registered program and the write hook live outside the fixture and carry over between runs
// in the process.
class Iproc : public IprocTest {
 protected:
  // Patient 1 of a two-step carotid study, both steps captured.
  void carotid_patient() {
    // The end record's 3150 is an unusual page length on purpose of checking: the first test looks
    // for exactly this number in the page header.
    q7test::StudyBuilder study("Carotid");
    study.add(doppler("RIGHT ", "Common Carotid")).add(doppler(" LEFT ", "Common Carotid")).add(end_record(3150));
    write_study(20, study);
    // Step 2 is captured 60 seconds after step 1 and is the one with a spectrum, so a page that
    // has a spectral raster must have taken it from step 2.
    write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101}, {2, 102, kExam + 60, true}}});
  }

  // A non-void function cannot use ASSERT, so a failed read is recorded as a failure and whatever
  // was parsed is still returned. The caller's later checks then run on that page.
  PageFile built_page(const std::string& name = "1.PDF") {
    PageFile page;
    EXPECT_EQ(read_page_file(data(name), page), kPageRead);
    return page;
  }
};

TEST_F(Iproc, BuildsThePageFromTheHeaderAndKeepsThePatientsTexts) {
  carotid_patient();
  // Both files are copied before the run because the builder writes its page over the header it
  // read. Afterwards the old bytes could not be had from disk.
  const Bytes header = data("1.PDF");
  const Bytes own = data("1.1");
  ASSERT_EQ(iproc("1"), 0);
  const Bytes page = data("1.PDF");
  ASSERT_GT(page.size(), kPageHeaderSize);
  EXPECT_EQ(page[0], 0xFE);
  EXPECT_EQ(page[1], 0x01);
  // Bytes 0 and 1 are left out since the build changes them to 0xFE 0x01. Bytes 2 to 244 hold the
  // texts and must match one for one.
  EXPECT_TRUE(std::equal(header.begin() + 2, header.begin() + 245, page.begin() + 2)) << "the texts stay as read";
  const PageFile p = built_page();
  EXPECT_EQ(std::string(text_of(p.header.name)), "SMITH JOHN");
  EXPECT_EQ(std::string(text_of(p.header.right_line1)), "Vascular Laboratory");
  // The unary plus makes a plain int value of the field, so the macro is handed a temporary and
  // not a reference into the header.
  EXPECT_EQ(+p.header.page_length, 3150) << "the end record's page length word";
  EXPECT_EQ(p.spectral.size(), kSpectralRasterSize) << "step 2's capture carries a spectrum";
  EXPECT_EQ(data("1.1"), own) << "own data is not rewritten";
}

TEST_F(Iproc, AnArgumentThatIsNoPatientNumberTouchesNoFile) {
  carotid_patient();
  const Tree before = tree();
  // Several of these would come out as 1 under a lenient number parser: "01", "1 " and "1e2" all
  // begin like a valid patient number. Patient 1 exists here, so accepting one of them would build
  // its page and show in the tree comparison at the end.
  for (const char* n : {"1000", "abc", "../1", "1e2", "0", "01", "", "-1", "1 ", "C:\\DATA\\1"})
    EXPECT_EQ(iproc(n), 1) << '"' << n << '"';
  std::string path = kIprocPath;
  // The fixture's iproc() passes exactly two arguments, so the wrong counts need argument vectors
  // built by hand. The strings are named variables because the vector holds writable pointers into
  // them.
  char* one[2] = {path.data(), nullptr};
  EXPECT_EQ(run_iproc_program(1, one), 1);
  std::string n = "1", extra = "2";
  char* three[4] = {path.data(), n.data(), extra.data(), nullptr};
  EXPECT_EQ(run_iproc_program(3, three), 1);
  EXPECT_EQ(run_iproc_program(2, nullptr), 1);
  EXPECT_EQ(tree(), before);
}

TEST_F(Iproc, AHeaderThatCannotBeReadWholeIsCodeNine) {
  carotid_patient();
  Bytes header = data("1.PDF");
  std::filesystem::remove(root.file("c/data/1.PDF"));
  EXPECT_EQ(iproc("1"), 9) << "missing";
  // One byte less than the 4869 of a full header is the nearest miss, so a length check that is
  // off by one shows here.
  header.resize(kPageHeaderSize - 1);
  root.write("c/data/1.PDF", header);
  const Tree before = tree();
  EXPECT_EQ(iproc("1"), 9) << "4868 bytes";
  EXPECT_EQ(tree(), before);
  root.mkdir("c/data/2.pdf");
  EXPECT_EQ(iproc("2"), 9) << "a folder";
}

// Each case damages one thing in an otherwise good patient. All of them must end in the same code
// and leave the page file with its bytes from before the run.
TEST_F(Iproc, MissingOrUnreadableStudyDataIsCodeTen) {
  struct Case {
    const char* what;
    // The table's lambdas capture nothing and get the running test as an argument, through which
    // they reach its root and data().
    std::function<void(Iproc&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no test file", [](Iproc& t) {
         // The patient's three test files go together, 0.1 included, so no capture is left from
         // which the study's name could be read.
         for (const char* f : {"0.1", "1.1", "2.1"}) std::filesystem::remove(t.root.file(std::string("c/data/") + f));
       }},
      {"a first test file cut short", [](Iproc& t) {
         Bytes b = t.data("0.1");
         b.resize(kTestCaptureSize - 1);
         t.root.write("c/data/0.1", b);
       }},
      {"a study name that is a path", [](Iproc& t) {
         Bytes b = t.data("0.1");
         // Twelve bytes are the eleven characters of the path and its NUL. They replace the start
         // of the capture, where the study file's name stands.
         std::memcpy(b.data(), "../../x.sty\0", 12);
         t.root.write("c/data/0.1", b);
       }},
      {"no study file", [](Iproc& t) { std::filesystem::remove(t.root.file("c/studies/00000020.sty")); }},
      {"a record size of 299", [](Iproc& t) {
         Bytes b = t.root.read("c/studies/00000020.sty");
         // The record size is a two-byte word at offset 36, low byte first. The high byte stays 1,
         // so 43 here gives 256 + 43 = 299, one less than the right size.
         b[36] = 43;  // 299
         t.root.write("c/studies/00000020.sty", b);
       }},
      {"a format word of 1", [](Iproc& t) {
         Bytes b = t.root.read("c/studies/00000020.sty");
         b[34] = 1;
         t.root.write("c/studies/00000020.sty", b);
       }},
      {"a study shorter than its header", [](Iproc& t) {
         Bytes b = t.root.read("c/studies/00000020.sty");
         b.resize(299);
         t.root.write("c/studies/00000020.sty", b);
       }},
      {"a record cut short", [](Iproc& t) {
         Bytes b = t.root.read("c/studies/00000020.sty");
         // Two whole record lengths and ten bytes more put the end of the file inside a record,
         // unlike the case before, which does not even hold the header.
         b.resize(2 * kStudyRecordSize + 10);
         t.root.write("c/studies/00000020.sty", b);
       }},
  };
  for (const Case& c : cases) {
    // Emptying the data folder does not touch the studies folder. The call after it writes the
    // study file again as well, which undoes what an earlier case did to either.
    clear_data();
    carotid_patient();
    c.spoil(*this);
    // Read after the damage and before the run, so the comparison covers the program's own work
    // only.
    const Bytes page = data("1.PDF");
    EXPECT_EQ(iproc("1"), 10) << c.what;
    EXPECT_EQ(data("1.PDF"), page) << c.what;
  }
}

TEST_F(Iproc, ARecordOfAnUnknownTypeIsCodeElevenAndThePageStaysAsItWas) {
  for (std::uint8_t type : {13, 0, 15, 17, 254}) {
    clear_data();
    q7test::StudyBuilder study;
    StudyRecord odd {};
    odd.bytes[0] = type;
    // The odd record goes in raw through the public vector, since it has no type of its own. It
    // follows a good Doppler and a formulas record, so the build is already under way when it
    // meets the unknown type and must still leave the page alone.
    study.add(doppler("RIGHT ", "Common Carotid")).add(formulas("k=1")).records.push_back(odd);
    study.add(end_record());
    write_study(20, study);
    write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101}}});
    // A write time that differs from the creation time makes a rewrite visible even when the bytes
    // come out the same, which the tree comparison alone would miss.
    set_times("c/data/1.PDF", kExam, kExam + 5);
    const Tree before = tree();
    const auto times = host::file_times(root.file("c/data/1.PDF"));
    EXPECT_EQ(iproc("1"), 11) << int {type};
    EXPECT_EQ(tree(), before) << int {type};
    EXPECT_EQ(host::file_times(root.file("c/data/1.PDF"))->write_s, times->write_s);
  }
}

TEST_F(Iproc, AStudyWithoutStepsGivesAPageWithOnlyTheEndBlock) {
  q7test::StudyBuilder study;
  write_study(20, study);
  write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101}}});
  ASSERT_EQ(iproc("1"), 0);
  const Bytes page = data("1.PDF");
  // With an eight-byte block header the file is 4869 + 8 = 4877 bytes long, the same number the
  // end block gives as its next offset. The text, graphic and block offsets all coincide at 4869
  // because nothing stands between them.
  ASSERT_EQ(page.size(), kPageHeaderSize + sizeof(PageBlockHeader));
  const PageFile p = built_page();
  EXPECT_EQ(+p.header.text_count, 0);
  EXPECT_EQ(+p.header.graphic_count, 0);
  EXPECT_EQ(+p.header.text_offset, 4869);
  EXPECT_EQ(+p.header.graphic_offset, 4869);
  EXPECT_EQ(+p.header.block_offset, 4869);
  PageBlockHeader end;
  // Copied out by memcpy because the block starts at the odd offset 4869, where a pointer to the
  // struct would be misaligned.
  std::memcpy(&end, page.data() + kPageHeaderSize, sizeof end);
  EXPECT_EQ(+end.kind, kBlockEnd);
  EXPECT_EQ(+end.count, 0);
  EXPECT_EQ(+end.next, 4877);
  EXPECT_TRUE(p.spectral.empty());
  EXPECT_TRUE(p.vectors.empty());
}

TEST_F(Iproc, AnEndRecordInTheMiddleEndsTheWalk) {
  q7test::StudyBuilder study;
  StudyRecord unknown {};
  unknown.bytes[0] = 13;
  // Two records after the end record each leave their own trace if read: the unknown type would
  // turn the result into 11, and the formula would set the variable "after".
  study.add(doppler("RIGHT ", "Common Carotid")).add(end_record(2000)).add(formulas("after=1")).records.push_back(
      unknown);
  write_study(20, study);
  write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101}}});
  ASSERT_EQ(iproc("1"), 0) << "the unknown record after the end is never read";
  EXPECT_EQ(+built_page().header.page_length, 2000);
  double v = 0.0;
  EXPECT_FALSE(formula_variable("after", v));
}

TEST_F(Iproc, FormulasRecordsSetVariablesOnFreshOnes) {
  q7test::StudyBuilder study;
  // Worked through in order: bm is 4, ri is 4 * 2 = 8, and SET is 8 + (-1) = 7. The upper-case SET
  // and PA reach the same variables as their lower-case names.
  study.add(formulas("bm=max(3,4)", "ri=bm*2", "SET=ri+PA")).add(end_record());
  write_study(20, study);
  write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101}}});
  // These two are set before the run to stand for leftovers of an earlier page. Had pa kept its
  // 100, the last formula would give 108.
  formula_value("stale=5");
  set_named_variable("pa", 100.0);
  ASSERT_EQ(iproc("1"), 0);
  double v = 0.0;
  EXPECT_FALSE(formula_variable("stale", v)) << "each page starts with fresh variables";
  ASSERT_TRUE(formula_variable("ri", v));
  EXPECT_DOUBLE_EQ(v, 8.0);
  ASSERT_TRUE(formula_variable("set", v));
  EXPECT_DOUBLE_EQ(v, 7.0) << "pa was reset to -1";
}

TEST_F(Iproc, TwoRunsGiveTheSamePageAndKeepTheHeadersTime) {
  carotid_patient();
  // Access and write times differ at the start, so the later check can tell that the page gets the
  // header's write time for both.
  set_times("c/data/1.PDF", kExam + 100, kExam + 200);
  ASSERT_EQ(iproc("1"), 0);
  // Times are fetched before the page's bytes, since reading a file can move its access time.
  const auto times = host::file_times(root.file("c/data/1.PDF"));
  ASSERT_TRUE(times);
  const Bytes first = data("1.PDF");
  EXPECT_EQ(times->write_s, kExam + 200) << "the header's time";
  EXPECT_EQ(times->access_s, kExam + 200);
  ASSERT_EQ(iproc("1"), 0) << "after the page was read";
  EXPECT_EQ(data("1.PDF"), first);
  EXPECT_EQ(host::file_times(root.file("c/data/1.PDF"))->write_s, kExam + 200);
  EXPECT_EQ(root.list("c/data"), (std::vector<std::string> {"0.1", "1.1", "1.PDF", "2.1"}))
      << "no second spelling, no temporary file";
}

TEST_F(Iproc, ABuiltPageIsReadBackAsItsHeaderOnly) {
  carotid_patient();
  const Bytes header = data("1.PDF");
  ASSERT_EQ(iproc("1"), 0);
  const Bytes fresh = data("1.PDF");
  // A page built before, with panels, samples and pressures of another run.
  Bytes old = header;
  old[0] = 0xFE;
  old[1] = 0x01;
  // The pattern fills the header from the panels at 245 up to 4866, and the resize adds a body of
  // 0x55 to 6000 bytes. The texts below 245 stay those of the real header, so the rebuilt page
  // must equal the fresh one.
  for (std::size_t i = 245; i < 4867; ++i) old[i] = static_cast<std::uint8_t>(i * 7);
  old.resize(6000, 0x55);
  root.write("c/data/1.PDF", old);
  ASSERT_EQ(iproc("1"), 0);
  const Bytes page = data("1.PDF");
  EXPECT_EQ(page, fresh) << "nothing of the old page's body is left";
  // Twelve panels lie from 245 to 460, which makes 216 / 12 = 18 bytes each. The loop skips the
  // first, since both steps of this study draw in panel A.
  for (std::size_t i = 245 + sizeof(PagePanel); i < 461; ++i) ASSERT_EQ(page[i], 0) << "byte " << i << ": panels B..L";
  EXPECT_TRUE(std::equal(old.begin() + 2, old.begin() + 245, page.begin() + 2));
}

TEST_F(Iproc, ThePageKeepsTheSpellingItHas) {
  q7test::StudyBuilder study;
  study.add(doppler("RIGHT ", "Common Carotid")).add(end_record());
  write_study(20, study);
  write_patient({5, 20, "SMITH JOHN", "4711", {{1, 101}}});
  // The page is renamed to lower case before the run. A builder that wrote to the name in its
  // usual spelling would leave both 5.PDF and 5.pdf on a case-sensitive file system.
  std::filesystem::rename(root.file("c/data/5.PDF"), root.file("c/data/5.pdf"));
  ASSERT_EQ(iproc("5"), 0);
  EXPECT_EQ(root.list("c/data"), (std::vector<std::string> {"0.5", "1.5", "5.pdf"}));
  EXPECT_EQ(data("5.pdf")[0], 0xFE);
}

TEST_F(Iproc, ARecordWithoutStepDataSeesNoCaptureOfAnEarlierStep) {
  ThermoPageRecord thermo {};
  thermo.type = kTestThermo;
  thermo.mark = 1;
  std::memcpy(thermo.side, "TIMER ", 6);
  thermo.x = 1720;
  thermo.y = 1200;
  set_text(thermo.format, "%s");
  set_text(thermo.colour, "7");
  q7test::StudyBuilder study;
  // Two equal records, but the patient has data for step 1 only. If the capture of step 1 stayed
  // in memory, step 2 would print its 05:00 a second time.
  study.add(thermo).add(thermo).add(formulas("seen=tm+ti+10")).add(end_record());
  write_study(20, study);
  std::vector<q7gen::PatientFile> files;
  std::string error;
  // Written out by hand because describe() gives each step a Doppler trace of 300 samples, while
  // this step needs a result text and no samples.
  ASSERT_TRUE(q7gen::patient_from_text("patient = 1\nstudy = 20\ncreated = 1211184000\nname = \"SMITH JOHN\"\n"
                                       "step = 1\nsamples = 0\nresult = \"05:00\"\ncaptured = 1211184300\n",
                                       files, error))
      << error;
  for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
  ASSERT_EQ(iproc("1"), 0);
  const PageFile p = built_page();
  ASSERT_EQ(p.texts.size(), 1u) << "step 1's text; step 2 has none";
  EXPECT_EQ(page_item_string(p, p.texts[0]), "05:00");
  double v = 0.0;
  EXPECT_FALSE(formula_variable("tm", v)) << "step 2 evaluated \"TM=\" on an empty capture";
  ASSERT_TRUE(formula_variable("ti", v));
  EXPECT_EQ(v, 0.0);
  ASSERT_TRUE(formula_variable("seen", v));
  // The formula reads the unset tm as 0, so the sum is 0 + 0 + 10.
  EXPECT_EQ(v, 10.0);
}

// A file error's cause goes on the message's next line, under the code's own
// text: a full disk or a failing drive at the page's write or at a rewritten
// test file. A code 11 without a failing file call says no more than before.
TEST_F(Iproc, TheMessageOfAFileErrorNamesItsCause) {
  // The page is built by run_iproc() here, which takes the page's name and fills the message text,
  // so the program is registered under its path first and taken out again at the end.
  register_program(kIprocPath, &run_iproc_program);
  q7test::StudyBuilder study;
  study.add(doppler("RIGHT ", "Common Carotid")).add(doppler("RIGHT ", "Common Carotid", 1)).add(end_record());
  write_study(20, study);
  struct Case {
    const char* what;
    const char* failing;  // the path's end the write fails at; null: none
    int error;
    const char* message;
  } cases[] = {
      {"the page", "/1.PDF", ENOSPC, "iproc error:File error.\rNo space left on device."},
      {"a rewritten test file", "/2.1", EIO, "iproc error:File error.\rInput/output error."},
      {"nothing in the way", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    clear_data();
    write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101, kExam, true}, {2, 102}}});
    // A static pointer can be read by the hook's lambda without a capture, and it is moved to the
    // next case on each pass.
    static const Case* current;
    current = &c;
    host::set_write_hook([](const std::string& path, host::WritePoint at) {
      // The slash in the failing name ties the match to the whole file name, so "/2.1" does not
      // also stop a file such as 12.1.
      return at == host::WritePoint::Written && current->failing && path.ends_with(current->failing) ? current->error
                                                                                                    : 0;
    });
    // Cleared before each run so that a message left by the case before cannot satisfy the
    // comparison.
    set_text(message_text, "");
    EXPECT_EQ(run_iproc("1.PDF"), c.failing ? 11 : 0) << c.what;
    EXPECT_STREQ(message_text, c.failing ? c.message : "iproc error:") << c.what;
    host::set_write_hook(nullptr);
  }
  // The code's own text alone when no file call failed.
  StudyRecord odd {};
  odd.bytes[0] = 13;
  q7test::StudyBuilder broken;
  broken.records.push_back(odd);
  write_study(20, broken);
  EXPECT_EQ(run_iproc("1.PDF"), 11);
  EXPECT_STREQ(message_text, "iproc error:File error.");
  register_program(kIprocPath, nullptr);
}

// IPROC outside archiving (View, Print, an export's rebuild) killed before each
// file-changing call: the page and every test file it rewrites are old or new
// and whole, a temporary beside them is all else that may be left, and IPROC
// run again builds the page.
TEST_F(Iproc, KilledAtEachCallEveryFileIsOldOrNewAndTheRerunBuildsThePage) {
  q7test::StudyBuilder study;
  // Step 2 takes step 1's data, step 3 another page's: two test files rewritten.
  study.add(doppler("RIGHT ", "Common Carotid"))
      .add(doppler("RIGHT ", "Common Carotid", 1))
      .add(doppler(" LEFT ", "Vertebral", 3))
      .add(end_record());
  write_study(20, study);
  host::set_flush_to_disk(false);
  const auto reset = [this] {
    clear_data();
    write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101, kExam, true}, {2, 102}, {3, 103}}});
    write_patient({2, 20, "SMITH JOHN", "4711", {{3, 203, kExam - 3600}}});
  };
  reset();
  // Two full runs of the same layout supply the only states allowed later: the tree before a build
  // and the tree after an undisturbed one.
  const q7test::FileTree old = q7test::file_tree(root, {"c/data"});
  ASSERT_EQ(iproc("1"), 0);
  const q7test::FileTree done = q7test::file_tree(root, {"c/data"});
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = [this] { return iproc("1"); };
  h.after_kill = [&](const q7test::ChildRun& run) {
    q7test::expect_old_or_new(q7test::file_tree(root, {"c/data"}), old, done, run.where);
  };
  h.end_state = [&](const q7test::ChildRun& run) {
    q7test::expect_done(q7test::file_tree(root, {"c/data"}), done, "run again after " + run.where);
  };
  // Three replaces (two test files and the page), four calls each.
  EXPECT_EQ(h.run().size(), 12u);
  host::set_flush_to_disk(true);
}

// A write that fails at any point of a build leaves every file as it was or
// whole: the page is never cut, a test file is never half rewritten.
int g_write = 0;
// Counts from 1. The counter is raised before it is compared, so 0 never matches and lets every
// write pass.
int g_fail_at = 0;
int count_or_fail(const std::string&) { return ++g_write == g_fail_at ? EIO : 0; }

// A first run without failures counts the writes and records the finished tree. The same layout is
// then built once per write, with that write failing.
TEST_F(Iproc, AFailingWriteLeavesEveryFileAsItWasOrWhole) {
  q7test::StudyBuilder study;
  // Step 2 takes step 1's data, step 3 another page's: two test files rewritten.
  study.add(doppler("RIGHT ", "Common Carotid"))
      .add(doppler("RIGHT ", "Common Carotid", 1))
      .add(doppler(" LEFT ", "Vertebral", 3))
      .add(end_record());
  write_study(20, study);
  const auto lay_out = [this] {
    clear_data();
    write_patient({1, 20, "SMITH JOHN", "4711", {{1, 101, kExam, true}, {2, 102}, {3, 103}}});
    write_patient({2, 20, "SMITH JOHN", "4711", {{3, 203, kExam - 3600}}});
  };
  lay_out();
  const Tree before = tree();
  g_write = 0;
  g_fail_at = 0;
  host::set_write_hook([](const std::string& path, host::WritePoint at) {
    return at == host::WritePoint::Written ? count_or_fail(path) : 0;
  });
  ASSERT_EQ(iproc("1"), 0);
  const Tree built = tree();
  // Kept apart from the counter, which the loop sets back to 0 for each build.
  const int writes = g_write;
  ASSERT_EQ(writes, 3) << "two test files and the page";
  // Unless the good run changes both test files, finding them old or new after a failure would
  // prove nothing.
  EXPECT_NE(built.at("c/data/2.1"), before.at("c/data/2.1"));
  EXPECT_NE(built.at("c/data/3.1"), before.at("c/data/3.1"));
  for (int k = 1; k <= writes; ++k) {
    lay_out();
    g_write = 0;
    g_fail_at = k;
    EXPECT_EQ(iproc("1"), 11) << "write " << k;
    const Tree after = tree();
    ASSERT_EQ(after.size(), before.size()) << "write " << k << ": no file left over or lost";
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(bytes == before.at(name) || bytes == built.at(name)) << "write " << k << ": " << name;
    // Stricter than the loop above: the page has to be the old one whichever write failed, even if
    // a test file was already replaced.
    EXPECT_EQ(after.at("c/data/1.PDF"), before.at("c/data/1.PDF")) << "write " << k;
  }
  host::set_write_hook(nullptr);
}

}  // namespace
}  // namespace iproc_test
