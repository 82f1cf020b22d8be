// What DUALPVR tells the module, byte for byte: the set-up of its cuffs and
// channels each time the live screen opens, and the cuff keys: pressed, held past
// the Inflate or Deflate Delay, and released.
#include <gtest/gtest.h>

#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;
namespace ev = dual_event;

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The set-up for the pvr_step records (limit 250, gain 5, baseline 20, volume 0)
// around each side's target commands.
std::vector<int> set_up(const std::vector<int>& right_target, const std::vector<int>& left_target) {
  return joined({{44, 194, setup->right_bp_offset, 195, setup->right_bp_span},
                 right_target,
                 {52, 48, 19, 196, setup->left_bp_offset, 197, setup->left_bp_span},
                 left_target,
                 {27, 23, 204, 250, 205, 250, 208, 0, 36, 178, 20, 11, 153, 20, 78}});
}

struct SetUpCase {
  const char* name;
  int right_mode, left_mode;
  std::vector<int> right_target, left_target;
};

void PrintTo(const SetUpCase& c, std::ostream* out) { *out << c.name; }

// Offset 207 holds 60, offset 38 holds 40.
const SetUpCase kSetUps[] = {
    {"Mode2TakesTheAlternativeTarget", 2, 2, {53, 183, 60}, {28, 158, 60}},
    {"Mode0TakesTheTarget", 0, 0, {54, 183, 40}, {29, 158, 40}},
    {"Mode1TakesTheTargetToo", 1, 1, {54, 183, 40}, {29, 158, 40}},
    {"EachSideByItsOwnRecord", 2, 0, {53, 183, 60}, {29, 158, 40}},
};

class DualPvrSetUp : public DualTest, public testing::WithParamInterface<SetUpCase> {};

TEST_P(DualPvrSetUp, IsSentEachTimeTheLiveScreenOpens) {
  const SetUpCase& c = GetParam();
  q7test::StudyBuilder b;
  auto right = q7test::pvr_step("RIGHT ", "Thigh");
  auto left = q7test::pvr_step(" LEFT ", "Thigh");
  right.cuff_mode = static_cast<std::int8_t>(c.right_mode);
  left.cuff_mode = static_cast<std::int8_t>(c.left_mode);
  for (DualPvrStepRecord* r : {&right, &left}) {
    r->alt_target = 60;
    r->target = 40;
  }
  b.add(right).add(left);
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(dualpvr_live_buttons)
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavDoOver)
      .wait_table(dualpvr_live_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  host::advance_clock_ms(500);  // the last bytes on the line
  module().advance(host::micros());
  const std::vector<int> once = joined({set_up(c.right_target, c.left_target), {65, 0}});
  EXPECT_EQ(q7test::bytes_text(module_bytes()), q7test::bytes_text(joined({{0}, once, once})));
}

INSTANTIATE_TEST_SUITE_P(Cases, DualPvrSetUp, testing::ValuesIn(kSetUps),
                         [](const testing::TestParamInfo<SetUpCase>& i) { return std::string(i.param.name); });

// The cuff keys on both sides, after the set-up and the sweep rate.
struct CuffCase {
  const char* name;
  int cuff_mode, deflate_mode;
  int key;        // Inflate or Deflate
  int hold_ms;    // 0: a click
  int frozen_side = -1;
  std::vector<int> expected;  // -1 stands for a run of the pair before it, at least once
};

void PrintTo(const CuffCase& c, std::ostream* out) { *out << c.name; }

// The Deflate Delay is 3 auto-repeats; the first repeat comes 400 ms into a hold,
// then one each 40 ms.
const CuffCase kCuffs[] = {
    {"InflateToTargetOnBoth", 0, 0, ev::kInflate, 0, -1, {90, 84}},
    {"InflateWhileHeldStopsOnRelease", 1, 0, ev::kInflate, 0, -1, {92, 86, 93, 87}},
    {"AShortDeflateToTargetSendsNothingOnRelease", 0, 0, ev::kDeflate, 0, -1, {91, 85}},
    {"HeldPastTheFirstRepeatButNotTheDelay", 0, 0, ev::kDeflate, 470, -1, {91, 85}},
    {"HeldPastTheDeflateDelayHoldsTheCuffsAndStopsThem", 0, 0, ev::kDeflate, 1000, -1, {91, 85, 94, 88, -1, 95, 89}},
    {"DeflateWhileHeld", 0, 1, ev::kDeflate, 0, -1, {94, 88, 95, 89}},
    {"AFrozenSidesCuffGetsNothing", 1, 0, ev::kInflate, 0, kRightSide, {86, 87}},
    {"HeldInflationAfterTheInflateDelay", 0, 0, ev::kInflate, 1000, kLeftSide, {90, 92, -1, 93}},
};

