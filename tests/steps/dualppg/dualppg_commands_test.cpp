// What DUALPPG tells the module, byte for byte, as the simulated module received
// it: the program's stop, each live screen's set-up (again after a review's Do
// Over), the sweep rate and the stop, the setting keys and the volume carried
// from pair to pair.
#include <gtest/gtest.h>

#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The set-up sent each time the live screen opens, for gain 5 and baseline 128 on
// both sides: modes, filters (LEFT x 16 + RIGHT), gains, baselines, the volume.
std::vector<int> set_up(int filters, int volume_command = 78, std::vector<int> outputs = {}) {
  return joined({{42, 17}, outputs, {208, filters, 36, 178, 128, 11, 153, 128, volume_command}});
}

struct CommandCase {
  const char* name;
  void (*tweak)(DualPpgStepRecord& right, DualPpgStepRecord& left);
  std::vector<int> clicks;  // the last one leaves the pair
  int code;
  std::vector<int> sent;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

namespace ev = dual_event;

const CommandCase kCases[] = {
    {"FiltersRight5Left3AgainAfterAReviewDoOver",
     [](DualPpgStepRecord& r, DualPpgStepRecord& l) {
       r.filter_code = 5;
       l.filter_code = 3;
     },
     {kNavNext, kNavDoOver, kNavExit},
     kNavExit,
     joined({{0}, set_up(53), {65, 0}, set_up(53), {65, 0}})},
    {"OutputCodesOfBothRecords",
     [](DualPpgStepRecord& r, DualPpgStepRecord& l) {
       r.output_code = 1;  // first pair, output 1
       l.output_code = 8;  // second pair, output 1
     },
     {kNavExit},
     kNavExit,
     joined({{0}, set_up(0, 78, {20, 82}), {65, 0}})},
    {"GainUpOnBothSides", [](DualPpgStepRecord&, DualPpgStepRecord&) {}, {ev::kGainUp, kNavExit}, kNavExit,
     joined({{0}, set_up(0), {65, 37, 12, 0}})},
    {"GainOfTheRightSideAloneAfterSide", [](DualPpgStepRecord&, DualPpgStepRecord&) {},
     {ev::kSide, ev::kGainDown, kNavExit}, kNavExit, joined({{0}, set_up(0), {65, 35, 0}})},
    {"BaselineOfTheLeftSideAlone", [](DualPpgStepRecord&, DualPpgStepRecord&) {},
     {ev::kSide, ev::kSide, ev::kBaselineUp, kNavExit}, kNavExit, joined({{0}, set_up(0), {65, 153, 129, 0}})},
    {"LockedGainSendsNothing",
     [](DualPpgStepRecord& r, DualPpgStepRecord& l) { r.gain_flags = l.gain_flags = 0x03; },
     {ev::kGainUp, kNavExit}, kNavExit, joined({{0}, set_up(0), {65, 0}})},
    {"MuteFromVolume0BringsThreeAndBack", [](DualPpgStepRecord&, DualPpgStepRecord&) {},
     {ev::kMute, ev::kMute, kNavExit}, kNavExit, joined({{0}, set_up(0), {65, 58, 78, 0}})},
    {"VolumeUpAndDown", [](DualPpgStepRecord&, DualPpgStepRecord&) {},
     {ev::kVolumeUp, ev::kVolumeUp, ev::kVolumeDown, kNavExit}, kNavExit,
     joined({{0}, set_up(0), {65, 56, 57, 56, 0}})},
};

class DualPpgCommands : public DualTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(DualPpgCommands, SentAsTheModuleReceivedThem) {
  const CommandCase& c = GetParam();
  q7test::StudyBuilder b;
  auto right = q7test::ppg_step("RIGHT ", "Great Toe");
  auto left = q7test::ppg_step(" LEFT ", "Great Toe");
  c.tweak(right, left);
  b.add(right).add(left);
  write_study(b);
  start_sim();
  InputScript s;
  for (int click : c.clicks) {
    if (click == kNavDoOver)
      s.wait_table(dual_review_buttons);
    else
      s.wait_table(dualppg_live_buttons);
    s.click(click);
  }
  EXPECT_EQ(run_ppg(1, 2, 1), c.code);
  EXPECT_SCRIPT_DONE(s);
  host::advance_clock_ms(500);  // the last bytes on the line
  module().advance(host::micros());
  EXPECT_EQ(q7test::bytes_text(module_bytes()), q7test::bytes_text(c.sent));
}

INSTANTIATE_TEST_SUITE_P(Cases, DualPpgCommands, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

// The volume is the program's, not the pair's: the next pair's set-up sends what
// the last one ended with.
TEST_F(DualTest, TheVolumeIsCarriedFromPairToPair) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  q7test::add_pair(b, q7test::ppg_step, "Index Finger");
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .click(dual_event::kVolumeUp)
      .click(dual_event::kVolumeUp)
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavNext)
      .wait_table(dualppg_live_buttons)
      .wait_ms(50)
      .then([this] {
        module().advance(host::micros());
        EXPECT_EQ(module().volume(), 2);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(step_word(), 3);
  host::advance_clock_ms(500);  // the last bytes on the line
  module().advance(host::micros());
  const std::vector<int> bytes = module_bytes();
  // The second pair's set-up ends with volume 2's command, before its sweep rate.
  EXPECT_EQ(std::vector<int>(bytes.end() - 5, bytes.end()), (std::vector<int> {153, 128, 57, 65, 0}));
}

}  // namespace
