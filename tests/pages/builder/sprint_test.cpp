// SPRINT on q7gen patients: the one-step page's placement of a step and of both
// halves of a pair, the records it walks, its codes, and that a failing run
// leaves every file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pages/builder/sprint.h"
#include "tests/pages/builder/iproc_fixture.h"

namespace iproc_test {
namespace {

// Works for any record type with these three panel fields. The record is taken by value, so the
// caller's copy stays as it was and calls can be nested.
template <class R>
R placed(R r, char letter, int x, int y) {
  r.panel_letter = static_cast<std::uint8_t>(letter);
  r.panel_x = static_cast<std::int16_t>(x);
  r.panel_y = static_cast<std::int16_t>(y);
  return r;
}

// `side` must point to at least as many bytes as the field holds, since the copy takes the field's
// full size and no terminator is looked for; hence the padded "RIGHT " and " LEFT ". The default y
// is far from every expected one, which shows that the page does not take it over.
DualPvrStepRecord pvr(const char* side, char letter, int x, int y = 2000) {
  DualPvrStepRecord r {};
  r.type = kTestDualPvr;
  r.mark = 1;
  std::memcpy(r.side, side, sizeof r.side);
  set_text(r.site, "Calf");
  return placed(r, letter, x, y);
}

// The entry's y is fixed at 2500, while the cases expect 300 or 600, so a y copied from the record
// would be noticed.
DualPresStepRecord pres(const char* side, char letter, int x) {
  DualPresStepRecord r {};
  r.type = kTestDualPres;
  r.mark = 1;
  std::memcpy(r.side, side, sizeof r.side);
  set_text(r.site, "Ankle");
  r.entry_letter = static_cast<std::uint8_t>(letter);
  r.entry_x = static_cast<std::int16_t>(x);
  r.entry_y = 2500;
  return r;
}

// Placed after a step to show whether the run looks at the following record.
StudyRecord unknown_record() {
  StudyRecord r {};
  r.bytes[0] = 99;
  r.bytes[1] = 1;
  return r;
}

// Where a panel or pressure entry must stand on the finished page.
struct Placed {
  char letter;
  int x, y;
};

// The last three members have defaults, so a case that expects a failure can stop at its code.
struct SprintCase {
  const char* name;
  std::function<void(q7test::StudyBuilder&)> study;
  std::vector<int> files;     // steps with a test file
  std::vector<std::string> args;  // after the program's path; N and k
  int code;
  std::vector<Placed> panels = {};
  std::vector<Placed> entries = {};
  std::string study_name = {};  // the own test file's study name, when not the study's
};

// gtest calls this to print a parameter; without it, a failure would show the struct's raw bytes.
void PrintTo(const SprintCase& c, std::ostream* out) { *out << c.name; }

// The record's x is kept and y is set by the half: the first panel goes to 205, and the second to
// 785 when both share one x, or to 205 when the x values differ. A pair step also needs the record
// after it, so D passes with an end record behind it and gives code 10 without one. A lone Doppler
// step passes even with an unknown record next.
const SprintCase kCases[] = {
    {"PairAtOneXStacksTheLeftHalfBelow",
     [](q7test::StudyBuilder& b) { b.add(pvr("RIGHT ", 'A', 100)).add(pvr(" LEFT ", 'B', 100)).add(end_record()); },
     {1, 2}, {"1", "1"}, 0, {{'A', 100, 205}, {'B', 100, 785}}},
    {"PairAtTwoXsSitsSideBySide",
     [](q7test::StudyBuilder& b) { b.add(pvr("RIGHT ", 'A', 100)).add(pvr(" LEFT ", 'B', 1300)).add(end_record()); },
     {1, 2}, {"1", "1"}, 0, {{'A', 100, 205}, {'B', 1300, 205}}},
    {"ADopplerStepAloneDoesNotReadTheNextRecord",
     [](q7test::StudyBuilder& b) { b.add(placed(doppler("RIGHT ", "CCA"), 'C', 700, 1500)).add(unknown_record()); },
     {1}, {"1", "1"}, 0, {{'C', 700, 205}}},
    {"TheLastPairStepEndsOnTheEndRecord",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(pvr("RIGHT ", 'D', 400)).add(end_record()); },
     {2}, {"1", "2"}, 0, {{'D', 400, 205}}},
    {"TheLastPairStepWithoutAnEndRecordIsCode10",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(pvr("RIGHT ", 'D', 400)); },
     {2}, {"1", "2"}, 10},
    {"PressureEntriesOfAPairGoTo300And600",
     [](q7test::StudyBuilder& b) { b.add(pres("RIGHT ", 'E', 900)).add(pres(" LEFT ", 'F', 900)).add(end_record()); },
     {1, 2}, {"1", "1"}, 0, {}, {{'E', 900, 300}, {'F', 900, 600}}},
    {"AMissingOwnTestFileIsCode10",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(doppler(" LEFT ", "CCA")).add(end_record()); },
     {2}, {"1", "1"}, 10},
    {"AStudyNameThatIsNoStudyFileIsCode10",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(end_record()); },
     {1}, {"1", "1"}, 10, {}, {}, "../x.sty"},
    {"TwoArgumentsAreCode1",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(end_record()); },
     {1}, {"1"}, 1},
    {"APatientNumberAbove999IsCode1",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(end_record()); },
     {1}, {"1000", "1"}, 1},
    {"AStepThatIsNoNumberIsCode1",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(end_record()); },
     {1}, {"1", "1x"}, 1},
    {"AStepBeyondTheStudyIsCode10",
     [](q7test::StudyBuilder& b) { b.add(doppler("RIGHT ", "CCA")).add(end_record()); },
     {1}, {"1", "9"}, 10},
};

