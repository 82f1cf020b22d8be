// The blood-pressure alignment screen: its byte arithmetic as tables, its set-up
// as the module receives it, its readouts from chosen packets, and a bench run on
// the simulated module's misaligned transducer.
#include "steps/alignment/bp_alignment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "records/test_capture.h"
#include "tests/steps/alignment/alignment_fixture.h"
#include "tests/support/script.h"

namespace {

using BpAlignmentTest = q7test::AlignmentTest;

TEST(BpAlignmentBytes, SpanFromTheTwoPointsRoundsHalfUpAndClamps) {
  const struct {
    int zero, full, span;
  } cases[] = {
      {0x20, 0xB9C, 77},           // 2940 counts: 9.8 a mmHg
      {0, 2849, 0},                // below 9.5 a mmHg: -0.85, clamped
      {0, 2850, 0},                // exactly 9.5
      {0, 2851, 1},                // 0.85 rounds up
      {0, 3148, 254},              // 254.29
      {0, 3149, 255},              // 255.15
      {0, 4000, 255},              // clamped
      {1000, 1000 + 2940, 77},     // only the difference counts
      {-144, -144 + 3090, 205},    // a negative zero point: 204.8
  };
  for (const auto& c : cases) EXPECT_EQ(bp_span_byte(c.zero, c.full), c.span) << c.zero << ", " << c.full;
}

TEST(BpAlignmentBytes, OffsetKeepsTheLowByteAndThePointsFollowTheBytes) {
  EXPECT_EQ(bp_offset_byte(0x1234), 0x34);
  EXPECT_EQ(bp_offset_byte(0x20), 0x20);
  EXPECT_EQ(bp_offset_byte(-144), 0x70);
  EXPECT_EQ(bp_300_point(128, 128), 3128);
  EXPECT_EQ(bp_300_point(0, 0), 2850);
  EXPECT_EQ(bp_300_point(0, 255), 3149);  // 3148.83
  EXPECT_EQ(bp_300_point(0x20, 77), 0x20 + 2940);  // 2940.23
  const struct {
    double v;
    int r;
  } rounding[] = {{76.5, 77}, {76.49, 76}, {-0.5, 0}, {-0.51, -1}, {-1.5, -1}, {0.0, 0}, {254.999, 255}};
  for (const auto& c : rounding) EXPECT_EQ(round_half_up(c.v), c.r) << c.v;
}

TEST_F(BpAlignmentTest, SetUpReachesTheModuleInItsOrder) {
  setup->right_bp_offset = 0x21;
  setup->right_bp_span = 0x52;
  setup->left_bp_offset = 0x13;
  setup->left_bp_span = 0x94;
  start_sim();
  q7test::InputScript s;
  s.wait_table(bp_alignment_buttons).click(kBpCancel);
  EXPECT_EQ(run_bp_alignment(), kBpCancel);
  EXPECT_SCRIPT_DONE(s);
  settle();
  const std::vector<std::pair<int, int>> expected = {
      {0, -1},    {47, -1},  {194, 0x21}, {195, 0x52}, {54, -1},   {183, 100}, {52, -1},   {22, -1},
      {196, 0x13}, {197, 0x94}, {29, -1},  {158, 100}, {27, -1},   {23, -1},   {204, 250}, {205, 250},
      {1, -1},    {37, -1},  {178, 128},  {12, -1},    {153, 128}, {65, -1},   {95, -1},   {89, -1}};
  const auto got = commands();
  ASSERT_GE(got.size(), expected.size() + 1);
  const std::vector<std::pair<int, int>> head(got.begin(), got.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(head, expected);
  EXPECT_EQ(got.back(), (std::pair<int, int>{0, -1}));
  // The labels show the points the record's bytes stand for.
  EXPECT_STREQ(bp_alignment.labels[0], "\x18) R   0mm=  21");
  EXPECT_EQ(bp_300_point(0x21, 0x52), 0x21 + 2946);  // 300 x (9.5 + 82 / 256) = 2946.09
  EXPECT_STREQ(bp_alignment.labels[1], "\x19) R 300mm= ba3");
}

TEST_F(BpAlignmentTest, ReadingsAboveTheLimitShowOverAndANegativeRawFitsItsLabel) {
  start_scripted();
  q7test::InputScript s;
  s.wait_table(bp_alignment_buttons)
      .then([this] { scripted.queue(alignment_packets(20, 6000, 351, 6144 + 500, 350)); })
      .wait_until("readouts of the packets", [] { return bp_alignment.last_value[0] == 351 && bp_alignment.last_value[1] == 350; })
      .click(kBpRightZero)
      .wait_table(bp_alignment_buttons)
      .click(kBpCancel);
  EXPECT_EQ(run_bp_alignment(), kBpCancel);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(bp_alignment.raw[0], -144);
  EXPECT_EQ(bp_alignment.last_flag[0], 'O');
  EXPECT_EQ(bp_alignment.last_flag[1], ' ');
  EXPECT_STREQ(bp_alignment.labels[0], "\x18) R   0mm=ffffff70");
  EXPECT_EQ(setup->right_bp_offset, 0x70);
}

// The right transducer reads 90 counts at 0 mmHg and 10.3 counts a mmHg; after
// both captures the module, given the new bytes, reads the applied 300 mmHg.
TEST_F(BpAlignmentTest, BenchCapturesMakeTheMisalignedCuffReadTrue) {
  q7sim::SimOptions options;
  options.transducer[q7sim::kRight] = {90.0, 10.3};
  start_sim(options);
  const auto near = [](int v, int want, int within) { return std::abs(v - want) <= within; };
  q7test::InputScript s;
  s.wait_table(bp_alignment_buttons)
      .then([this] { module().apply_pressure(q7sim::kRight, 0.0); })
      .wait_until("raw zero", [&] { return near(bp_alignment.raw[0], 90, 2); })
      .click(kBpRightZero)
      .wait_table(bp_alignment_buttons)
      .then([this] { module().apply_pressure(q7sim::kRight, 300.0); })
      .wait_until("raw 300 mmHg", [&] { return near(bp_alignment.raw[0], 3180, 2); })
      .click(kBpRightFull)
      .wait_table(bp_alignment_buttons)
      .wait_until("the aligned reading", [&] { return near(bp_alignment.reading[0], 300, 1); })
      .click(kBpSave);
  EXPECT_EQ(run_bp_alignment(), kBpSave);
  EXPECT_SCRIPT_DONE(s);
  settle();
  EXPECT_TRUE(near(capture_record.mark1, 90, 2)) << capture_record.mark1;
  EXPECT_TRUE(near(capture_record.mark2, 3180, 2)) << capture_record.mark2;
  EXPECT_EQ(setup->right_bp_offset, bp_offset_byte(capture_record.mark1));
  EXPECT_EQ(setup->right_bp_span, bp_span_byte(capture_record.mark1, capture_record.mark2));
  EXPECT_TRUE(near(setup->right_bp_span, 205, 2));
  // The left side was not touched: its bytes are the record's.
  EXPECT_EQ(setup->left_bp_offset, 128);
  EXPECT_EQ(setup->left_bp_span, 128);
  // The last commands before the stop sent the new bytes.
  const auto got = commands();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[got.size() - 5], (std::pair<int, int>{194, setup->right_bp_offset}));
  EXPECT_EQ(got[got.size() - 4], (std::pair<int, int>{195, setup->right_bp_span}));
  // SAVE put the ring in time order: the newest sample at the window's end.
  EXPECT_EQ(capture_record.window_end, std::max(0, capture_record.sample_count - 1));
}

}  // namespace
