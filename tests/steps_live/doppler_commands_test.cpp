// What DOPPLER tells the module, byte for byte, as the simulated module received it:
// the program's and the step's set-up, each button of the live screen, the sweep
// rate when the screen opens and the stop when it closes.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/steps_live/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// Program start, the step's set-up and a new capture of gain 5, baseline 64 and
// volume 5; the live screen's volume again and sweep rate 4.
const std::vector<int> kOpening = {0,  46, 48, 21, 23,   // stop; the step's fixed set-up sequence
                                   70, 21,               // volume 5
                                   36,                   // gain 5
                                   178, 64,              // baseline 64
                                   70, 21,               // the live screen's volume
                                   65};                  // sweep rate 4: streaming

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DopplerTest, EachButtonSendsItsCommand) {
  q7test::StudyBuilder b;
  b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .click(doppler_event::kGainUp)
      .click(doppler_event::kBaselineDown)
      .click(doppler_event::kProbe)
      .click(doppler_event::kInvert)
      .click(doppler_event::kFilter)
      .click(doppler_event::kVolumeUp)
      .click(doppler_event::kMute)
      .then([] {
        EXPECT_EQ(doppler.volume, 0);
        EXPECT_EQ(doppler.mute_memory, 6);
        EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOn);
        EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOff);
      })
      .click(doppler_event::kMute)
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), joined(kOpening, {37,          // gain 6
                                              178, 63,     // baseline 63
                                              70, 21,      // probe: the volume commands again
                                              49,          // invert on
                                              208, 34,     // filter 28 Hz at sweep rate 4
                                              71, 21,      // volume 6
                                              78, 21,      // Mute: volume 0
                                              71, 21,      // Mute again: 6 back
                                              0}));        // leaving
  EXPECT_EQ(module().volume(), 6);
  EXPECT_EQ(module().channel(q7sim::kRight).gain, 6);
  EXPECT_TRUE(module().channel(q7sim::kRight).inverted);
  EXPECT_FALSE(module().streaming());
  EXPECT_FALSE(root.exists(file_of_step(1))) << "nothing is written without a capture";
}

TEST_F(DopplerTest, RecordAsksForInvertCommandsAndOutputs) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Vertebral");
  r.probe_flags = 0x02 | 0x04 | 0x08 | 0x10;  // invert, command 5, command 4
  r.filter_code = 0x08 | 4;                   // 7 Hz on the second bank
  r.sweep_rate = 2;
  r.output_code = 1;
  b.add(r);
  write_study(b);
  setup->auto_cuff_select = 1;
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons).click(kNavBack);
  EXPECT_EQ(run(1, 1, 1), kNavBack);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), (std::vector<int> {0, 46, 48, 21, 23, 70, 21, 36, 178, 64,
                                               49, 5, 4,     // the record's probe-group commands
                                               20,           // outputs: first pair, output 1
                                               208, 68 + 136,  // module filter at rate 2, second bank
                                               70, 21, 63,   // live screen: volume, sweep rate 2
                                               0}));
}

TEST_F(DopplerTest, LockedGroupsIgnoreTheirButtons) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.volume_flags = 0x03;
  r.gain_flags = 0x03;
  r.baseline_flags = 0x03;
  r.probe_flags = 0x03;
  b.add(r);
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .click(doppler_event::kVolumeUp)
      .click(doppler_event::kVolumeDown)
      .click(doppler_event::kMute)
      .click(doppler_event::kGainUp)
      .click(doppler_event::kGainDown)
      .click(doppler_event::kBaselineUp)
      .click(doppler_event::kBaselineDown)
      .click(doppler_event::kProbe)
      .click(doppler_event::kInvert)  // the invert bit has no lock
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), joined(kOpening, {49, 0}));
  EXPECT_EQ(+capture_record.gain, 5);
  EXPECT_EQ(+capture_record.probe, 16);
  EXPECT_EQ(doppler.volume, 5);
}