class Sprint : public IprocTest, public testing::WithParamInterface<SprintCase> {
 protected:
  int sprint(const std::vector<std::string>& args) {
    std::vector<std::string> texts = {kSprintPath};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once all the texts are in place, because growing the vector afterwards
    // could move the strings and leave the pointers dangling.
    for (std::string& t : texts) argv.push_back(t.data());
    // The closing null follows the convention for argv and is not counted in the number passed on.
    argv.push_back(nullptr);
    return run_sprint_program(static_cast<int>(texts.size()), argv.data());
  }
};

TEST_P(Sprint, BuildsTheStepsPageOrLeavesEveryFile) {
  const SprintCase& c = GetParam();
  q7test::StudyBuilder study("One step");
  c.study(study);
  write_study(20, study);
  PatientText p {1};
  // Only the listed steps get a test file, which is how a case leaves out the step's own.
  for (int step : c.files) p.steps.push_back({step, 100 + step, kExam, false, c.study_name});
  write_patient(p);
  // Taken after the setup and before the run, so any difference later is the run's doing.
  const Tree before = tree();
  ASSERT_EQ(sprint(c.args), c.code);
  if (c.code != 0) {
    EXPECT_TRUE(tree() == before) << "a failing run changes no file";
    return;
  }
  PageFile page;
  ASSERT_EQ(read_page_file(data("1.PDF"), page), kPageRead);
  // All panels are visited, not just the expected ones, so a panel placed by mistake is found too.
  for (int k = 0; k < kPagePanels; ++k) {
    const PagePanel& panel = page.header.panels[k];
    const auto want = std::find_if(c.panels.begin(), c.panels.end(), [k](const Placed& w) { return w.letter - 'A' == k; });
    if (want == c.panels.end()) {
      // An unused panel is recognised by both coordinates being 0.
      EXPECT_TRUE(panel.x == 0 && panel.y == 0) << "panel " << char('A' + k) << " is not on the page";
      continue;
    }
    EXPECT_EQ(+panel.x, want->x) << want->letter;
    EXPECT_EQ(+panel.y, want->y) << want->letter;
  }
  // Unlike the panels, only the entries a case lists are checked.
  for (const Placed& e : c.entries) {
    const PagePressureEntry& entry = page.header.pressures[e.letter - 'A'];
    EXPECT_EQ(+entry.x, e.x) << e.letter;
    EXPECT_EQ(+entry.y, e.y) << e.letter;
  }
  // Only the page changed: the step's own test files stay as they were.
  Tree after = tree();
  // The page is taken out of both trees, since it may be new or may have been there before; what
  // remains must match exactly.
  after.erase("c/data/1.PDF");
  Tree kept = before;
  kept.erase("c/data/1.PDF");
  EXPECT_TRUE(after == kept);
}

// gtest builds test names from these, so each case name must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Sprint, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SprintCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace iproc_test
