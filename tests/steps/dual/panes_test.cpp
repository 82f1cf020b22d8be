// The capture panes and the keys of the live screen: a side's Do Over, the
// hidden Do Over from the keypad, and the gain and baseline keys that follow the
// limit words of the active sides.
#include <gtest/gtest.h>

#include "kit/kit_services.h"
#include "tests/steps/dual/dual_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualTest;
using q7test::InputScript;
namespace ev = dual_event;

int g_pad_key = -1;  // the front keypad's key held, -1 none
// A free function has nowhere to keep the key, so the script passes it through g_pad_key.
int held_pad_key() { return g_pad_key; }

// Live-screen fixture whose front keypad is played by the script. A test writes its pair with
// study(), starts the simulator, queues its actions and checks, and only then calls run_ppg, which
// plays them.
class Panes : public DualTest {
 public:
  // The base set-up goes first so that the keypad reader installed here stays in place. The key is
  // cleared because the global would otherwise carry over from a test that stopped while holding
  // one.
  void SetUp() override {
    DualTest::SetUp();
    g_pad_key = -1;
    kit_services.read_keypad = held_pad_key;
  }
  // Writes a study of one pair. The gains decide where each side starts between the ends 0 and 10,
  // which lets a test begin at a limit or one press away from it.
  void study(std::int8_t right_gain = 5, std::int8_t left_gain = 5) {
    q7test::StudyBuilder b;
    auto r = q7test::ppg_step("RIGHT ", "Great Toe");
    auto l = q7test::ppg_step(" LEFT ", "Great Toe");
    r.gain = right_gain;
    l.gain = left_gain;
    b.add(r).add(l);
    write_study(b);
  }
  // A key of the front keypad pressed and let go.
  static void pad(InputScript& s, int key) {
    // Held and then released for 80 ms each, so that the running screen can notice both the press
    // and the release. The key is captured by value because the lambda runs long after this call
    // has returned.
    s.then([key] { g_pad_key = key; }).wait_ms(80).then([] { g_pad_key = -1; }).wait_ms(80);
  }
  // Static, so that lambdas without a capture can call it.
  static ButtonDef* row(int r) { return &dualppg_live_buttons[r]; }
};

// Follows RIGHT through one cycle: touched, it is frozen and drops out of the active sides while
// LEFT goes on; its Do Over empties the capture and makes both sides active again.
TEST_F(Panes, ASidesDoOverSetsItAcquiringAgain) {
  study();
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .wait_ms(300)
      .click(109)
      .then([] {
        EXPECT_EQ(dualppg.frozen[kRightSide], 1);
        EXPECT_EQ(dualppg.active, kLeftBit);
        EXPECT_EQ(row(kDualLiveRightPane)->state, kButtonOff) << "the choices take the touches";
        EXPECT_EQ(row(kDualLiveRightDoOver)->state, kButtonOn);
        // The marker in the label changes with the state: '^' while the key is offered, '|' once
        // it is hidden again.
        EXPECT_NE(std::strchr(row(kDualLiveRightDoOver)->label, '^'), nullptr);
      })
      .wait_ms(300)
      .then([] { EXPECT_GT(+capture_record.sample_count, 20) << "held: no longer acquiring, but kept"; })
      .click(111)
      .then([] {
        EXPECT_EQ(dualppg.frozen[kRightSide], 0);
        EXPECT_EQ(dualppg.active, kBothSides);
        // Zero is expected right after the click, before new samples arrive; the check 300 ms
        // later shows that acquiring has really resumed.
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(row(kDualLiveRightPane)->state, kButtonGreyed) << "an invisible touch region again";
        EXPECT_EQ(row(kDualLiveRightDoOver)->state, kButtonOff);
        EXPECT_NE(std::strchr(row(kDualLiveRightDoOver)->label, '|'), nullptr);
      })
      .wait_ms(300)
      .then([] { EXPECT_GT(+capture_record.sample_count, 10); })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(has_file(1)) << "no side held on leaving";
}

// Uses the keypad key twice: first with both sides frozen, then with nothing frozen but LEFT left
// out by Side. In both cases the inactive sides must come back.
TEST_F(Panes, TheHiddenDoOverReopensEverySideThatIsNotActive) {
  study();
  int left_before = 0;
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons).wait_ms(300).click(109).click(113).then([] {
    EXPECT_EQ(dualppg.active, 0);
  });
  // Nothing is active at this point, so this single press has to reopen both sides.
  pad(s, 18);
  s.then([] {
     EXPECT_EQ(dualppg.frozen[kRightSide], 0);
     EXPECT_EQ(dualppg.frozen[kLeftSide], 0);
     EXPECT_EQ(dualppg.active, kBothSides);
     EXPECT_EQ(row(kDualLiveSide)->state, kButtonOn);
     // The choice keys of both panes must be gone too, or a side could be deleted or kept while it
     // is acquiring.
     for (int r : {kDualLiveRightDelete, kDualLiveLeftKeep}) EXPECT_EQ(row(r)->state, kButtonOff) << r;
   })
      .click(ev::kSide)  // the RIGHT side alone: the LEFT one is not active
      .wait_ms(500)
      .then([&] {
        left_before = capture_record_left.sample_count;
        // More than 40 samples are needed so that the later check for at least 20 fewer cannot be
        // met by chance.
        EXPECT_GT(left_before, 40);
      });
  pad(s, 18);
  s.then([&] {
     EXPECT_EQ(dualppg.active, kBothSides);
     // LEFT had over 40 samples. If it had merely become active again the count would have grown;
     // a clearly smaller one proves that the capture restarted.
     EXPECT_LT(+capture_record_left.sample_count, left_before - 20) << "reopened: its trace starts again";
   })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// Both sides start at 9, so one press brings them to the top value 10. The key is only greyed