TEST_F(DopplerTest, VolumeDownToZeroMakesMuteBringBackThree) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.volume = 1;
  b.add(r);
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .click(doppler_event::kVolumeDown)
      .then([] {
        EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonOff) << "greyed while held, gone after";
        EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOn);
        EXPECT_NE(std::strchr(doppler_live_buttons[kLiveUnMute].label, '^'), nullptr);
        EXPECT_NE(std::strchr(doppler_live_buttons[kLiveMute].label, '|'), nullptr);
      })
      .click(doppler_event::kMute)
      .then([] {
        EXPECT_EQ(doppler.volume, 3);
        EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonOn);
        EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOn);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), (std::vector<int> {0, 46, 48, 21, 23, 56, 21, 36, 178, 64, 56, 21, 65,
                                               78, 21,  // volume 0
                                               58, 21,  // Mute: volume 3
                                               0}));
}

// At volume 0 Volume DOWN opens greyed, not off: Volume UP must still bring it
// back and switch UnMute for Mute, or UnMute would take the volume back to 0.
TEST_F(DopplerTest, VolumeUpFromZeroShowsVolumeDownAndEnablesMute) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.volume = 0;
  b.add(r);
  write_study(b);
  start_sim();
  const ButtonDef* rows = doppler_live_buttons;
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .then([rows] {
        EXPECT_EQ(rows[kLiveVolumeDown].state, kButtonGreyed);
        EXPECT_EQ(rows[kLiveUnMute].state, kButtonOn);
        EXPECT_EQ(rows[kLiveMute].state, kButtonOff);
      })
      .click(doppler_event::kVolumeUp)
      .then([rows] {
        EXPECT_EQ(doppler.volume, 1);
        EXPECT_EQ(doppler.mute_memory, 0);
        EXPECT_EQ(rows[kLiveVolumeDown].state, kButtonOn);
        EXPECT_EQ(rows[kLiveMute].state, kButtonOn);
        EXPECT_NE(std::strchr(rows[kLiveMute].label, '^'), nullptr);
        EXPECT_EQ(rows[kLiveUnMute].state, kButtonOff);
        EXPECT_NE(std::strchr(rows[kLiveUnMute].label, '|'), nullptr);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), (std::vector<int> {0, 46, 48, 21, 23, 78, 21, 36, 178, 64, 78, 21, 65,
                                               56, 21,  // volume 1
                                               0}));
}

// Only the two Doppler probes: another value would show another probe's picture
// and be stored with the capture, so the record is refused like any setting out
// of range.
TEST_F(DopplerTest, ARecordProbeOtherThanTheDopplerProbesIsRefused) {
  for (int probe : {5, 0, 17, 18}) {
    q7test::StudyBuilder b;
    auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
    r.probe = static_cast<std::int8_t>(probe);
    b.add(r);
    write_study(b);
    start_scripted();
    EXPECT_EQ(run(1, 1, 1), kNavFailed) << probe;
    EXPECT_FALSE(root.exists(file_of_step(1))) << probe;
    close_module_port();
  }
}

TEST_F(DopplerTest, GainUpAtNineGreysWhileHeldAndHidesOnRelease) {
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  r.gain = 9;
  b.add(r);
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons)
      .press(doppler_event::kGainUp)
      .wait_ms(20)
      .then([] { EXPECT_EQ(doppler_live_buttons[kLiveGainUp].state, kButtonGreyed); })
      .release()
      .wait_ms(20)
      .then([] {
        EXPECT_EQ(doppler_live_buttons[kLiveGainUp].state, kButtonOff);
        EXPECT_EQ(+capture_record.gain, 10);
      })
      .click(doppler_event::kGainDown)
      .then([] {
        EXPECT_EQ(doppler_live_buttons[kLiveGainUp].state, kButtonOn);
        EXPECT_EQ(+capture_record.gain, 9);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 1, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
}

TEST(DopplerFilterCode, CyclesThroughItsCutoffsKeepingTheBank) {
  EXPECT_EQ(cycle_filter_code(9), 10);
  const int expected[] = {2, 3, 4, 5, 0, 2};
  int code = 0;
  for (int e : expected) {
    code = cycle_filter_code(code);
    EXPECT_EQ(code, e);
  }
  code = 9;
  for (int e : {10, 11, 12, 13, 8}) {
    code = cycle_filter_code(code);
    EXPECT_EQ(code, e);
  }
}

TEST_F(DopplerTest, ProgramIsReachedThroughTheDispatcher) {
  // Type 6 selects the DOPPLER path; no study file makes the frame refuse with 4.
  start_sim();
  EXPECT_EQ(run(1, 1, 1), kNavFailed);
  EXPECT_EQ(find_program(kDopplerPath), &run_doppler_program);
}

}  // namespace