class DualPvrCuffs : public DualTest, public testing::WithParamInterface<CuffCase> {};

// Whether `got` is `want` with each -1 standing for one or more repeats of the
// pair (or single command, with one side) before it.
bool matches(const std::vector<int>& got, const std::vector<int>& want, std::size_t unit) {
  std::size_t g = 0;
  for (std::size_t w = 0; w < want.size(); ++w) {
    if (want[w] != -1) {
      if (g >= got.size() || got[g] != want[w]) return false;
      ++g;
      continue;
    }
    const std::vector<int> run(want.begin() + static_cast<long>(w - unit), want.begin() + static_cast<long>(w));
    while (g + unit <= got.size() && std::equal(run.begin(), run.end(), got.begin() + static_cast<long>(g))) g += unit;
  }
  return g == got.size();
}

TEST_P(DualPvrCuffs, SendWhatTheRecordAndTheHoldSay) {
  const CuffCase& c = GetParam();
  setup->inflate_delay = 3;
  setup->deflate_delay = 3;
  q7test::StudyBuilder b;
  auto right = q7test::pvr_step("RIGHT ", "Thigh");
  auto left = q7test::pvr_step(" LEFT ", "Thigh");
  for (DualPvrStepRecord* r : {&right, &left}) {
    r->cuff_mode = static_cast<std::int8_t>(c.cuff_mode);
    r->deflate_mode = static_cast<std::int8_t>(c.deflate_mode);
  }
  b.add(right).add(left);
  write_study(b);
  start_scripted();
  std::size_t from = 0;
  InputScript s;
  s.wait_table(dualpvr_live_buttons);
  if (c.frozen_side >= 0) s.click(c.frozen_side == kRightSide ? 109 : 113);
  s.then([&] { from = scripted.received.size(); });
  if (c.hold_ms > 0)
    s.press(c.key).hold_ms(c.hold_ms).release();
  else
    s.click(c.key);
  s.wait_ms(20).click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  std::vector<int> cuff(scripted.received.begin() + static_cast<long>(from), scripted.received.end() - 1);
  const std::size_t unit = c.frozen_side >= 0 ? 1 : 2;
  EXPECT_TRUE(matches(cuff, c.expected, unit)) << testing::PrintToString(cuff);
  EXPECT_EQ(scripted.received.back(), 0) << "the stop on leaving";
}

INSTANTIATE_TEST_SUITE_P(Cases, DualPvrCuffs, testing::ValuesIn(kCuffs),
                         [](const testing::TestParamInfo<CuffCase>& i) { return std::string(i.param.name); });

// Held past the delay, every further repeat sends the while-held pair: the same
// hold gives three pairs fewer with a Deflate Delay of 3 than with none.
TEST_F(DualTest, EachRepeatAfterTheDeflateDelaySendsTheHeldCommand) {
  setup->deflate_delay = 0;
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::pvr_step, "Thigh");
  write_study(b);
  start_scripted();
  std::size_t marks[3] = {};
  InputScript s;
  s.wait_table(dualpvr_live_buttons)
      .then([&] { marks[0] = scripted.received.size(); })
      .press(ev::kDeflate)
      .hold_ms(1000)
      .then([&] { setup->deflate_delay = 3; })  // reloaded by the release
      .release()
      .wait_ms(100)
      .then([&] { marks[1] = scripted.received.size(); })
      .press(ev::kDeflate)
      .hold_ms(1000)
      .release()
      .wait_ms(100)
      .then([&] { marks[2] = scripted.received.size(); })
      .click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const auto held_in = [&](int hold) {
    const auto from = scripted.received.begin() + static_cast<long>(marks[hold]);
    const auto to = scripted.received.begin() + static_cast<long>(marks[hold + 1]);
    EXPECT_EQ(std::count(from, to, 94), std::count(from, to, 88));
    EXPECT_EQ(std::count(from, to, 95), 1) << "one stop on the release";
    return static_cast<int>(std::count(from, to, 94));
  };
  const int without_delay = held_in(0);
  const int with_delay = held_in(1);
  EXPECT_GE(without_delay, 10);
  // The two holds may catch the repeat clock one tick apart.
  EXPECT_NEAR(with_delay, without_delay - 3, 1);
}

}  // namespace
