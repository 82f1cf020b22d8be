// The trace filter: what the module is told for each code and sweep rate, and the
// program's own low-pass filter over the samples.
#include "trace/trace_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/module_link.h"
#include "kit/hardware_setup.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/module_config.h"

namespace {

// Checks how a filter code and sweep rate are split between the module and the program.
// set_trace_filter sends the module its command over the scripted port and sets up the
// TraceFilter, whose cutoff is 0 when the program is not to filter; filter_trace_sample then takes
// the samples one at a time. The filter carries its history from sample to sample, so tests call
// the set-up again wherever they need a fresh start.
class TraceFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7test::configure_module_on_com1();
    host::attach_serial_peer(1, &module);
    ASSERT_EQ(open_module_port(), 0);
  }
  void TearDown() override {
    close_module_port();
    host::attach_serial_peer(1, nullptr);
  }
  std::vector<std::uint8_t> sent_for(int code, int rate) {
    // The peer gathers everything it receives, so it is emptied first to leave only this call's
    // bytes.
    module.received.clear();
    set_trace_filter(code, rate, filter);
    return module.received;
  }

  q7test::ScriptedPeer module;
  TraceFilter filter;
};

// The value after 208 starts at 102 for rate 0 and falls by 17 with each rate, down to 34 at rate
// 4. Bit 3 of the code adds 136: code 5 | 8 at rate 2 gives 68 + 136 = 204.
TEST_F(TraceFilterTest, ModuleValueByRateAndBank) {
  struct Case {
    int code, rate;
    std::vector<std::uint8_t> sent;
    bool software;
  } cases[] = {
      {0, 4, {}, false},            // off: nothing sent
      {1, 4, {}, false},            // cutoff 1 is not used
      {6, 4, {}, false},
      {2, 0, {208, 102}, false},    // rate 0: the module alone
      {2 | 8, 0, {208, 238}, false},
      {5, 1, {208, 85}, true},
      {4, 1, {208, 85}, false},
      {3, 2, {208, 68}, false},     // rate 2 with cutoff 3: the module filters, the program not
      {4, 2, {208, 68}, true},
      {5 | 8, 2, {208, 68 + 136}, true},
      {3, 3, {208, 51}, true},
      {2, 3, {208, 51}, false},
      {2, 4, {208, 34}, true},
      {5, 5, {}, false},            // no such sweep rate
      {5, -1, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sent_for(c.code, c.rate), c.sent) << "code " << c.code << " rate " << c.rate;
    // The same filter serves every case, so a code or rate that is turned down must also switch
    // off what the case before had set up.
    EXPECT_EQ(filter.cutoff != 0, c.software) << "code " << c.code << " rate " << c.rate;
  }
}

TEST_F(TraceFilterTest, SteadyInputPassesUnchangedThroughEveryRow) {
  int rows = 0;
  for (int cutoff = 2; cutoff <= 5; ++cutoff) {
    for (int rate = 1; rate <= 4; ++rate) {
      set_trace_filter(cutoff, rate, filter);
      // Sixteen pairs are tried; the six that the program does not filter are skipped, which
      // leaves the ten counted below.
      if (filter.cutoff == 0) continue;
      ++rows;
      for (int level : {0, 1, 64, 128, 200, 255, 256}) {
        // Set up again for each level, or the first samples would still carry the level before.
        set_trace_filter(cutoff, rate, filter);
        for (int i = 0; i < 400; ++i) {
          ASSERT_EQ(filter_trace_sample(level, filter), level)
              << "cutoff " << cutoff << " rate " << rate << " level " << level << " sample " << i;
        }
      }
    }
  }
  EXPECT_EQ(rows, 10) << "every row of the table";
}

TEST_F(TraceFilterTest, AStepIsSmoothedAndSettles) {
  set_trace_filter(5, 4, filter);  // 3.5 Hz at the fastest sweep: the smoothest row
  // The first sample after a set-up passes unchanged and becomes the starting level, so the 200
  // that follows is a true step of 160.
  filter_trace_sample(40, filter);
  std::vector<int> out;
  for (int i = 0; i < 300; ++i) out.push_back(filter_trace_sample(200, filter));
  EXPECT_LT(out[0], 60) << "the step does not come through at once";
  EXPECT_GT(out[40], out[5]);
  EXPECT_EQ(out.back(), 200);
}

TEST_F(TraceFilterTest, Rate2WithCutoff3FiltersNothingInSoftware) {
  set_trace_filter(3, 2, filter);
  EXPECT_EQ(filter_trace_sample(40, filter), 40);
  EXPECT_EQ(filter_trace_sample(200, filter), 200);
  EXPECT_EQ(filter_trace_sample(300, filter), 300) << "off: even an out-of-range input passes";
}

TEST_F(TraceFilterTest, OutOfRangeInputs) {
  set_trace_filter(4, 4, filter);
  EXPECT_EQ(filter_trace_sample(300, filter), 257) << "above 256 counts as a gap";
  // The set-up is repeated so that -20 is again a first sample, with nothing of the 300 before it.
  set_trace_filter(4, 4, filter);
  EXPECT_EQ(filter_trace_sample(-20, filter), 0);
}

TEST_F(TraceFilterTest, EachSetUpRestartsWithoutATransient) {
  set_trace_filter(5, 4, filter);
  for (int i = 0; i < 50; ++i) filter_trace_sample(20, filter);
  set_trace_filter(5, 4, filter);
  // Without the restart, fifty samples at 20 would hold this output well below 220.
  EXPECT_EQ(filter_trace_sample(220, filter), 220);
}

}  // namespace
