// DUALPVR's readouts on packets the test chooses: the status value scaled by
// 1000/2692, the cc indicators updated once a packet, the pressure under each
// side, and the trace that an inflation to target starts again.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/surface.h"
#include "trace/trace_readouts.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;
namespace ev = dual_event;

constexpr int kStatus = 8192;  // what the module adds to a status value

// Gives each test a Thigh pair and a scripted module, so that a test decides which packets arrive
// and can tie a readout to one of them.
class Readouts : public DualTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because write_study and start_scripted are inherited from the
    // fixture it prepares.
    DualTest::SetUp();
    q7test::StudyBuilder b;
    q7test::add_pair(b, q7test::pvr_step, "Thigh");
    write_study(b);
    start_scripted();
  }
  // v1 and aux1 belong to RIGHT, v2 and aux2 to LEFT: a value and the cuff pressure sent with it.
  // A value with kStatus added is taken as a status value, a small one as a trace sample.
  void queue(int v1, int v2, int aux1 = 0, int aux2 = 0) { scripted.queue(q7test::module_packet(v1, v2, aux1, aux2)); }
  // Counts the lines gathered since debug_lines was last cleared, so a test has to call
  // collect_debug first and clear the lines before the packet it measures.
  int cc_updates() const { return static_cast<int>(debug_lines.size()); }
};

struct ScaledCase {
  int word30;
  const char* shown;
};

