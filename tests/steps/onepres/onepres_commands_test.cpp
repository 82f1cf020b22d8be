// What ONEPRES tells the module, byte for byte: the set-up before each step, the
// one cuff of the record on Inflate and Deflate, the filter settings the probe and
// the gain choose, and the probe's cycle.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/hardware_setup.h"
#include "tests/steps/onepres/onepres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using q7test::OnePresTest;
namespace ev = onepres_event;

// Joins the bytes as decimals with one space between them, so that a failed comparison prints two
// sequences that can be read side by side. No bytes give an empty string.
std::string text(const std::vector<int>& bytes) {
  std::string out;
  for (int b : bytes) out += (out.empty() ? "" : " ") + std::to_string(b);
  return out;
}

// Takes the half-open range from `from` up to, not including, `to`. `to` is cut to the size, so a
// sequence that came out short gives fewer bytes; `from` is not cut and must lie within the
// vector.
std::vector<int> slice(const std::vector<int>& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(to, v.size()))};
}

TEST_F(OnePresTest, TheSetUpComesBeforeEachStepWithTheCalibrationAndTheLimit) {
  setup->right_bp_offset = 120;
  setup->right_bp_span = 131;
  setup->left_bp_offset = 125;
  setup->left_bp_span = 140;
  // The two steps differ in their limit, 230 and 180, which is what tells one set-up from the
  // other in the byte stream.
  write_steps(2, [](OnePresStepRecord& r, int i) { r.pressure_limit = static_cast<std::int16_t>(i ? 180 : 230); });
  start_scripted();
  std::vector<std::size_t> opened;
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([&] { opened.push_back(scripted.received.size()); })
      .click(kNavPastLast)
      .wait_table(onepres_live_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const std::vector<int> got = scripted_bytes();
  // The 21 bytes of a set-up. 194 and 195 carry the right offset and span, here 120 and 131; 196
  // and 197 carry the left ones, 125 and 140. The limit goes out twice, after 204 and after 205.
  auto set_up = [](int limit) {
    return std::vector<int> {42, 194, 120, 195, 131, 54, 51, 48, 17, 196, 125, 197, 140, 29, 26, 23, 204, limit,
                             205, limit, 81};
  };
  // The frame's stop, then the first step's set-up.
  ASSERT_GT(got.size(), 22u);
  EXPECT_EQ(got[0], 0);
  // Index 0 is the stop, so the 21 bytes of the set-up lie at 1 to 21, and 22 is the first index
  // after them.
  EXPECT_EQ(text(slice(got, 1, 22)), text(set_up(230)));
  // Leaving the first step stops the module; the second step's set-up follows.
  const std::vector<int> second_set_up = set_up(180);
  // The search starts behind the first set-up. A match is therefore at index 22 or later, and the
  // byte before it can be read.
  const auto second = std::search(got.begin() + 22, got.end(), second_set_up.begin(), second_set_up.end());
  ASSERT_NE(second, got.end()) << text(got);
  EXPECT_EQ(*(second - 1), 0) << "the stop before it";
  // The first step's live screen opened after its set-up and before the second's.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_GT(opened[0], 22u);
  EXPECT_LT(opened[0], static_cast<std::size_t>(second - got.begin()));
}

// One key press on the live screen and the bytes it must send. The targets come from the fixture's
// record: 180 to inflate, 20 to deflate.
struct CuffCase {
  const char* name;
  std::uint8_t cuff;
  int inflate_mode, deflate_mode;
  int key;
  int hold_ms;                // 0: a click
  std::vector<int> expected;  // after the key; a value in `repeated` may come again
  // With -1 the bytes are compared just as they came.
  int repeated = -1;
};

// googletest finds this by argument type and prints the case's name where it would otherwise dump
// the object's bytes.
void PrintTo(const CuffCase& c, std::ostream* out) { *out << c.name; }

// Mode 0 sends a target and a start: 183, 180, 90 for the right cuff. Mode 1 sends one command on
// the press and another on the release, such as 92 and 93. Cuff 0x01 is the right one; 0x00 and
// 0x02 both give the left cuff's commands.
const CuffCase kCuffs[] = {
    {"RightInflateToTarget", 0x01, 0, 0, ev::kInflate, 0, {183, 180, 90}},
    {"LeftInflateToTargetFromAux2", 0x02, 0, 0, ev::kInflate, 0, {158, 180, 84}},
    {"RightDeflateToTarget", 0x01, 0, 0, ev::kDeflate, 0, {183, 20, 91}},
    {"LeftDeflateToTarget", 0x00, 0, 0, ev::kDeflate, 0, {158, 20, 85}},
    {"RightInflateWhileHeld", 0x01, 1, 0, ev::kInflate, 0, {92, 93}},
    {"LeftInflateWhileHeld", 0x00, 1, 0, ev::kInflate, 0, {86, 87}},
    {"RightDeflateWhileHeld", 0x01, 0, 1, ev::kDeflate, 0, {94, 95}},
    {"LeftDeflateWhileHeld", 0x02, 0, 1, ev::kDeflate, 0, {88, 89}},
    {"HeldPastTheInflateDelayHoldsTheCuff", 0x01, 0, 0, ev::kInflate, 1000, {183, 180, 90, 92, 93}, 92},
    {"HeldPastTheDeflateDelayHoldsTheLeftCuff", 0x00, 0, 0, ev::kDeflate, 1000, {158, 20, 85, 88, 89}, 88},
    {"HeldShortOfTheDelaySendsNoHold", 0x01, 0, 0, ev::kInflate, 470, {183, 180, 90}},
};

class OnePresCuffs : public OnePresTest, public testing::WithParamInterface<CuffCase> {};

TEST_P(OnePresCuffs, TheRecordsCuffGetsWhatTheModeAndTheHoldSay) {
  const CuffCase& c = GetParam();
  // With a delay of 3, a hold of 470 ms is still a click and one of 1000 ms adds the hold
  // commands.
  setup->inflate_delay = 3;
  setup->deflate_delay = 3;
  write_steps(1, [&c](OnePresStepRecord& r, int) {
    r.cuff = c.cuff;
    r.inflate_mode = static_cast<std::int8_t>(c.inflate_mode);
    r.deflate_mode = static_cast<std::int8_t>(c.deflate_mode);
  });
  start_scripted();
  std::size_t from = 0;
  InputScript s;
  // Marks the end of what was sent on opening, so that the set-up stays out of the comparison.
  s.wait_table(onepres_live_buttons).then([&] { from = scripted.received.size(); });
  if (c.hold_ms > 0)
    s.press(c.key).hold_ms(c.hold_ms).release();
  else
    s.click(c.key);
  s.wait_ms(20).click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // The last byte is the stop sent on leaving. It is left out here and checked on its own below.
  std::vector<int> cuff = slice(scripted_bytes(), from, scripted.received.size() - 1);
  if (c.repeated >= 0) {
    // A held key repeats its hold command; one of them stands for the run.
    const auto first = std::find(cuff.begin(), cuff.end(), c.repeated);
    ASSERT_NE(first, cuff.end()) << text(cuff);
    // For example 183 180 90 92 92 92 93 becomes 183 180 90 92 93. How often the command repeats
    // depends on timing, so the count is not checked.
    auto end = first;
    while (end != cuff.end() && *end == c.repeated) ++end;
    cuff.erase(first + 1, end);
  }
  EXPECT_EQ(text(cuff), text(c.expected));
  EXPECT_EQ(scripted.received.back(), 0) << "the stop on leaving";
}

INSTANTIATE_TEST_SUITE_P(Cases, OnePresCuffs, testing::ValuesIn(kCuffs),
                         [](const testing::TestParamInfo<CuffCase>& i) { return std::string(i.param.name); });

// The module filter's command value: the second bank for codes with bit 3.
int filter_value(const std::vector<int>& bytes) {
  // Goes backwards to find the newest filter command and returns the byte after it. Stopping at 2
  // keeps the unsigned index from wrapping, and fewer than two bytes give -1.
  for (std::size_t i = bytes.size(); i >= 2; --i)
    if (bytes[i - 2] == module_cmd::kFilter) return bytes[i - 1];
  return -1;
}

TEST_F(OnePresTest, TheDopplerProbeOpensWithSetting13ProbeSetsTheRecordsAndGainSets3Or11) {
  write_steps(1, [](OnePresStepRecord& r, int) {
    r.probe = 16;
    r.gain = 4;
    r.filter_setting = 4;  // cutoff 4, first bank
  });
  start_scripted();
  std::size_t mark = 0;
  // `mark` is captured by reference, so each call covers what came in since the last time it was
  // set.
  auto since_mark = [&] { return slice(scripted_bytes(), mark, scripted.received.size()); };
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([&] {
        EXPECT_EQ(onepres.filter.cutoff, 5) << "setting 13";
        // 13 is 8 + 5: the 5 is the cutoff checked above, the 8 picks the second bank and adds 136
        // to the command value. Settings 3 and 4 both send 34, so the cutoff has to be checked
        // apart from the command.
        EXPECT_EQ(filter_value(scripted_bytes()), 34 + 136) << "setting 13 is in the second bank";
        mark = scripted.received.size();
      })
      .click(ev::kProbe)
      .then([&] {
        EXPECT_EQ(+capture_record.probe, 15);
        EXPECT_EQ(onepres.filter.cutoff, 4) << "the record's setting";
        EXPECT_EQ(filter_value(since_mark()), 34);
        mark = scripted.received.size();
      })
      .click(ev::kGainUp)
      .then([&] {
        // Gain 5 gives setting 11, which is 8 + 3; going back to gain 4 gives setting 3. The
        // cutoff stays 3 and the bank alone changes.
        EXPECT_EQ(+capture_record.gain, 5);
        EXPECT_EQ(onepres.filter.cutoff, 3);
        EXPECT_EQ(filter_value(since_mark()), 34 + 136) << "setting 11";
        mark = scripted.received.size();
      })
      .click(ev::kGainDown)
      .then([&] {
        EXPECT_EQ(+capture_record.gain, 4);
        EXPECT_EQ(onepres.filter.cutoff, 3);
        EXPECT_EQ(filter_value(since_mark()), 34) << "setting 3";
      })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(OnePresTest, FourProbePressesComeBackToTheRightPpgRestartingEachTime) {
  write_steps(1, [](OnePresStepRecord& r, int) { r.volume = 4; });
  start_scripted();
  struct Press {
    int probe;
    std::vector<int> commands;  // the probe's own, at the head of what the press sends
  };
  // The record opens on probe 5, so the four presses go 6, 16, 15 and back to 5. Both Doppler
  // probes send the same three bytes.
  const Press presses[] = {
      {6, {17, 78, 24}}, {16, {46, 48, 59}}, {15, {46, 48, 59}}, {5, {42, 78, 49}}};
  std::size_t mark = 0;
  InputScript s;
  s.wait_table(onepres_live_buttons);
  for (const Press& p : presses) {
    s.then([&] {
       // Two samples are recorded before each press; without them a count of 0 afterwards would
       // not show a restart.
       scripted.queue(q7test::module_packet(100, 100, 0, 0));
       scripted.queue(q7test::module_packet(110, 110, 0, 0));
     })
        .wait_ms(20)
        .then([&] {
          EXPECT_GT(capture_record.sample_count, 0);
          mark = scripted.received.size();
        })
        .click(ev::kProbe)
        .then([&, p] {
          // `p` is copied into the lambda because the script runs after the loop has ended. The
          // unary plus turns the record's field into a plain int, which googletest can bind to and
          // print as a number.
          EXPECT_EQ(+capture_record.probe, p.probe);
          EXPECT_EQ(+capture_record.sample_count, 0) << "the trace restarts";
          EXPECT_EQ(+capture_record.window_end, 0);
          // Compares the head of what the press sent and leaves the bytes after it unchecked.
          const auto sent = slice(scripted_bytes(), mark, mark + p.commands.size());
          EXPECT_EQ(text(sent), text(p.commands)) << "probe " << p.probe;
        });
  }
  s.click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
