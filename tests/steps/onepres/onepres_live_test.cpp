// The ONEPRES live screen fed packets the test chooses: which channel and which
// cuff pressure are recorded, the readout, the shared Mute/UnMute place and its
// diagnostics, the volume indicator and the capture's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "tests/steps/onepres/onepres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using q7test::OnePresTest;
namespace ev = onepres_event;

// One pairing of probe and cuff byte, with the values that must reach the two channels.
struct ChannelCase {
  const char* name;
  int probe;
  std::uint8_t cuff;
  int want_value;     // what channel 1 settles at
  int want_pressure;  // channel 2 and the readout
};

// Lets googletest name the case in a failure message.
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

// Packets carry value1 40, value2 200, aux1 90, aux2 150.
const ChannelCase kChannels[] = {
    {"RightPpgRecordsValue1AndAux1", 5, 0x01, 40, 90},
    {"LeftPpgRecordsValue2", 6, 0x01, 200, 90},
    {"DopplerRecordsValue1", 16, 0x01, 40, 90},
    {"Cuff2TakesThePressureFromAux2", 5, 0x02, 40, 150},
    {"Cuff3IsTheRightCuffWithAux2", 6, 0x03, 200, 150},
};

class OnePresChannels : public OnePresTest, public testing::WithParamInterface<ChannelCase> {};

