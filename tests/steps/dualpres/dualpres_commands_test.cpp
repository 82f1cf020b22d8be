// What DUALPRES tells the module, byte for byte: the set-up each time the live
// screen opens, the cuffs on Inflate and Deflate (pressed, held past the delays,
// released, on frozen sides), and a Do Over the Doppler channel does not allow.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/steps/dualpres/dualpres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualPresTest;
using q7test::InputScript;
namespace ev = dual_event;
namespace pev = dualpres_event;

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The set-up for RIGHT gain 4 (filter setting 3) and LEFT gain 6 (setting 11) at
// sweep rate 4, limits 200 and 180, outputs 1 and 8.
std::vector<int> set_up() {
  return {194, setup->right_bp_offset, 195, setup->right_bp_span, 54, 51, 196, setup->left_bp_offset,
          197, setup->left_bp_span,    29,  26,  204, 200, 205, 180, 20, 82, 208, 34, 208, 34 + 136, 81};
}

// The live screen's opening: gains (each with its filter), baselines, then per PPG
// side the gains and baselines again with its probe commands, the volume and the
// sweep rate.
std::vector<int> live_opening() {
  const std::vector<int> gains = {31 + 4, 208, 34, 6 + 6, 208, 170};
  const std::vector<int> baselines = {178, 128, 153, 90};
  return joined({gains, baselines, gains, baselines, {42, 49}, gains, baselines, {17, 24}, {78}, {65}});
}

void gains_4_and_6(DualPresStepRecord& r, DualPresStepRecord& l) {
  r.gain = 4;
  l.gain = 6;
  l.baseline = 90;
  r.pressure_limit = 200;
  l.pressure_limit = 180;
}

