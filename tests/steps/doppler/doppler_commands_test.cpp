// What DOPPLER tells the module, byte for byte, as the simulated module received it:
// the program's and the step's set-up, each button of the live screen, the sweep
// rate when the screen opens and the stop when it closes.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/message_box.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// Program start, the step's set-up and a new capture of gain 5, baseline 64 and
// the record's volume (its command byte; 70 is volume 5); the live screen's volume
// again and sweep rate 4.
std::vector<int> opening(int volume = 70) {
  return {0,  46, 48, 21, 23,   // stop; the step's fixed set-up sequence
          volume, 21,           // the record's volume
          36,                   // gain 5
          178, 64,              // baseline 64
          volume, 21,           // the live screen's volume
          65};                  // sweep rate 4: streaming
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One case of the live screen's commands: the step's record (doppler_step's, with
// the tweak), the buttons clicked in order (the last one leaves the screen) and
// every byte the module received. The checks run on the live screen before the
// leaving click, and on the simulated module after the step returned.
struct CommandCase {
  const char* name;
  void (*tweak)(DopplerStepRecord&);
  std::vector<int> clicks;
  std::vector<int> sent;
  void (*on_screen)() = nullptr;
  void (*module_after)(const q7sim::VascularModule&) = nullptr;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

namespace ev = doppler_event;

void as_it_is(DopplerStepRecord&) {}
void volume_0(DopplerStepRecord& r) { r.volume = 0; }
void volume_1(DopplerStepRecord& r) { r.volume = 1; }
// Bit 0 of a group's flags locks its buttons.
void gain_locked(DopplerStepRecord& r) { r.gain_flags = 0x03; }
void baseline_locked(DopplerStepRecord& r) { r.baseline_flags = 0x03; }
void probe_locked(DopplerStepRecord& r) { r.probe_flags = 0x03; }
void volume_locked(DopplerStepRecord& r) { r.volume_flags = 0x03; }
void record_commands(DopplerStepRecord& r) {
  r.probe_flags = 0x02 | 0x04 | 0x08 | 0x10;  // invert, command 5, command 4
  r.filter_code = 0x08 | 4;                   // 7 Hz on the second bank
  r.sweep_rate = 2;
  r.output_code = 1;
  setup->auto_cuff_select = 1;
}

void gain_stays() { EXPECT_EQ(+capture_record.gain, 5); }
void baseline_stays() { EXPECT_EQ(+capture_record.baseline, 64); }
void probe_stays() { EXPECT_EQ(+capture_record.probe, 16); }
void volume_stays() { EXPECT_EQ(doppler.volume, 5); }
bool shows(DopplerLiveRow r, char separator) { return std::strchr(doppler_live_buttons[r].label, separator) != nullptr; }

const CommandCase kCommandCases[] = {
    {"GainUp", as_it_is, {ev::kGainUp, kNavExit}, joined(opening(), {37, 0}),  // gain 6; the stop on leaving
     nullptr, [](const q7sim::VascularModule& m) { EXPECT_EQ(m.channel(q7sim::kRight).gain, 6); }},
    {"BaselineDown", as_it_is, {ev::kBaselineDown, kNavExit}, joined(opening(), {178, 63, 0})},
    {"ProbeSendsTheVolumeAgain", as_it_is, {ev::kProbe, kNavExit}, joined(opening(), {70, 21, 0})},
    {"Invert", as_it_is, {ev::kInvert, kNavExit}, joined(opening(), {49, 0}),
     nullptr, [](const q7sim::VascularModule& m) { EXPECT_TRUE(m.channel(q7sim::kRight).inverted); }},
    {"FilterAt28HzAtSweepRate4", as_it_is, {ev::kFilter, kNavExit}, joined(opening(), {208, 34, 0})},
    {"VolumeUp", as_it_is, {ev::kVolumeUp, kNavExit}, joined(opening(), {71, 21, 0})},
    {"MuteAfterVolumeUp", as_it_is, {ev::kVolumeUp, ev::kMute, kNavExit}, joined(opening(), {71, 21, 78, 21, 0}),
     [] {
       EXPECT_EQ(doppler.volume, 0);
       EXPECT_EQ(doppler.mute_memory, 6);
       EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOn);
       EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOff);
     }},
    {"MuteAgainBringsBackTheVolumeBefore", as_it_is, {ev::kVolumeUp, ev::kMute, ev::kMute, kNavExit},
     joined(opening(), {71, 21, 78, 21, 71, 21, 0}),
     nullptr, [](const q7sim::VascularModule& m) { EXPECT_EQ(m.volume(), 6); }},

    {"GainUpLocked", gain_locked, {ev::kGainUp, kNavExit}, joined(opening(), {0}), gain_stays},
    {"GainDownLocked", gain_locked, {ev::kGainDown, kNavExit}, joined(opening(), {0}), gain_stays},
    {"BaselineUpLocked", baseline_locked, {ev::kBaselineUp, kNavExit}, joined(opening(), {0}), baseline_stays},
    {"BaselineDownLocked", baseline_locked, {ev::kBaselineDown, kNavExit}, joined(opening(), {0}), baseline_stays},
    {"ProbeLocked", probe_locked, {ev::kProbe, kNavExit}, joined(opening(), {0}), probe_stays},
    {"InvertHasNoLock", probe_locked, {ev::kInvert, kNavExit}, joined(opening(), {49, 0})},
    {"VolumeUpLocked", volume_locked, {ev::kVolumeUp, kNavExit}, joined(opening(), {0}), volume_stays},
    {"VolumeDownLocked", volume_locked, {ev::kVolumeDown, kNavExit}, joined(opening(), {0}), volume_stays},
    {"MuteLocked", volume_locked, {ev::kMute, kNavExit}, joined(opening(), {0}), volume_stays},

    {"VolumeDownToZero", volume_1, {ev::kVolumeDown, kNavExit}, joined(opening(56), {78, 21, 0}),
     [] {
       EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonOff) << "greyed while held, gone after";
       EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOn);
       EXPECT_TRUE(shows(kLiveUnMute, '^'));
       EXPECT_TRUE(shows(kLiveMute, '|'));
     }},
    {"MuteAfterVolumeDownToZeroBringsBackThree", volume_1, {ev::kVolumeDown, ev::kMute, kNavExit},
     joined(opening(56), {78, 21, 58, 21, 0}),
     [] {
       EXPECT_EQ(doppler.volume, 3);
       EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonOn);
       EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOn);
     }},
    // At volume 0 Volume DOWN opens greyed, not off: Volume UP must still bring it
    // back and switch UnMute for Mute, or UnMute would take the volume back to 0.
    {"VolumeZeroOpensWithVolumeDownGreyed", volume_0, {kNavExit}, joined(opening(78), {0}),
     [] {
       EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonGreyed);
       EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOn);
       EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOff);
     }},
    {"VolumeUpFromZeroShowsVolumeDownAndEnablesMute", volume_0, {ev::kVolumeUp, kNavExit},
     joined(opening(78), {56, 21, 0}),
     [] {
       EXPECT_EQ(doppler.volume, 1);
       EXPECT_EQ(doppler.mute_memory, 0);
       EXPECT_EQ(doppler_live_buttons[kLiveVolumeDown].state, kButtonOn);
       EXPECT_EQ(doppler_live_buttons[kLiveMute].state, kButtonOn);
       EXPECT_TRUE(shows(kLiveMute, '^'));
       EXPECT_EQ(doppler_live_buttons[kLiveUnMute].state, kButtonOff);
       EXPECT_TRUE(shows(kLiveUnMute, '|'));
     }},

    {"RecordAsksForInvertCommandsAndOutputs", record_commands, {kNavBack},
     {0, 46, 48, 21, 23, 70, 21, 36, 178, 64,
      49, 5, 4,       // the record's probe-group commands
      20,             // outputs: first pair, output 1
      208, 68 + 136,  // module filter at rate 2, second bank
      70, 21, 63,     // live screen: volume, sweep rate 2
      0}},
};

