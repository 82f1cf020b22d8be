// Which capture a step record uses (load_step_data), seen in the test file the
// build leaves: another step's of the same side and site, the same measurement on
// the patient's other page closest in time to this exam, or the step's own.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/pages/builder/iproc_fixture.h"

namespace iproc_test {
namespace {

// Stands for "no other capture was used". Such a case is judged by comparing the file's bytes
// before and after the build, not by a module value.
constexpr int kOwn = -1;

struct Case {
  const char* what;
  // Record numbers count from 1, and 0 means no reference. {0, 1, 0} lets record 2 use record 1's
  // capture, while {1, 0, 0} points record 1 at itself, which sends the search to the other pages.
  std::array<int, 3> references;     // of records 1..3: RIGHT, RIGHT, LEFT Common Carotid
  PatientText patient;               // patient 1
  std::vector<PatientText> others;
  // The name is step number, dot, patient number: "3.1" is step 3 of patient 1.
  std::string checked;               // the test file looked at afterwards
  int value;                         // its module value: where its data came from
  // Changes files after they are written, for what the patient texts cannot express, such as write
  // times and renamed or removed files.
  std::function<void(IprocTest&)> arrange = nullptr;
  std::size_t size = kTestCaptureSize;
};

// The module values 101 to 103 tell the three steps apart, so a value found in another step's file
// names its source.
PatientText patient1(const std::string& name = "SMITH JOHN", const std::string& id = "4711") {
  return {1, 20, name, id, {{1, 101}, {2, 102}, {3, 103}}};
}

// Makes a page with a capture for step 1 alone. The time is passed twice, to the capture and to
// the page, so 0 leaves both without one.
PatientText other(int number, int study, int value, std::int64_t captured, const std::string& name = "SMITH JOHN",
                  const std::string& id = "4711") {
  return {number, study, name, id, {{1, value, captured}}, captured};
}

class StepData : public IprocTest {
 protected:
  // Study 20 is this exam's; 21 an earlier one with the same records; 22 one
  // whose first record is another site; 23 one whose first record is this
  // study's third; 24 one whose ninth record is this study's third.
  void write_studies(const std::array<int, 3>& references) {
    // references[i] belongs to record i + 1. Records 1 and 2 share side and site, so one can stand
    // in for the other; record 3 differs in side.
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
    // Eight records of another site push the left Common Carotid to place nine, where a reference
    // of 9 finds it and test {9, 209} has its capture.
    for (int i = 0; i < 8; ++i) longer.add(doppler("RIGHT ", "Vertebral"));
    longer.add(doppler(" LEFT ", "Common Carotid")).add(end_record());
    write_study(24, longer);
  }
};

TEST_F(StepData, TheCaptureAStepRecordUses) {
  // In the cases with a rejected page, that page is the closer one: 201 at the exam itself loses
  // to 301, 9000 seconds later, so distance alone cannot explain the result. The ties sit 300
  // seconds either side of the exam, once each way round, and page 3 wins both.
  const std::vector<Case> cases = {
      {"a reference to a step of the same side and site", {0, 1, 0}, patient1(), {}, "2.1", 101},
      {"a reference to another site without another page", {0, 0, 1}, patient1(), {}, "3.1", kOwn},
      {"a reference to another site takes that site from another page",
       {0, 0, 1}, patient1(), {other(2, 23, 201, kExam - 86400)}, "3.1", 201},
      {"a reference to itself takes the other page closest to the exam",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam + 500), other(3, 21, 301, kExam - 200)}, "1.1", 301},
      {"a tie goes to the later page (after)",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam + 300), other(3, 21, 301, kExam - 300)}, "1.1", 301},
      {"a tie goes to the later page (before)",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam - 300), other(3, 21, 301, kExam + 300)}, "1.1", 301},
      {"a reference beyond the study looks at other pages",
       {0, 0, 9}, patient1(), {{2, 24, "SMITH JOHN", "4711", {{9, 209}}}}, "3.1", 209},
      {"a reference beyond the study and no other page",
       {0, 0, 9}, patient1(), {}, "3.1", kOwn},
      {"the same name with another ID is another patient",
       {1, 0, 0}, patient1(), {other(2, 21, 201, kExam, "SMITH JOHN", "9999"), other(3, 21, 301, kExam + 9000)},
       "1.1", 301},
      {"empty names are nobody's",
       {1, 0, 0}, patient1("", ""), {other(2, 21, 201, kExam, "", "")}, "1.1", kOwn},
      {"an empty name with equal IDs is nobody's",
       {1, 0, 0}, patient1("", "4711"), {other(2, 21, 201, kExam, "")}, "1.1", kOwn},
      {"a page whose study has another site at that record is skipped",
       {1, 0, 0}, patient1(), {other(2, 22, 201, kExam), other(3, 21, 301, kExam + 9000)}, "1.1", 301},
      {"a capture without a time is placed by its file's write time",
       {1, 0, 0}, patient1(), {other(2, 21, 201, 0), other(3, 21, 301, 0)}, "1.1", 201,
       [](IprocTest& t) {
         // Both files get the same first time, so only the second one, 50 against 5000 seconds
         // after the exam, can decide for 201.
         t.set_times("c/data/1.2", kExam, kExam + 50);
         t.set_times("c/data/1.3", kExam, kExam + 5000);
       }},
      {"a capture with a time comes before one placed by its write time",
       {1, 0, 0}, patient1(), {other(2, 21, 201, 0), other(3, 21, 301, kExam + 100000)}, "1.1", 301,
       [](IprocTest& t) { t.set_times("c/data/1.2", kExam, kExam); }},
      {"a page named other than by a patient number is nobody's",
       {1, 0, 0}, patient1(), {other(9, 21, 901, kExam)}, "1.1", kOwn,
       [](IprocTest& t) {
         // Page and capture are renamed together. Were "abc" read as number 0, the capture 1.0
         // would be there to find and 901 would show up.
         std::filesystem::rename(t.root.file("c/data/9.PDF"), t.root.file("c/data/abc.pdf"));
         std::filesystem::rename(t.root.file("c/data/1.9"), t.root.file("c/data/1.0"));
       }},
      {"times far apart do not wrap around 32 bits",
       {1, 0, 0}, patient1(), {other(2, 21, 201, -2147483000), other(3, 21, 301, 2147480000)}, "1.1", 301,
       [](IprocTest& t) { std::filesystem::remove(t.root.file("c/data/0.1")); }},
      {"a spectrum comes along",
       {1, 0, 0}, patient1(), {{3, 21, "SMITH JOHN", "4711", {{1, 301, kExam, true}}}}, "1.1", 301, nullptr,
       kTestCaptureSize + sizeof(SpectralBlock)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A page left from the previous case could belong to the same patient and be closer in time,
    // so each case starts by clearing the data.
    clear_data();
    write_studies(c.references);
    write_patient(c.patient);
    for (const PatientText& o : c.others) write_patient(o);
    if (c.arrange) c.arrange(*this);
    // Read after arrange and directly before the build, so that a difference can come only from
    // the build.
    const Bytes before = data(c.checked);
    ASSERT_EQ(iproc("1"), 0);
    const Bytes after = data(c.checked);
    if (c.value == kOwn) {
      EXPECT_TRUE(after == before) << "its own test file stays as it was";
      continue;
    }
    const TestCapture t = capture(c.checked);
    EXPECT_EQ(+t.module_value, c.value);
    EXPECT_EQ(std::string(text_of(t.study_name)), "00000020.sty") << "rewritten under this study's name";
    EXPECT_EQ(after.size(), c.size);
  }
}

// Every test file read is made safe to index before a generator sees it; the
// rewritten copy carries the safe indices.
TEST_F(StepData, IndicesOutsideTheSamplesAreClearedOnTheWay) {
  // Record 2 refers to record 1, so 2.1 is rewritten from the 1.1 damaged below.
  write_studies({0, 1, 0});
  write_patient(patient1());
  Bytes b = data("1.1");
  TestCapture c;
  std::memcpy(&c, b.data(), sizeof c);
  c.window_end = 5000;
  c.mark2 = 4000;
  std::memcpy(b.data(), &c, sizeof c);
  root.write("c/data/1.1", b);
  ASSERT_EQ(iproc("1"), 0);
  const TestCapture copied = capture("2.1");
  // The bad window end leaves a sample count of 0 and the bad mark becomes -1, while the module
  // value 101 shows that the rest still came from step 1.
  EXPECT_TRUE(capture_indices_hold(copied));
  EXPECT_EQ(+copied.sample_count, 0);
  EXPECT_EQ(+copied.mark2, -1);
  EXPECT_EQ(+copied.module_value, 101);
}

}  // namespace
}  // namespace iproc_test
