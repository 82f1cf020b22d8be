// The pair walk and the pair step, case by case: what the operator does on a
// pair's screens, the code the program returns, the step it leaves in the step
// word, and which of the pair's test files are on disk afterwards and how.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kit/message_box.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;

// A step's test file afterwards: missing, or written with these flags.
struct FileAfter {
  // Step number counted from 1. The test builds odd steps as RIGHT and even ones as LEFT, and the
  // probe check relies on that.
  int step;
  std::optional<int> flags;  // nullopt: no file
  bool samples = false;      // a capture with samples
};

// One row of the table. The test writes the study, runs `before`, lets `play` queue the operator's
// actions, runs the program and then compares code, step word, files and message boxes. A step
// left out of `files` is not checked at all.
struct PairCase {
  const char* name;
  int steps;          // DUALPPG records in the study, pairs of one site each
  // Handed to run_ppg in this order. They are step numbers and not pair numbers, so 4, 1, 4, 3
  // means four steps from step 1, opened on the second pair.
  int first, count, current;
  std::function<void(DualTest&)> before;  // files that exist when the step opens
  std::function<void(InputScript&)> play;
  int code;
  // Expected step word after the run: 999 means the program never wrote it, otherwise it is a step
  // number, which may lie outside the range (5 after the last pair of 1 to 4, -1 before the
  // first).
  int step_word;
  std::vector<FileAfter> files;
  const char* message = nullptr;  // the one message box shown
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name. Without it
// a failing case would be shown as the raw bytes of the struct.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

namespace ev = dual_event;

// Waits for the live screen and then lets the simulator run a little longer, so that a side held
// afterwards has samples; the rows with `samples` set expect a count above zero.
void live(InputScript& s) { s.wait_table(dualppg_live_buttons).wait_ms(200); }

const PairCase kCases[] = {
    {"AnOddCountIsRefused", 3, 1, 3, 1, nullptr, [](InputScript& s) { s.answer_message(kIdOk); }, kNavFailed, 999,
     {{1, std::nullopt}, {2, std::nullopt}},
     "Study step 1 cannot be run:\ritsRIGHT"},
    {"NextOnTheLastPairReturns2WithFirstPlusCount", 4, 1, 4, 3, nullptr,
     [](InputScript& s) {
       // The run opens on steps 3 and 4. The first Next leads from the live screen to the review
       // and only the second leaves the pair, giving step word 1 + 4 = 5. Step 1 is listed to show
       // that the other pair gets no file.
       live(s);
       s.click(kNavNext).wait_table(dual_review_buttons).click(kNavNext);
     },
     kNavPastLast, 5, {{3, 0, true}, {4, 0, true}, {1, std::nullopt}}},
    {"TheRunnersLeftStepIsAlignedToItsPair", 4, 1, 4, 4, nullptr,
     [](InputScript& s) {
       // Opened on step 4, a LEFT step, the run must still work on steps 3 and 4, so the word it
       // leaves is 3.
       live(s);
       s.click(kNavExit);
     },
     kNavExit, 3, {{3, std::nullopt}, {4, std::nullopt}}},
    {"RightPaneDeleteNextWritesBothAsNoResult", 2, 1, 2, 1, nullptr,
     [](InputScript& s) {
       // Only the RIGHT side is touched and then deleted. LEFT was never held, yet leaving forward
       // writes a file for it too, flagged as having no result. The step word is 1 + 2 = 3.
       live(s);
       s.click(109).click(110).click(kNavPastLast);
     },
     kNavPastLast, 3, {{1, kCaptureNoResult}, {2, kCaptureNoResult}}},
    {"BothKeptThenExitWritesBoth", 2, 1, 2, 1, nullptr,
     [](InputScript& s) {
       // Each side is touched and then kept, RIGHT by 109 and 112, LEFT by 113 and 116. With both
       // sides held, Exit saves the samples and leaves the step word on the pair.
       live(s);
       s.click(109).click(112).wait_ms(100).click(113).click(116).click(kNavExit);
     },
     kNavExit, 1, {{1, 0, true}, {2, 0, true}}},
    {"ExitWithNoSideHeldDeletesBothAlsoAFileThatExisted", 2, 1, 2, 1,
     [](DualTest& t) { t.write_capture(1, DualTest::ramp_capture(kProbePpgRight, 500)); },
     [](InputScript& s) {
       // One file of the pair is not enough to open the review: the script still waits for the
       // live screen here. Leaving with no side held then removes that earlier file as well.
       live(s);
       s.click(kNavExit);
     },
     kNavExit, 1, {{1, std::nullopt}, {2, std::nullopt}}},
    {"BackFromTheFirstPairWithTheLeftSideHeld", 4, 1, 4, 1, nullptr,
     [](InputScript& s) {
       // One held side is enough for both files to be written: LEFT with its samples, RIGHT as no
       // result. The step word goes back one pair, 1 - 2 = -1.
       live(s);
       s.click(113).click(kNavBack);
     },
     kNavBack, -1, {{1, kCaptureNoResult}, {2, 0, true}}},  // the step before the first pair
    {"BothValidFilesAreReviewedAndWrittenBackOnNext", 2, 1, 2, 1,
     [](DualTest& t) {
       // With both files present the script waits for the review table straight away and never
       // sees the live screen.
       t.write_capture(1, DualTest::ramp_capture(kProbePpgRight, 700));
       t.write_capture(2, DualTest::ramp_capture(kProbePpgLeft, 800));
     },
     [](InputScript& s) { s.wait_table(dual_review_buttons).click(kNavNext); }, kNavPastLast, 3,
     {{1, 0, true}, {2, 0, true}}},
    {"AReviewedNoResultSideStaysOne", 2, 1, 2, 1,
     [](DualTest& t) {
       // A file flagged as no result counts as present, so the pair opens in review, and Exit must
       // write the flag back instead of turning the side into an empty capture.
       t.write_capture(1, DualTest::ramp_capture(kProbePpgRight, 700));
       TestCapture left = DualTest::ramp_capture(kProbePpgLeft, 0);
       left.flags = kCaptureNoResult;
       t.write_capture(2, left);
     },
     [](InputScript& s) { s.wait_table(dual_review_buttons).click(kNavExit); }, kNavExit, 1,
     {{1, 0, true}, {2, kCaptureNoResult}}},
};

class PairCases : public DualTest, public testing::WithParamInterface<PairCase> {};

// Runs once for each row of kCases. The order matters: the study and any earlier files must be on
// disk, and the step word preset, before run_ppg opens the step.
TEST_P(PairCases, FilesCodeAndStepWord) {
  const PairCase& c = GetParam();
  q7test::StudyBuilder b;
  const char* sites[] = {"Great Toe", "Index Finger"};
  // Index 0 and 1 give RIGHT and LEFT of Great Toe, 2 and 3 those of Index Finger. With three
  // steps the last RIGHT has no partner, which is what the refused row needs.
  for (int i = 0; i < c.steps; ++i)
    b.add(q7test::ppg_step(i % 2 ? " LEFT " : "RIGHT ", sites[(i / 2) % 2]));
  write_study(b);
  if (c.before) c.before(*this);
  // A preset that no successful row expects, so a refused run can be told from one that wrote a
  // step.
  poke_comm_word(0, 0x4F0, 999);
  std::vector<std::string> boxes;
  // Collects the text of each message box from the debug lines; 14 is the length of the prefix
  // "message_box - ".
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line.substr(14));
  });
  start_sim();
  {
    InputScript s;
    c.play(s);
    EXPECT_EQ(run_ppg(c.first, c.count, c.current), c.code);
    EXPECT_SCRIPT_DONE(s);
  }
  // The sink holds a reference to `boxes`, so it is removed before that vector goes out of scope.
  // It also comes before the ASSERT checks, which may return early.
  host::set_debug_sink(nullptr);
  EXPECT_EQ(step_word(), c.step_word);
  for (const FileAfter& f : c.files) {
    SCOPED_TRACE("step " + std::to_string(f.step));
    ASSERT_EQ(has_file(f.step), f.flags.has_value());
    if (!f.flags) continue;
    const TestCapture saved_capture = saved(f.step);
    // The unary plus passes a promoted copy instead of a reference to the member, and makes a
    // narrow integer print as a number.
    EXPECT_EQ(+saved_capture.flags, *f.flags);
    EXPECT_STREQ(saved_capture.study_name, "00000030.sty");
    EXPECT_EQ(+saved_capture.probe, f.step % 2 ? kProbePpgRight : kProbePpgLeft);
    if (f.samples) {
      EXPECT_GT(+saved_capture.sample_count, 0);
    } else if (*f.flags & kCaptureNoResult) {
      // A no-result file must be empty but still well formed, so its indices are checked as well.
      EXPECT_EQ(+saved_capture.sample_count, 0);
      EXPECT_TRUE(capture_indices_hold(saved_capture));
    }
  }
  if (c.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], ": Study step 1 cannot be run:\rits RIGHT and LEFT steps are not in pairs.");
  } else {
    // The streamed boxes[0] is evaluated only when the expectation fails, and then there is at
    // least one box.
    EXPECT_TRUE(boxes.empty()) << boxes[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PairCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// With both sides held nothing is active: the Side key goes, and the setting keys
// (still reachable by their keys) send the module nothing.
TEST_F(DualTest, WithBothSidesHeldSideIsHiddenAndGainAndBaselineSendNothing) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  write_study(b);
  start_scripted();
  // Declared before the script because the queued lambdas refer to it while run_ppg is playing
  // them.
  std::size_t before = 0;
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .click(109)
      .click(113)
      .then([&] {
        EXPECT_EQ(dualppg_live_buttons[kDualLiveSide].state, kButtonOff);
        EXPECT_EQ(dualppg.active, 0);
        // With no active side both directions count as blocked, so all four setting keys are off.
        for (DualLiveRow r : {kDualLiveGainUp, kDualLiveGainDown, kDualLiveBaselineUp, kDualLiveBaselineDown})
          EXPECT_EQ(dualppg_live_buttons[r].state, kButtonOff) << r;
        // Taken after both sides are held, so whatever the module was sent up to here does not
        // count against the keys below.
        before = scripted.received.size();
      })
      .click(ev::kGainUp)
      .click(ev::kGainDown)
      .click(ev::kBaselineUp)
      .click(ev::kBaselineDown)
      .click(ev::kSide)
      .then([&] {
        // Five keys later the module has received nothing more, and Side has not made a side
        // active again.
        EXPECT_EQ(scripted.received.size(), before);
        EXPECT_EQ(dualppg.active, 0);
        EXPECT_EQ(+capture_record.gain, 5);
        EXPECT_EQ(+capture_record_left.baseline, 128);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
