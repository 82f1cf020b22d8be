// Which test an export step uses (find_previous_test), seen in the module value
// of the test it loaded: another step's of the same side and site, the same
// measurement on the patient's other page closest in time to this exam, or the
// step's own. The export never rewrites a test file.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>

#include "exchange/frame/step_loader.h"
#include "tests/pages/builder/iproc_fixture.h"

namespace iproc_test {
namespace {

// One situation for the loader: what each record refers to, which other pages exist, and which
// test must win. Module values identify the file: 102 is step 2 of patient 1, 201 and 301 are step
// 1 of patients 2 and 3. The test builds the files from a case, runs its arrange step and then
// compares the loaded value.
struct Case {
  const char* what;
  std::array<int, 3> references;  // of records 1..3: RIGHT, RIGHT, LEFT Common Carotid
  PatientText patient;
  std::vector<PatientText> others;
  int step;                       // the step loaded
  int value;                      // the module value of what it loaded; 0: nothing loaded
  // Runs after all files are written, so it can change their times or contents.
  std::function<void(IprocTest&)> arrange = nullptr;
};

// The page being exported, on study 20, with a test for each of its three steps.
PatientText patient1(const std::string& name = "SMITH JOHN", const std::string& id = "4711") {
  return {1, 20, name, id, {{1, 101}, {2, 102}, {3, 103}}};
}

// Another page with a test for step 1 only. The capture time is given to both the test and the
// page; 0 leaves them without one, so that the file's write time has to decide.
PatientText other(int number, int study, int value, std::int64_t captured, const std::string& name = "SMITH JOHN",
                  const std::string& id = "4711") {
  return {number, study, name, id, {{1, value, captured}}, captured};
}

// The studies differ in what stands at a given record number, because a reference is looked up by
// that number on the other page and must name the step's own side and site there. In study 23
// record 1 is the left Common Carotid, in 22 it is another site, and in 24 the left Common Carotid
// comes only at record 9.
class ExportStepLoader : public IprocTest {
 protected:
  void write_studies(const std::array<int, 3>& references) {
    q7test::StudyBuilder current("Carotid");
    current.add(doppler("RIGHT ", "Common Carotid", references[0]))
        .add(doppler("RIGHT ", "Common Carotid", references[1]))
        .add(doppler(" LEFT ", "Common Carotid", references[2]))
        .add(end_record());
    write_study(20, current);
    q7test::StudyBuilder earlier("Carotid");
    earlier.add(doppler("RIGHT ", "Common Carotid")).add(doppler(" LEFT ", "Common Carotid")).add(end_record());
    write_study(21, earlier);
    q7test::StudyBuilder vertebral("Vertebral");
    vertebral.add(doppler("RIGHT ", "Vertebral")).add(end_record());
    write_study(22, vertebral);
    q7test::StudyBuilder left("Left");
    left.add(doppler(" LEFT ", "Common Carotid")).add(end_record());
    write_study(23, left);
    q7test::StudyBuilder longer("Longer");
    for (int i = 0; i < 8; ++i) longer.add(doppler("RIGHT ", "Vertebral"));
    longer.add(doppler(" LEFT ", "Common Carotid")).add(end_record());
    write_study(24, longer);
  }