TEST_F(DualPresTest, SetUpIsSentEachTimeTheLiveScreenOpens) {
  write_pair(gains_4_and_6);
  start_sim();
  InputScript s;
  s.wait_table(dualpres_live_buttons)
      .click(kNavNext)
      .wait_table(dualpres_review_buttons)
      .click(kNavDoOver)
      .wait_table(dualpres_live_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  host::advance_clock_ms(500);  // the last bytes on the line
  module().advance(host::micros());
  // After the review's Do Over both sides are frozen: no probe commands, and the
  // captures keep their samples.
  const std::vector<int> gains = {35, 208, 34, 12, 208, 170};
  const std::vector<int> frozen_opening = joined({gains, {178, 128, 153, 90}, {78}, {65}});
  const std::vector<int> expected =
      joined({{0}, set_up(), live_opening(), {0}, set_up(), frozen_opening, {0}});
  EXPECT_EQ(q7test::bytes_text(module_bytes()), q7test::bytes_text(expected));
}

// The cuff keys on both sides, after the set-up and the sweep rate.
struct CuffCase {
  const char* name;
  int inflate_mode, deflate_mode;
  int key;      // Inflate or Deflate
  int hold_ms;  // 0: a click
  int frozen_pane = 0;
  std::vector<int> expected;  // -1 stands for a run of the pair (or single) before it, at least once
};

void PrintTo(const CuffCase& c, std::ostream* out) { *out << c.name; }

// Both cuffs go to the RIGHT record's targets (180 and 20; the LEFT record says 150
// and 40). The Inflate and Deflate Delays are 3 auto-repeats; the first repeat
// comes 400 ms into a hold, then one each 40 ms.
const CuffCase kCuffs[] = {
    {"InflateWhileHeldStopsOnRelease", 1, 0, ev::kInflate, 0, 0, {92, 86, 93, 87}},
    {"InflateToTargetSendsNothingOnRelease", 0, 0, ev::kInflate, 0, 0, {183, 180, 90, 158, 180, 84}},
    {"DeflateToTarget", 0, 0, ev::kDeflate, 0, 0, {183, 20, 91, 158, 20, 85}},
    {"DeflateWhileHeld", 0, 1, ev::kDeflate, 0, 0, {94, 88, 95, 89}},
    {"HeldPastTheFirstRepeatButNotTheDelay", 0, 0, ev::kInflate, 470, 0, {183, 180, 90, 158, 180, 84}},
    {"HeldPastTheInflateDelay", 0, 0, ev::kInflate, 1000, 0, {183, 180, 90, 158, 180, 84, 92, 86, -1, 93, 87}},
    {"HeldPastTheDeflateDelay", 0, 0, ev::kDeflate, 1000, 0, {183, 20, 91, 158, 20, 85, 94, 88, -1, 95, 89}},
    {"AFrozenRightCuffGetsNothing", 1, 0, ev::kInflate, 0, pev::kRightPane, {86, 87}},
    {"AFrozenLeftCuffGetsNothing", 0, 0, ev::kInflate, 0, pev::kLeftPane, {183, 180, 90}},
};

class DualPresCuffs : public DualPresTest, public testing::WithParamInterface<CuffCase> {};

// Whether `got` is `want` with each -1 standing for one or more repeats of the
// `unit` values before it.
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

TEST_P(DualPresCuffs, SendWhatTheRecordsAndTheHoldSay) {
  const CuffCase& c = GetParam();
  setup->inflate_delay = 3;
  setup->deflate_delay = 3;
  write_pair([&c](DualPresStepRecord& r, DualPresStepRecord& l) {
    for (DualPresStepRecord* x : {&r, &l}) {
      x->inflate_mode = static_cast<std::int8_t>(c.inflate_mode);
      x->deflate_mode = static_cast<std::int8_t>(c.deflate_mode);
    }
    l.inflate_target = 150;
    l.deflate_target = 40;
  });
  start_scripted();
  std::size_t from = 0;
  InputScript s;
  s.wait_table(dualpres_live_buttons);
  if (c.frozen_pane) s.click(c.frozen_pane);
  s.then([&] { from = scripted.received.size(); });
  if (c.hold_ms > 0)
    s.press(c.key).hold_ms(c.hold_ms).release();
  else
    s.click(c.key);
  s.wait_ms(20).click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  std::vector<int> cuff(scripted.received.begin() + static_cast<long>(from), scripted.received.end() - 1);
  EXPECT_TRUE(matches(cuff, c.expected, c.frozen_pane ? 1 : 2)) << testing::PrintToString(cuff);
  EXPECT_EQ(scripted.received.back(), 0) << "the stop on leaving";
}

INSTANTIATE_TEST_SUITE_P(Cases, DualPresCuffs, testing::ValuesIn(kCuffs),
                         [](const testing::TestParamInfo<CuffCase>& i) { return std::string(i.param.name); });

// One probe listens to the Doppler channel: while the LEFT side acquires with it,
// the RIGHT side cannot be brought back; the LEFT side can, the RIGHT being held.
TEST_F(DualPresTest, DoOverOfRightWhileLeftListensToTheDopplerDoesNothing) {
  write_pair();
  write_capture(1, ramp_capture(kPresProbePpgRight, 2960));
  write_capture(2, ramp_capture(kPresProbeDoppler8, 2960));
  start_scripted();
  std::size_t marks[3] = {};
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .click(kNavDoOver)
      .wait_table(dualpres_live_buttons)
      .then([&] { marks[0] = scripted.received.size(); })
      .click(pev::kLeftDoOver)
      .then([&] {
        marks[1] = scripted.received.size();
        EXPECT_EQ(dualpres.step.frozen[kLeftSide], 0);
        EXPECT_STREQ(dualpres_live_buttons[kPresLiveLeftProbe].label, "PRB:DOP");
      })
      .click(pev::kRightDoOver)
      .then([&] {
        marks[2] = scripted.received.size();
        EXPECT_EQ(dualpres.step.frozen[kRightSide], 1) << "RIGHT stays held";
        EXPECT_EQ(+capture_record.sample_count, 2960) << "with its capture";
      })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const std::vector<int> left_redo(scripted.received.begin() + static_cast<long>(marks[0]),
                                   scripted.received.begin() + static_cast<long>(marks[1]));
  EXPECT_EQ(q7test::bytes_text(left_redo), q7test::bytes_text({46, 48, 82})) << "Doppler, then LEFT's outputs";
  EXPECT_EQ(marks[2], marks[1]) << "the RIGHT Do Over sent nothing";
}

}  // namespace
