// What the dual programs do with bad input the operator cannot see coming: a test
// file that cannot be read after its size was checked, a file whose settings
// would become other command bytes, a cuff target that does not fit its value
// byte, and a data folder that cannot be written.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

#include "kit/message_box.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;

bool ends_with(const std::string& path, const char* tail) { return path.ends_with(tail); }

// Pair 2's RIGHT file has the right length, but reading it fails: the LEFT file is
// never opened and the live screen goes on with the captures as they are. Pair 1
// left its captures with a window end no ring index can be, as a capture read
// part-way could hold: the ring must be written inside its samples.
TEST_F(DualTest, ARightFileThatCannotBeReadStartsTheLiveScreenOnTheCapturesAsTheyAre) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  q7test::add_pair(b, q7test::ppg_step, "Index Finger");
  write_study(b);
  write_capture(3, ramp_capture(kProbePpgRight, 400));
  write_capture(4, ramp_capture(kProbePpgLeft, 400));
  std::set<std::string> opened;
  host::set_read_hook([&opened](const std::string& path, host::ReadPoint point) {
    if (point == host::ReadPoint::Opened) opened.insert(path.substr(path.rfind('/') + 1));
    return ends_with(path, "/3.1") && point == host::ReadPoint::Sized ? EIO : 0;
  });
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .wait_ms(300)
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .then([] {
        // What a part-read capture could hold.
        capture_record.window_end = 30000;
        capture_record.window_start = 29000;
        capture_record.sample_count = 2960;
        capture_record.gain = 7;
      })
      .click(kNavNext)
      .wait_table(dualppg_live_buttons)
      .then([&] {
        EXPECT_EQ(opened.count("3.1"), 1u);
        EXPECT_EQ(opened.count("4.1"), 0u) << "the LEFT file waits until the RIGHT one is whole";
        EXPECT_EQ(+capture_record.gain, 7) << "the capture as it was";
        EXPECT_TRUE(capture_indices_hold(capture_record));
      })
      .wait_ms(500)
      .then([] { EXPECT_GT(+capture_record.sample_count, 10); })
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  host::set_read_hook(nullptr);
  const TestCapture rewritten = saved(3);
  EXPECT_TRUE(capture_indices_hold(rewritten));
  EXPECT_GT(+rewritten.sample_count, 10);
  EXPECT_EQ(+rewritten.gain, 7);
  // The set-up of pair 2 sent the kept gain.
  const std::vector<int> bytes = module_bytes();
  EXPECT_NE(std::find(bytes.begin(), bytes.end(), 38), bytes.end());
}

// Settings read back from a file become command bytes and table indices: a file
// outside the program's ranges is no capture to review.
struct BadFile {
  const char* what;
  std::function<void(TestCapture&)> tweak;
  int bad_command;  // what the value would have sent (-1: none to look for)
};

void PrintTo(const BadFile& c, std::ostream* out) { *out << c.what; }

const BadFile kBadFiles[] = {
    {"Gain40", [](TestCapture& c) { c.gain = 40; }, 71},
    {"GainNegative", [](TestCapture& c) { c.gain = -3; }, 28},
    {"Baseline300", [](TestCapture& c) { c.baseline = 300; }, -1},
    {"SweepRate7", [](TestCapture& c) { c.sweep_rate = 7; }, 68},
    {"ProbeOfAnotherProgram", [](TestCapture& c) { c.probe = 15; }, -1},
};

class BadFiles : public DualTest, public testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, AreNoCaptureAndAreReplacedByTheNextOne) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  write_study(b);
  TestCapture bad = ramp_capture(kProbePpgRight, 300);
  GetParam().tweak(bad);
  write_capture(1, bad);
  write_capture(2, ramp_capture(kProbePpgLeft, 300));
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons).wait_ms(200).click(kNavNext).wait_table(dual_review_buttons).click(kNavNext);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.gain, 5);
  EXPECT_EQ(+c.baseline, 128);
  EXPECT_EQ(+c.sweep_rate, 4);
  EXPECT_EQ(+c.probe, kProbePpgRight);
  EXPECT_TRUE(capture_settings_in_range(c, std::span<const std::int16_t>(&c.probe, 1)));
  if (GetParam().bad_command >= 0) {
    const std::vector<int> bytes = module_bytes();
    EXPECT_EQ(std::find(bytes.begin(), bytes.end(), GetParam().bad_command), bytes.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFiles, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& i) { return std::string(i.param.what); });

