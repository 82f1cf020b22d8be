// The ring of each side, fed a ramp the test chooses: a ring that never filled
// keeps its samples in order, a full one is unrolled oldest first with both
// channels, and a panel narrower than the strip sets the window and the margin.
#include <gtest/gtest.h>

#include "kit/draw.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;

// Packet i of the ramp: each channel and each aux value its own function of i,
// all samples (999 at most).
int right_value(int i) { return (i * 7) % 1000; }
int left_value(int i) { return (i * 3 + 11) % 256; }
int right_aux(int i) { return i % 512; }
int left_aux(int i) { return (i + 100) % 512; }

void queue_ramp(q7test::ScriptedPeer& peer, int from, int to) {
  for (int i = from; i < to; ++i) peer.queue(q7test::module_packet(right_value(i), left_value(i), right_aux(i), left_aux(i)));
}

class Ring : public DualTest {
 protected:
  // One pair, the RIGHT panel `right_width` wide; `packets` of the ramp, then
  // CAPTURE and Next. The pair's two files as written.
  void capture(int packets, int right_width = 296) {
    q7test::StudyBuilder b;
    auto r = q7test::ppg_step("RIGHT ", "Great Toe");
    r.trace_width = static_cast<std::int16_t>(right_width);
    b.add(r).add(q7test::ppg_step(" LEFT ", "Great Toe"));
    write_study(b);
    start_scripted();
    InputScript s;
    s.wait_table(dualppg_live_buttons)
        .then([this, packets] { queue_ramp(scripted, 0, packets); })
        .wait_ms(packets / 2 + 100)
        .then([this] { ASSERT_TRUE(scripted.to_deliver.empty()) << "the screen took every packet"; });
    more(s);
    s.click(kNavNext).wait_table(dual_review_buttons).click(kNavNext);
    EXPECT_EQ(run_ppg(1, 2, 1), kNavPastLast);
    EXPECT_SCRIPT_DONE(s);
    right = saved(1);
    left = saved(2);
  }
  virtual void more(InputScript&) {}

  TestCapture right {};
  TestCapture left {};
};

TEST_F(Ring, FewerThanTheRingStayInOrderWithTheWindowStartBeforeTheFirst) {
  capture(100);
  for (const TestCapture* c : {&right, &left}) {
    EXPECT_EQ(+c->sample_count, 100);
    EXPECT_EQ(+c->window_end, 99);
    EXPECT_EQ(+c->window_start, 99 - 296) << "negative: fewer samples than the panel is wide";
  }
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(+right.channel1[i], right_value(i)) << i;
    ASSERT_EQ(+right.channel2[i], right_aux(i)) << i;
    ASSERT_EQ(+left.channel1[i], left_value(i)) << i;
    ASSERT_EQ(+left.channel2[i], left_aux(i)) << i;
  }
}

TEST_F(Ring, AFullRingIsUnrolledOldestFirst) {
  constexpr int kPackets = 3100;
  capture(kPackets);
  constexpr int oldest = kPackets - kCaptureSamples;
  for (const TestCapture* c : {&right, &left}) {
    EXPECT_EQ(+c->sample_count, kCaptureSamples);
    EXPECT_EQ(+c->window_end, kCaptureSamples - 1);
    EXPECT_EQ(+c->window_start, kCaptureSamples - 1 - 296);
  }
  for (int k = 0; k < kCaptureSamples; ++k) {
    ASSERT_EQ(+right.channel1[k], right_value(oldest + k)) << k;
    ASSERT_EQ(+right.channel2[k], right_aux(oldest + k)) << k;
    ASSERT_EQ(+left.channel1[k], left_value(oldest + k)) << k;
    ASSERT_EQ(+left.channel2[k], left_aux(oldest + k)) << k;
  }
}

// A status value restarts only its own side's ring.
TEST_F(Ring, AStatusValueRestartsItsSideAlone) {
  q7test::StudyBuilder b;
  q7test::add_pair(b, q7test::ppg_step, "Great Toe");
  write_study(b);
  start_scripted();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .then([this] {
        queue_ramp(scripted, 0, 10);
        scripted.queue(q7test::module_packet(1000 + 8192, 40));
        queue_ramp(scripted, 10, 13);
      })
      .wait_ms(50)
      .then([] {
        EXPECT_EQ(+capture_record.sample_count, 3);
        EXPECT_EQ(+capture_record.module_value, (1000 + 8192) & 0x1FFF);
        EXPECT_EQ(+capture_record_left.sample_count, 14);
        EXPECT_EQ(+capture_record_left.module_value, 0);
        EXPECT_EQ(+capture_record.channel1[0], right_value(10));
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

class NarrowRightPanel : public Ring {
 protected:
  // The RIGHT pane touched and kept after the ring filled: the margin right of
  // its 200 columns is repainted with its line.
  void more(InputScript& s) override {
    s.then([] {
       EXPECT_EQ(trace_panel1_units, 12);
       EXPECT_EQ(trace_panel2_units, 18);
     })
        .click(109)
        .click(112)
        .then([this] { check_margin(); });
  }
  void check_margin() {
    const host::Colour line = palette_colour(11);
    for (int y = kPanelTop - 2; y <= kPanelTop + kStripRows + 1; ++y) ASSERT_EQ(pixel(209, y), line) << y;
    // The rest of the margin is the background picture, the panel left of it the trace's.
    for (int x : {208, 210, 250, 303})
      for (int y : {kPanelTop, 100, kPanelTop + kStripRows - 1}) ASSERT_EQ(pixel(x, y), background_dc->pixel(x, y)) << x << "," << y;
    EXPECT_NE(pixel(304, 100), line);
    EXPECT_GT(drawn_columns(kRightSide), 150);
    int right_of_panel = 0;
    for (int x = 208; x < 304; ++x) right_of_panel += !trace_rows(x).empty();
    EXPECT_EQ(right_of_panel, 0);
  }
};

TEST_F(NarrowRightPanel, Width200SetsTheUnitsTheWindowAndTheMargin) {
  capture(3000, 200);
  EXPECT_EQ(+right.window_end, 2959);
  EXPECT_EQ(+right.window_start, 2759);
  EXPECT_EQ(+left.window_start, 2959 - 296);
}

}  // namespace