TEST_F(Readouts, Word30IsShownScaledAndCappedAt999) {
  // 1346 * 1000 / 2692 is 500, and 27 * 1000 / 2692 is 10, padded to three places. 2692 itself
  // would give 1000, one digit too many, so it shows 999, as does 5000.
  const ScaledCase cases[] = {{1346, "500"}, {2692, "999"}, {5000, "999"}, {27, " 10"}};
  InputScript s;
  s.wait_table(dualpvr_live_buttons);
  for (const ScaledCase& c : cases) {
    // The loop only lines up steps that run later, inside run_pvr, so each lambda keeps its own
    // copy of c. LEFT gets the plain sample 40, which leaves RIGHT as the only side with a status
    // value.
    s.then([this, c] { queue(kStatus + c.word30, 40); })
        .wait_ms(20)
        .then([c] {
          SCOPED_TRACE(c.word30);
          // The record keeps the raw value, even 5000; only what is drawn is clipped to 2692.
          EXPECT_EQ(+capture_record.module_value, c.word30);
          // The readout drew the value, clipped to the top of its scale.
          EXPECT_EQ(dualpvr.scaled_shown[kRightSide], std::min(c.word30, 2692));
          // Room for three characters and the closing NUL.
          char digits[4];
          scaled_readout_digits(c.word30, digits);
          EXPECT_STREQ(digits, c.shown);
        });
  }
  s.click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

struct CcCase {
  const char* what;
  int right, left;  // the packet's two values
  int updates;
};

TEST_F(Readouts, EachPacketWithAStatusValueUpdatesTheCcIndicatorsOnce) {
  // Two status values in one packet still make one update, and two samples make none. The order of
  // the rows matters: the last status packet is 300 against 200, and the samples after it must
  // leave the indicators as they are for the checks below the loop.
  const CcCase cases[] = {
      {"right status", kStatus + 116, 50, 1},
      {"left status", 50, kStatus + 100, 1},
      {"both status", kStatus + 300, kStatus + 200, 1},
      {"both samples", 60, 70, 0},
  };
  collect_debug("DUALPVR - cc indicators");
  InputScript s;
  s.wait_table(dualpvr_live_buttons);
  for (const CcCase& c : cases) {
    s.then([this, c] {
       // Cleared before the packet is queued, so that the count covers this packet alone.
       debug_lines.clear();
       queue(c.right, c.left);
     })
        .wait_ms(20)
        .then([this, c] { EXPECT_EQ(cc_updates(), c.updates) << c.what; });
  }
  // RIGHT 300 against LEFT 200: the RIGHT side's indicator is lit, the LEFT one's not.
  s.then([this] {
     // A side lights when it is more than 15 % above the other: 200 * 1.15 is 230, which 300
     // passes. Further down 100 * 1.15 is 115, so 115 lights nothing and 116 does.
     EXPECT_TRUE(shows_bitmap("dpv_ind_cc", 213, 212));
     EXPECT_FALSE(shows_bitmap("dpv_ind_cc", 540, 212));
   })
      .then([this] { queue(kStatus + 100, kStatus + 115); })
      .wait_ms(20)
      .then([this] {
        EXPECT_FALSE(shows_bitmap("dpv_ind_cc", 213, 212));
        EXPECT_FALSE(shows_bitmap("dpv_ind_cc", 540, 212)) << "115 is not more than 15 % above 100";
      })
      .then([this] { queue(kStatus + 100, kStatus + 116); })
      .wait_ms(20)
      .then([this] {
        EXPECT_FALSE(shows_bitmap("dpv_ind_cc", 213, 212));
        EXPECT_TRUE(shows_bitmap("dpv_ind_cc", 540, 212)) << "116 is";
      })
      // A frozen side's values still count; a side without result stops the updates.
      .click(109)
      .then([this] {
        debug_lines.clear();
        queue(kStatus + 400, 30);
      })
      .wait_ms(20)
      .then([this] {
        // The 400 reaches the frozen RIGHT side and triggers an update, but the record stays at
        // 100 from the packet before the freeze.
        EXPECT_EQ(cc_updates(), 1);
        EXPECT_EQ(+capture_record.module_value, 100) << "a frozen side keeps its own";
      })
      .click(110)
      .then([this] {
        debug_lines.clear();
        queue(kStatus + 400, kStatus + 500);
      })
      .wait_ms(20)
      .then([this] { EXPECT_EQ(cc_updates(), 0); })
      .click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(Readouts, InflationToTargetRestartsTheTraceAndHeldInflationDoesNot) {
  InputScript s;
  s.wait_table(dualpvr_live_buttons)
      .then([this] {
        // Values from 100 to 119 lie far below kStatus, so all 20 packets enter both traces as
        // samples.
        for (int i = 0; i < 20; ++i) queue(100 + i, 100 + i, 30, 31);
      })
      .wait_ms(50)
      .then([] { EXPECT_EQ(+capture_record.sample_count, 20); })
      .click(ev::kInflate)
      .then([] {
        // Both traces are emptied by the key itself, before another packet arrives. The next
        // packet then becomes sample 0, with its pressure at the same index of channel2.
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(+capture_record_left.sample_count, 0);
      })
      .then([this] { queue(90, 90, 65, 64); })
      .wait_ms(20)
      .then([] {
        EXPECT_EQ(+capture_record.sample_count, 1);
        EXPECT_EQ(+capture_record.channel2[0], 65) << "the cuff pressure under the sample";
        EXPECT_EQ(+capture_record_left.channel2[0], 64);
      })
      .click(kNavNext)
      .wait_table(dual_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // The file holds just the sample taken after the restart; the 20 before it are gone.
  EXPECT_EQ(+saved(1).sample_count, 1);
  EXPECT_EQ(+saved(1).probe, kProbePvrRight);
  EXPECT_EQ(+saved(2).probe, kProbePvrLeft);
}

TEST_F(Readouts, TheTickShowsTheLastPressureOfEachSideThatIsNotFrozen) {
  InputScript s;
  // Pressures are refreshed on a timed tick and not with each packet, so the waits are 600 ms
  // instead of the 20 ms that suffice for the other readouts.
  s.wait_table(dualpvr_live_buttons)
      .then([this] { queue(100, 100, 55, 66); })
      .wait_ms(600)
      .then([] {
        EXPECT_EQ(dualpvr.pressure_shown[kRightSide], 55);
        EXPECT_EQ(dualpvr.pressure_shown[kLeftSide], 66);
      })
      .click(109)
      .then([this] { queue(100, 100, 77, 88); })
      .wait_ms(600)
      .then([] {
        EXPECT_EQ(dualpvr.pressure_shown[kRightSide], 55) << "frozen: not refreshed";
        EXPECT_EQ(dualpvr.pressure_shown[kLeftSide], 88);
      })
      .click(kNavExit);
  EXPECT_EQ(run_pvr(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