// A target or limit that does not fit its value byte is refused, and the operator
// is told which step and why; the study's other files stay as they were.
struct BadTarget {
  const char* what;
  std::function<void(DualPvrStepRecord&)> tweak;
  const char* said;
};

void PrintTo(const BadTarget& c, std::ostream* out) { *out << c.what; }

const BadTarget kBadTargets[] = {
    {"Target300", [](DualPvrStepRecord& r) { r.target = 300; }, "its cuff target 300 is out of range."},
    {"AltTargetNegative", [](DualPvrStepRecord& r) {
       r.cuff_mode = kCuffAltTarget;
       r.alt_target = -5;
     }, "its cuff target -5 is out of range."},
    {"Limit256", [](DualPvrStepRecord& r) { r.pressure_limit = 256; }, "its pressure limit 256 is out of range."},
};

class BadTargets : public DualTest, public testing::WithParamInterface<BadTarget> {};

TEST_P(BadTargets, AreRefusedWithTheirStepAndReason) {
  q7test::StudyBuilder b;
  auto right = q7test::pvr_step("RIGHT ", "Thigh");
  GetParam().tweak(right);
  b.add(right).add(q7test::pvr_step(" LEFT ", "Thigh"));
  write_study(b);
  const TestCapture other = ramp_capture(kProbePvrRight, 50);
  write_capture(5, other);
  std::vector<std::string> boxes;
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line.substr(14));
  });
  start_sim();
  InputScript s;
  s.answer_message(kIdOk);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavFailed);
  EXPECT_SCRIPT_DONE(s);
  host::set_debug_sink(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(": Study step 1 cannot be run:\r") + GetParam().said);
  const std::vector<int> bytes = module_bytes();
  EXPECT_EQ(std::find(bytes.begin(), bytes.end(), module_cmd::kTargetRight), bytes.end());
  EXPECT_FALSE(has_file(1));
  EXPECT_EQ(+saved(5).sample_count, 50);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadTargets, testing::ValuesIn(kBadTargets),
                         [](const testing::TestParamInfo<BadTarget>& i) { return std::string(i.param.what); });

// A pair that cannot be written is told to the operator as a single step's is; a
// RIGHT file that failed leaves the LEFT one unwritten.
TEST_F(DualTest, AReadOnlyDataFolderIsToldOnceAndTheLeftFileIsNotTried) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  write_study(b);
  std::vector<std::string> tried;
  host::set_write_hook([&tried](const std::string& path, host::WritePoint point) {
    if (point == host::WritePoint::Opened) tried.push_back(path.substr(path.rfind('/') + 1));
    return EROFS;
  });
  std::vector<std::string> boxes;
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line.substr(14));
  });
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .wait_ms(200)
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavNext)
      .answer_message(kIdOk);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  host::set_debug_sink(nullptr);
  EXPECT_EQ(tried, (std::vector<std::string> {"1.1"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], ": Error writing test file 1.1.");
  EXPECT_FALSE(has_file(1));
  EXPECT_FALSE(has_file(2));
}

// A pair that is not one is refused with the reason, and ends the program with 1.
TEST_F(DualTest, APairOfTwoSitesIsRefusedSaying) {
  q7test::StudyBuilder b;
  b.add(q7test::ppg_step("RIGHT ", "Great Toe")).add(q7test::ppg_step(" LEFT ", "Second Toe"));
  write_study(b);
  std::vector<std::string> boxes;
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line.substr(14));
  });
  start_sim();
  InputScript s;
  s.answer_message(kIdOk);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  host::set_debug_sink(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], ": Study step 1 cannot be run:\rits LEFT step names another site.");
}

}  // namespace