// while the finger is on it and is taken away on release.
TEST_F(Panes, AKeyThatReachesTheLimitIsGreyedWhilePressedAndGoesOnRelease) {
  study(9, 9);
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .press(ev::kGainUp)
      .then([] {
        EXPECT_EQ(+capture_record.gain, 10);
        EXPECT_EQ(+capture_record_left.gain, 10);
        EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonGreyed);
        // The word is masked and compared with the whole mask, so other limit bits that are set do
        // not disturb the check.
        EXPECT_EQ(dualppg.gain_limits & limit_bits::kUpBlocked, limit_bits::kUpBlocked);
      })
      .release()
      .wait_ms(50)
      .then([] {
        // Only the direction that is used up disappears; DOWN stays because neither side is at the
        // bottom.
        EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOff);
        EXPECT_EQ(row(kDualLiveGainDown)->state, kButtonOn);
      })
      .click(ev::kSide)  // RIGHT alone, at the top
      .click(ev::kGainDown)  // RIGHT to 9: UP comes back
      .then([] {
        // With RIGHT alone active the press changes only its gain, 10 to 9, and LEFT stays at 10.
        // The Side presses that follow show UP depending on the active sides: gone for LEFT alone,
        // back for both.
        EXPECT_EQ(+capture_record.gain, 9);
        EXPECT_EQ(+capture_record_left.gain, 10);
        EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOn);
      })
      .click(ev::kSide)  // LEFT alone, still at the top
      .then([] { EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOff); })
      .click(ev::kSide)  // both: not both at the top
      .then([] { EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOn); })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// RIGHT opens at 10 and LEFT at 0. The limits must already be known when the screen is first
// drawn, without a key press to work them out.
TEST_F(Panes, TheLiveScreenOpensWithTheKeysOfItsCapturesLimits) {
  study(10, 0);
  start_sim();
  InputScript s;
  s.wait_table(dualppg_live_buttons)
      .then([] {
        // Both sides active: neither key has both sides at its end.
        EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOn);
        EXPECT_EQ(row(kDualLiveGainDown)->state, kButtonOn);
        // The low four bits must hold exactly these two ends, so a wrongly set RIGHT bottom or
        // LEFT top would fail as well.
        EXPECT_EQ(dualppg.gain_limits & 0x0F, limit_bits::kGainRightTop | limit_bits::kGainLeftBottom);
      })
      .click(ev::kSide)
      .then([] {
        // Turning to RIGHT alone changes no gain, yet UP goes, because the only active side is at
        // its top.
        EXPECT_EQ(row(kDualLiveGainUp)->state, kButtonOff);
        EXPECT_EQ(row(kDualLiveGainDown)->state, kButtonOn);
      })
      .click(kNavExit);
  EXPECT_EQ(run_ppg(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// The limit words' blocked keys for each choice of active sides.
TEST(LimitWords, BothSidesMustStandAtAnEndToBlockAndNoSideBlocksBoth) {
  namespace lb = limit_bits;
  // The end bits are given in the order RIGHT, LEFT, one array for each direction.
  const std::array<std::uint16_t, 2> top {lb::kGainRightTop, lb::kGainLeftTop};
  const std::array<std::uint16_t, 2> bottom {lb::kGainRightBottom, lb::kGainLeftBottom};
  struct Case {
    std::uint16_t word, active, blocked;
  };
  // A direction is blocked when every active side is at that end. RIGHT at the top therefore
  // blocks UP for RIGHT alone but not for both or for LEFT. With no side active the condition
  // holds trivially, so the last row has both directions blocked.
  const Case cases[] = {
      {0, kBothSides, 0},
      {lb::kGainRightTop, kBothSides, 0},
      {lb::kGainRightTop | lb::kGainLeftTop, kBothSides, lb::kUpBlocked},
      {lb::kGainRightTop, kRightBit, lb::kUpBlocked},
      {lb::kGainRightTop, kLeftBit, 0},
      {lb::kGainLeftBottom, kLeftBit, lb::kDownBlocked},
      {lb::kGainRightBottom | lb::kGainLeftBottom | lb::kGainRightTop, kBothSides, lb::kDownBlocked},
      {0, 0, lb::kUpBlocked | lb::kDownBlocked},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blocked_keys(c.word, c.active, top, bottom), c.blocked) << c.word << " " << c.active;

  std::uint16_t w = 0;
  // The flag helpers in small numbers: clearing 4 from 5 leaves 1; 7 contains both bits of 5,
  // while 6 lacks bit 1. Asking for no flags at all is always met.
  set_flag_bits(w, 0x05);
  EXPECT_EQ(w, 0x05);
  clear_flag_bits(w, 0x04);
  EXPECT_EQ(w, 0x01);
  EXPECT_TRUE(has_all_flags(0x07, 0x05));
  EXPECT_FALSE(has_all_flags(0x06, 0x05));
  EXPECT_TRUE(has_all_flags(0x06, 0));
}

}  // namespace