struct DopplerCommands : DopplerTest, testing::WithParamInterface<CommandCase> {};

TEST_P(DopplerCommands, ModuleReceivesWhatTheScreenAsks) {
  const CommandCase& c = GetParam();
  ASSERT_FALSE(c.clicks.empty()) << "the last click leaves the screen";
  q7test::StudyBuilder b;
  auto r = q7test::doppler_step("RIGHT ", "Common Carotid");
  c.tweak(r);
  b.add(r);
  write_study(b);
  start_sim();
  InputScript s;
  s.wait_table(doppler_live_buttons);
  for (std::size_t i = 0; i + 1 < c.clicks.size(); ++i) s.click(c.clicks[i]);
  if (c.on_screen) s.then(c.on_screen);
  s.click(c.clicks.back());
  EXPECT_EQ(run(1, 1, 1), c.clicks.back());
  EXPECT_SCRIPT_DONE(s);
  host::advance_clock_ms(50);
  module().advance(host::micros());
  EXPECT_EQ(module_bytes(), c.sent);
  if (c.module_after) c.module_after(module());
  EXPECT_FALSE(module().streaming());
  EXPECT_FALSE(root.exists(file_of_step(1))) << "nothing is written without a capture";
}

INSTANTIATE_TEST_SUITE_P(LiveButtons, DopplerCommands, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& row) { return std::string(row.param.name); });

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
    InputScript s;
    s.answer_message(kIdOk);  // the operator is told why
    EXPECT_EQ(run(1, 1, 1), kNavFailed) << probe;
    EXPECT_SCRIPT_DONE(s) << probe;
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
  EXPECT_SCRIPT_DONE(s);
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