// The four values in a packet all differ, so a value taken from the wrong place cannot pass.
// Probes 5 and 16 record value1 and probe 6 value2; cuff 0x01 reads aux1, while 0x02 and 0x03 read
// aux2.
TEST_P(OnePresChannels, TheProbeChoosesTheValueAndTheCuffByteThePressure) {
  const ChannelCase& c = GetParam();
  write_steps(1, [&c](OnePresStepRecord& r, int) {
    r.probe = static_cast<std::int8_t>(c.probe);
    r.cuff = c.cuff;
  });
  start_scripted();
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([this] {
        // 400 equal packets are enough to let the filter settle and to put more than 300 samples
        // in the capture.
        for (int i = 0; i < 400; ++i) scripted.queue(q7test::module_packet(40, 200, 90, 150));
      })
      .wait_ms(200)
      .then([&c] {
        const TestCapture& k = capture_record;
        // Must hold before the reads below, one of which goes 100 samples back from the window's
        // end. A failed ASSERT leaves this lambda, not the whole test.
        ASSERT_GT(k.sample_count, 300);
        // The filter settles on a constant input.
        EXPECT_NEAR(k.channel1[k.window_end], c.want_value, 2);
        EXPECT_EQ(+k.channel2[k.window_end], c.want_pressure);
        // An older sample is checked as well, so the pressure must have been recorded along the
        // trace and not just at its end.
        EXPECT_EQ(+k.channel2[k.window_end - 100], c.want_pressure);
        EXPECT_EQ(onepres.last_pressure, c.want_pressure);
      })
      .wait_ms(600)
      .then([&c] { EXPECT_EQ(onepres.pressure_shown, c.want_pressure) << "the readout, twice a second"; })
      .click(ev::kCapture)
      .wait_table(onepres_review_buttons)
      .click(kNavNext);
  // With a single step in the study, Next from the review goes past the last one.
  EXPECT_EQ(run_one(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  // From here the checks read the capture back from its file, where those in the script looked at
  // the one in memory.
  const TestCapture k = saved(1);
  EXPECT_EQ(+k.probe, c.probe);
  EXPECT_EQ(+k.window_start, k.window_end - 296);
  EXPECT_EQ(+k.channel2[k.window_end], c.want_pressure);
  EXPECT_NEAR(k.channel1[k.window_end], c.want_value, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnePresChannels, testing::ValuesIn(kChannels),
                         [](const testing::TestParamInfo<ChannelCase>& i) { return std::string(i.param.name); });

TEST_F(OnePresTest, AStatusValueIsKeptAndRestartsTheTraceWithItsPressure) {
  write_steps(1);
  start_scripted();
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([this] {
        // Two ordinary samples go first, so that the trace has something to lose when the third
        // packet arrives.
        scripted.queue(q7test::module_packet(100, 0, 60, 0));
        scripted.queue(q7test::module_packet(100, 0, 61, 0));
        // 1500 is taken as a status, not as a sample: it ends up in `module_value` and the count
        // goes back to 0. Its pressure, 62, is still stored, at index 0 of the emptied trace.
        scripted.queue(q7test::module_packet(1500, 0, 62, 0));
      })
      .wait_ms(30)
      .then([] {
        EXPECT_EQ(+capture_record.module_value, 1500);
        EXPECT_EQ(+capture_record.sample_count, 0);
        EXPECT_EQ(+capture_record.channel2[0], 62) << "the pressure goes under the window end all the same";
        EXPECT_EQ(onepres.last_pressure, 62);
      })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(root.exists(file_of_step(1))) << "EXIT from the live screen writes nothing";
}

TEST_F(OnePresTest, VolumeDownToZeroGivesUnMuteWhichRestoresThree) {
  // Starting at 1, a single Volume Down reaches 0. The volume and the saved volume then go 0, then
  // 3 and 0, then 0 and 3 again.
  write_steps(1, [](OnePresStepRecord& r, int) { r.volume = 1; });
  start_scripted();
  // References to the rows of the shared table, so each step of the script sees their state at
  // that moment.
  const ButtonDef& mute = onepres_live_buttons[kOneLiveMute];
  const ButtonDef& unmute = onepres_live_buttons[kOneLiveUnMute];
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([&] {
        EXPECT_EQ(mute.state, kButtonOn);
        // The separator in the label follows the row's state: ^ while it is on, | while it is off.
        EXPECT_STREQ(mute.label, "Mute^sdp_mute");
        EXPECT_EQ(unmute.state, kButtonOff);
        EXPECT_STREQ(unmute.label, "UnMute|sdp_unmute");
      })
      .click(ev::kVolumeDown)
      .then([&] {
        EXPECT_EQ(onepres.volume, 0);
        EXPECT_EQ(mute.state, kButtonOff);
        EXPECT_STREQ(mute.label, "Mute|sdp_mute");
        EXPECT_EQ(unmute.state, kButtonOn);
        EXPECT_STREQ(unmute.label, "UnMute^sdp_unmute");
        EXPECT_EQ(scripted.received.back(), 78) << "volume 0";
      })
      .click(ev::kMute)
      .then([&] {
        // The volume came to 0 by Volume Down and not by Mute, yet the press brings back 3. The 0
        // it replaces becomes the saved volume, which is why the next press mutes again.
        EXPECT_EQ(onepres.volume, 3);
        EXPECT_EQ(onepres.saved_volume, 0);
        EXPECT_EQ(mute.state, kButtonOn);
        EXPECT_EQ(unmute.state, kButtonOff);
        EXPECT_EQ(scripted.received.back(), 58) << "volume 3";
      })
      .click(ev::kMute)
      .then([&] {
        EXPECT_EQ(onepres.volume, 0) << "Mute swaps back";
        EXPECT_EQ(onepres.saved_volume, 3);
        EXPECT_EQ(unmute.state, kButtonOn);
      })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(OnePresTest, TheVolumeIndicatorShowsTheVolumesPicture) {
  write_steps(1, [](OnePresStepRecord& r, int) { r.volume = 7; });
  start_scripted();
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([this] { EXPECT_TRUE(shows_bitmap("sdp_ind_vol_7", 563, 35)); })
      .click(ev::kVolumeUp)
      .then([this] {
        EXPECT_TRUE(shows_bitmap("sdp_ind_vol_8", 563, 35));
        // The old picture must be gone too, or the new one could have been drawn beside it
        // unnoticed.
        EXPECT_FALSE(shows_bitmap("sdp_ind_vol_7", 563, 35));
      })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// A label without the separator it should have is left as it is, and the
// developer is told which.
struct LabelCase {
  // One broken label and the message it must cause.
  int row;
  const char* broken;  // the label put in the row
  int volume;          // the record's volume: 0 opens with UnMute
  const char* said;
};

TEST_F(OnePresTest, ALabelWithoutItsSeparatorIsLeftAndNamed) {
  // Volume 0 turns Mute off, which looks for ^, and UnMute on, which looks for |. Volume 5 does
  // the opposite. The four cases thus cover both rows in both directions.
  const LabelCase cases[] = {
      {kOneLiveMute, "Mute sdp_mute", 0, "drawscreen: Failed to disable enabled MUTE button. Delimiter (^) not found.\n"},
      {kOneLiveUnMute, "UnMute sdp_unmute", 0,
       "drawscreen: Failed to enable disabled UNMUTE button. Delimiter (|) not found.\n"},
      {kOneLiveUnMute, "UnMute sdp_unmute", 5,
       "drawscreen: Failed to disable enabled UNMUTE button. Delimiter (^) not found.\n"},
      {kOneLiveMute, "Mute sdp_mute", 5, "drawscreen: Failed to enable disabled MUTE button. Delimiter (|) not found.\n"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.said);
    write_steps(1, [&c](OnePresStepRecord& r, int) { r.volume = static_cast<std::int8_t>(c.volume); });
    ButtonDef& row = onepres_live_buttons[c.row];
    // Sized from the label field, so the whole array is saved, including what follows its
    // terminating null.
    char kept[sizeof row.label];
    std::memcpy(kept, row.label, sizeof kept);
    const int kept_state = row.state;
    std::strcpy(row.label, c.broken);
    row.state = 7;  // no state a set would leave
    std::vector<std::string> lines;
    // Keeps the lines with this prefix and drops other debug output. The sink holds a reference to
    // `lines`, a local of this loop pass, so it has to be removed before the pass ends.
    host::set_debug_sink([&](std::string_view line) {
      if (line.starts_with("drawscreen: ")) lines.emplace_back(line);
    });
    start_scripted();
    InputScript s;
    s.wait_table(onepres_live_buttons).click(kNavExit);
    EXPECT_EQ(run_one(1, 1, 1), kNavExit);
    host::set_debug_sink(nullptr);
    EXPECT_SCRIPT_DONE(s);
    // Looks for the message anywhere among the lines, since opening the screen may log others with
    // the same prefix.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.said)), lines.end()) << testing::PrintToString(lines);
    EXPECT_STREQ(row.label, c.broken);
    EXPECT_EQ(row.state, 7) << "the row is left unchanged";
    // The table is global. Without this the next case, and later tests in the same process, would
    // start with the broken label.
    std::memcpy(row.label, kept, sizeof kept);
    row.state = kept_state;
    // Closes the port and detaches the scripted module so that the next case can start with its
    // own.
    close_module_port();
    host::attach_serial_peer(1, nullptr);
  }
}

}  // namespace
