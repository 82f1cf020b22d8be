// The live screen tells the operator when the module stops sending, and takes the
// words back when packets return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// Runs a live Doppler screen under a timed input script and watches two outputs, the debug log and
// the pixels of the status line. The script saves the line as first drawn, then compares it before
// two silent seconds, after them, and once a packet has arrived.
struct ModuleSilenceTest : DopplerTest {
  std::vector<std::uint32_t> status_line() const {
    std::vector<std::uint32_t> out;
    for (int y = 2; y < 24; ++y)
      for (int x = 20; x < 424; ++x) out.push_back(pixel(x, y));
    return out;
  }
  bool logged(std::string_view text) const {
    for (const auto& l : debug)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> debug;
};

TEST_F(ModuleSilenceTest, TwoSilentSecondsAreShownAndThePacketsTakeTheWordsBack) {
  q7test::StudyBuilder b;
  b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
  write_study(b);
  start_scripted();
  host::set_debug_sink([this](std::string_view line) { debug.emplace_back(line); });
  // Filled in by the first script step and compared by later ones, so it has to outlive the run.
  std::vector<std::uint32_t> own;
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([&] { own = status_line(); })
      .wait_ms(1900)
      .then([&] {
        EXPECT_FALSE(logged("sent nothing")) << "not yet two seconds";
        EXPECT_EQ(status_line(), own);
      })
      .wait_ms(200)
      .then([&] {
        // 1900 + 200 ms have now gone by, just past the two-second limit.
        EXPECT_TRUE(logged("the vascular module has sent nothing for 2 s"));
        EXPECT_NE(status_line(), own);
        scripted.queue(q7test::packet(120));
      })
      .wait_ms(50)
      .then([&] {
        EXPECT_TRUE(logged("the vascular module is sending again"));
        EXPECT_EQ(status_line(), own) << "the side and site are back";
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  // The sink holds a pointer to this fixture, so it is removed before the fixture goes away.
  host::set_debug_sink(nullptr);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