  // Loads the patient and runs the loader for a step as the walk does.
  int load(ExportWork& work, int step, bool dated = false) {
    // Follows the walk's order: the patient must be loaded before a step record can be taken, and
    // the reference is read from that record. The checks are EXPECT because ASSERT can't be used
    // in a function that returns a value. begin_export_work leaves newest_dos_time as it was,
    // which the dated test relies on.
    ExportCall call;
    call.patient = 1;
    call.patient_text = "1";
    begin_export_work(work, call, kDelimexRecord);
    EXPECT_EQ(load_export_patient(work), 0);
    EXPECT_TRUE(take_export_record(work, step));
    // Reading the byte through the Doppler layout holds because the studies here have only Doppler
    // steps.
    const int reference = work.record.bytes[offsetof(DopplerStepRecord, switch_off)];
    return dated ? find_previous_test_dated(work, step, reference, work.step_count)
                 : find_previous_test(work, step, reference, work.step_count);
  }
};

// Distance in time counts in both directions: 200 before the exam beats 500 after it. A page with
// another ID loses even when it is closer. When no other page fits, the step's own test is used,
// but a matching reference to a test that is too short loads nothing and does not fall back to it.
TEST_F(ExportStepLoader, TheTestAStepUses) {
  const std::vector<Case> cases = {
      {"no reference: its own", {0, 0, 0}, patient1(), {}, 2, 102},
      {"a reference to a step of the same side and site", {0, 1, 0}, patient1(), {}, 2, 101},
      {"a reference to another site without another page", {0, 0, 1}, patient1(), {}, 3, 103},
      {"a reference to another site takes that site from another page",
       {0, 0, 1}, patient1(), {other(2, 23, 201, kExam - 86400)}, 3, 201},
      {"a reference to itself takes the other page closest to the exam",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam + 500), other(3, 21, 301, kExam - 200)}, 1, 301},
      {"a tie goes to the later page",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam - 300), other(3, 21, 301, kExam + 300)}, 1, 301},
      {"a reference beyond the study looks at other pages",
       {0, 0, 9}, patient1(), {{2, 24, "SMITH JOHN", "4711", {{9, 209}}}}, 3, 209},
      {"the same name with another ID is another patient",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam, "SMITH JOHN", "9999"), other(3, 21, 301, kExam + 9000)},
       1, 301},
      {"empty names are nobody's", {1, 0, 0}, patient1("", ""), {other(2, 21, 201, kExam, "", "")}, 1, 101},
      {"a page whose study has another site at that record is skipped",
       {1, 0, 0}, patient1(), {other(2, 22, 201, kExam), other(3, 21, 301, kExam + 9000)}, 1, 301},
      {"a test without a time is placed by its file's write time",
       {1, 0, 0}, patient1(), {other(2, 21, 201, 0), other(3, 21, 301, 0)}, 1, 201,
       [](IprocTest& t) {
         t.set_times("c/data/1.2", kExam, kExam + 50);
         t.set_times("c/data/1.3", kExam, kExam + 5000);
       }},
      {"a test with a time comes before one placed by its write time",
       {1, 0, 0}, patient1(), {other(2, 21, 201, 0), other(3, 21, 301, kExam + 100000)}, 1, 301,
       [](IprocTest& t) { t.set_times("c/data/1.2", kExam, kExam); }},
      {"a same-site reference whose test is short loads nothing",
       {0, 1, 0}, patient1(), {}, 2, 0,
       [](IprocTest& t) { t.root.write("c/data/1.1", Bytes(100, 0)); }},
      {"a test naming a study outside the studies folder is skipped",
       {1, 0, 0}, patient1(), {{2, 21, "SMITH JOHN", "4711", {{1, 201, kExam, false, "../x.sty"}}}}, 1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pages of the previous case would otherwise still be candidates.
    clear_data();
    write_studies(c.references);
    write_patient(c.patient);
    for (const PatientText& o : c.others) write_patient(o);
    if (c.arrange) c.arrange(*this);
    // Taken after the arrange step, so only writes by the loader itself can make a difference.
    const Tree before = tree();
    ExportWork work;
    EXPECT_EQ(load(work, c.step), c.value != 0 ? 1 : 0);
    EXPECT_EQ(+work.test.module_value, c.value);
    EXPECT_TRUE(tree() == before) << "no file is written";
  }
}

// A window end of 5000 and a mark of 4000 point past the samples. The test is still loaded, but
// with the window end at 0 and the mark at -1, so later code can't index by them.
TEST_F(ExportStepLoader, IndicesOutsideTheSamplesAreClearedOnTheWay) {
  write_studies({0, 0, 0});
  write_patient(patient1());
  Bytes b = data("2.1");
  TestCapture c;
  // Only the capture at the front of the file is replaced; any bytes behind it stay as written.
  std::memcpy(&c, b.data(), sizeof c);
  c.window_end = 5000;
  c.mark1 = 4000;
  std::memcpy(b.data(), &c, sizeof c);
  root.write("c/data/2.1", b);
  ExportWork work;
  ASSERT_EQ(load(work, 2), 1);
  EXPECT_EQ(+work.test.sample_count, 0);
  EXPECT_EQ(+work.test.window_end, 0);
  EXPECT_EQ(+work.test.mark1, -1);
}

// The time kept is the later of the one already held and the write time of the step's own file. A
// start of 5 is replaced, while 0xFFFFFFF0 lies above the file's packed time and stays.
TEST_F(ExportStepLoader, TheDatedLoaderKeepsTheNewestOwnTestTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  write_studies({0, 0, 0});
  write_patient(patient1());
  set_times("c/data/2.1", kExam, 1211184002);  // 2008-05-19 08:00:02
  ExportWork work;
  work.newest_dos_time = 5;
  ASSERT_EQ(load(work, 2, true), 1);
  EXPECT_EQ(work.newest_dos_time, dos_packed_time(1211184002));
  work.newest_dos_time = 0xFFFFFFF0u;
  ASSERT_EQ(load(work, 2, true), 1);
  EXPECT_EQ(work.newest_dos_time, 0xFFFFFFF0u) << "an older time keeps the newer one";
}

// The packed form holds years since 1980 from bit 25, month from 21, day from 16, hour from 11,
// minute from 5 and half seconds below, so 2008 is 28 and 2 seconds are 1. The time zone is set to
// UTC because the packing uses local time. Times before 1980 become its first day, and times after
// 2107 become the last even second of that year, 58 / 2 = 29.
TEST(DosPackedTime, PacksLocalTimeAndClampsToItsYears) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct {
    std::time_t t;
    std::uint32_t packed;
  } cases[] = {
      {315532800, (0u << 25) | (1u << 21) | (1u << 16)},                                       // 1980-01-01 00:00:00
      {1211184002, (28u << 25) | (5u << 21) | (19u << 16) | (8u << 11) | (0u << 5) | 1u},     // 2008-05-19 08:00:02
      {1211184003, (28u << 25) | (5u << 21) | (19u << 16) | (8u << 11) | (0u << 5) | 1u},     // odd seconds halve down
      {300000000, 0x00210000u},                                                               // 1979
      {4354819200, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},  // 2108-01-01
  };
  for (const auto& c : cases) EXPECT_EQ(dos_packed_time(c.t), c.packed) << c.t;
}

}  // namespace
}  // namespace iproc_test
