// The Doppler alignment screen on the service study: the difference readout from
// chosen packets, the study file it refuses, the set-up and buttons as the
// simulated module receives them, and the frequency grid by pixel.
#include "steps/alignment/doppler_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug.h"
#include "dispatch/program_dispatch.h"
#include "kit/draw.h"
#include "kit/fixed_text.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "records/step_records.h"
#include "steps/step_frame.h"
#include "tests/steps/alignment/alignment_fixture.h"
#include "tests/support/script.h"
#include "tests/support/study_builder.h"

namespace {

constexpr const char* kServiceStudy = "c/studies/diags/dopalign.sty";

// A step the program accepts, which the tests alter one field at a time. The flag bytes are 0x02
// with bit 0 clear, which leaves the gain and volume buttons unlocked.
DopplerStepRecord alignment_step() {
  DopplerStepRecord d{};
  d.type = kTestDoppler;
  d.mark = 0;
  std::memcpy(d.side, "      ", 6);
  set_text(d.site, "8 MHz channel");
  d.probe_flags = 0x02;
  d.probe = 16;
  d.gain_flags = 0x02;
  d.gain = 5;
  d.sweep_rate = 4;
  d.baseline_flags = 0x02;
  d.baseline = 64;
  d.filter_code = 3;
  d.volume_flags = 0x02;
  d.volume = 5;
  d.trace_width = 296;
  return d;
}

class DopplerAlignmentTest : public q7test::AlignmentTest {
 protected:
  // The steps go in the order given; an empty list makes a study without a step, which the program
  // refuses.
  void write_steps(const std::vector<DopplerStepRecord>& steps) {
    q7test::StudyBuilder b("Doppler alignment");
    for (const auto& s : steps) b.add(s);
    root.write(kServiceStudy, b.bytes());
  }
  static int run() {
    StepArgs args("dopalign", "dopalign", "1", 1, 1, 1);
    return run_doppler_alignment(StepArgs::argc, args.argv.data());
  }
  // Commands after the one at `from` of the log.
  std::vector<std::pair<int, int>> commands_from(std::size_t from) const {
    // A start past the end of the log is cut back to its size, so the result is empty and no
    // iterator runs past the end.
    const auto all = commands();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  static std::vector<std::uint8_t> doppler_packets(int count, int value1) {
    std::vector<std::uint8_t> bytes;
    const ModulePacket p = encode_module_packet(0, 0, 0, static_cast<std::uint16_t>(value1), 0);
    for (int i = 0; i < count; ++i) {
      const auto b = packet_bytes(p);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
  }
};

TEST_F(DopplerAlignmentTest, TheDifferenceBetweenTheTwoStatesIsJudgedAgainst64) {
  const struct {
    int second;
    int difference;
    // The first state always reads 500. 564 and 436 are both 64 away, so the sign is dropped; 565
    // gives 65 and is flagged over, 563 gives 63 and is flagged under.
    int flag;
  } cases[] = {{564, 64, ' '}, {565, 65, 'O'}, {563, 63, 'U'}, {436, 64, ' '}};
  write_steps({alignment_step()});
  start_scripted();
  for (const auto& c : cases) {
    q7test::InputScript s;
    s.wait_table(doppler_alignment_buttons)
        .then([&] {
          // Each state gets a full phase of packets, so the second value starts exactly where the
          // program changes over to its second state.
          scripted.queue(doppler_packets(kTestPhasePackets, 500));
          scripted.queue(doppler_packets(kTestPhasePackets, c.second));
        })
        .wait_until("the difference", [] { return doppler_alignment.difference >= 0; })
        .click(kNavExit);
    // The script's wait accepts any difference from 0 up, so the result of the case before must be
    // cleared or the wait could end on it.
    doppler_alignment.difference = -1;
    EXPECT_EQ(run(), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(doppler_alignment.difference, c.difference);
    EXPECT_EQ(doppler_alignment.last_value, c.difference);
    EXPECT_EQ(doppler_alignment.last_flag, c.flag) << c.second;
  }
}

TEST_F(DopplerAlignmentTest, TheSimulatedModuleShows64) {
  write_steps({alignment_step()});
  start_sim();
  q7test::InputScript s;
  s.wait_table(doppler_alignment_buttons)
      .wait_until("the difference", [] { return doppler_alignment.difference >= 0; })
      .click(kNavExit);
  doppler_alignment.difference = -1;
  EXPECT_EQ(run(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(doppler_alignment.difference, 64);
}

TEST_F(DopplerAlignmentTest, AStudyFileItCannotUseEndsTheProgramWith4) {
  start_sim();
  // Missing, and shorter than a header and one step: refused before anything runs.
  EXPECT_EQ(run(), kNavFailed);
  // This time the file exists but holds no step.
  write_steps({});
  EXPECT_EQ(run(), kNavFailed);
  settle();
  // The line was given time to empty first, so an empty log means that not even a stop command was
  // sent.
  EXPECT_TRUE(commands().empty());
  // A step whose byte 1 is not 0: the operator is told which step, then 4.
  auto bad_mark = alignment_step();
  bad_mark.mark = 1;
  write_steps({bad_mark});
  std::vector<std::string> boxes;
  // The sink keeps only the message box lines. It holds a reference to the local vector, so it has
  // to be removed before the test returns.
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line);
  });
  q7test::InputScript s;
  s.answer_message(kIdOk);
  EXPECT_EQ(run(), kNavFailed);
  EXPECT_SCRIPT_DONE(s);
  host::set_debug_sink(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("1"), std::string::npos) << boxes[0];
  settle();
  // Other commands may have gone out by the time the step is refused, so only 46, the test mode
  // command, is ruled out.
  for (const auto& c : commands()) EXPECT_NE(c.first, 46) << "no test mode for a refused step";
}

TEST_F(DopplerAlignmentTest, TestModeThenTheStepSetUpReachTheModule) {
  auto step = alignment_step();
  step.probe_flags = 0x06;  // inverted
  step.gain = 7;
  step.baseline = 90;
  // 0x0B is cutoff code 3 with the second bank's bit 0x08. It reaches the module as command 208
  // with 0xBB, which is 0x33 + 0x88.
  step.filter_code = 0x0B;
  step.volume = 3;
  write_steps({step});
  start_sim();
  q7test::InputScript s;
  s.wait_table(doppler_alignment_buttons).click(kNavExit);
  EXPECT_EQ(run(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  settle();
  // After the stop (0) and test mode (46), the step's settings can be followed by value: 58 is
  // volume 3, 38 is gain 7 (31 + 7), 178 and 153 both carry baseline 90, 49 inverts and 65 is
  // sweep rate 4. Here 21 goes out before the volume byte.
  const std::vector<std::pair<int, int>> expected = {
      {0, -1},  {46, -1},  {48, -1}, {21, -1},  {23, -1},         {4, -1},   {5, -1},  {21, -1},
      {58, -1}, {38, -1},  {178, 90}, {49, -1}, {13, -1},         {153, 90}, {24, -1}, {208, 0xBB},
      {21, -1}, {58, -1},  {65, -1}};
  const auto got = commands();
  ASSERT_GE(got.size(), expected.size());
  // Only the opening is compared, as more commands may follow it before the log is read.
  const std::vector<std::pair<int, int>> head(got.begin(), got.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(head, expected);
}

TEST_F(DopplerAlignmentTest, GainStopsAtItsEndsAndALockedVolumeStays) {
  auto step = alignment_step();
  step.gain = 10;
  // Bit 0 is the lock; 0x02 is the bit the unlocked step already has.
  step.volume_flags = 0x03;  // locked
  write_steps({step});
  start_sim();
  std::size_t before_clicks = 0;
  q7test::InputScript s;
  s.wait_table(doppler_alignment_buttons)
      .then([&] {
        // Set-up bytes still on the line would otherwise be logged later and be taken for the work
        // of the clicks.
        settle();
        before_clicks = commands().size();
      })
      .click(kDopAlignGainUp)
      .click(kDopAlignVolumeUp)
      .click(kDopAlignVolumeDown)
      .then([&] {
        settle();
        EXPECT_EQ(commands().size(), before_clicks) << "nothing sent at gain 10 or with the volume locked";
      })
      .click(kDopAlignGainDown)
      .then([&] { settle(); })
      .click(kNavExit);
  EXPECT_EQ(run(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const auto after = commands_from(before_clicks);
  ASSERT_FALSE(after.empty());
  // The gain command is 31 plus the gain, so one step down from 10 sends 40. Being first after the
  // mark, it also shows that the three clicks before it sent nothing.
  EXPECT_EQ(after.front(), (std::pair<int, int>{31 + 9, -1})) << "Gain DOWN works from 10";
}

TEST_F(DopplerAlignmentTest, UnlockedVolumeSteps) {
  auto step = alignment_step();
  step.volume = 10;
  write_steps({step});
  start_sim();
  std::size_t before_clicks = 0;
  q7test::InputScript s;
  s.wait_table(doppler_alignment_buttons)
      .then([&] {
        settle();
        before_clicks = commands().size();
      })
      .click(kDopAlignVolumeUp)
      .click(kDopAlignVolumeDown)
      .then([&] { settle(); })
      .click(kNavExit);
  EXPECT_EQ(run(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  const auto after = commands_from(before_clicks);
  // One volume change is two commands, 21 and then the volume's own byte. Had UP sent anything at
  // 10, its pair would stand here in place of DOWN's.
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], (std::pair<int, int>{21, -1}));  // UP at 10 sent nothing; DOWN sends 21, volume 9
  EXPECT_EQ(after[1], (std::pair<int, int>{module_cmd::kVolume[9], -1}));
}

class FrequencyGrid : public q7test::ScreenTest {};

TEST_F(FrequencyGrid, TicksStopPastTheTraceAndLabelsNeedRoom) {
  // Sixteen ticks spread evenly from 2 to 297, so 295 / 15 = 19.67 pixels apart and rounded: 2,
  // 21.67 to 22, 41.33 to 41.
  const int ticks[16] = {2, 22, 41, 61, 81, 100, 120, 140, 159, 179, 199, 218, 238, 258, 277, 297};
  for (const int width : {296, 200, 100}) {
    // Each width starts from a cleared screen; ticks left by a wider grid would otherwise show up
    // past the end of a narrower one.
    fill_colour = 15;
    clear_screen();
    draw_frequency_grid(width);
    const auto ink = palette_colour(0);
    for (const int p : ticks) {
      // A tick may lie up to 3 pixels past the trace: width 296 shows all 16, width 200 those up
      // to 199 (11 ticks), width 100 those up to 100 (6 ticks).
      const bool shown = p <= width + 3;
      EXPECT_EQ(pixel(6 + p, 19) == ink, shown) << "top tick " << p << " at width " << width;
      EXPECT_EQ(pixel(6 + p, 181) == ink, shown) << "bottom tick " << p << " at width " << width;
    }
    // Long ticks on both sides at 21 + 40.
    const int right = 6 + width + 3;
    EXPECT_EQ(pixel(2, 61), ink);
    // Four pixels out from the right edge only a long tick has ink, which tells the two lengths
    // apart. At width 296 the edge is 305 and the pixel looked at is 309.
    EXPECT_EQ(pixel(right + 4, 61), ink);
    EXPECT_NE(pixel(right + 4, 81), ink) << "the tick at 21 + 60 is short";
    int label_ink = 0;
    // Counts ink in the strip right of the ticks, x 312 to 334 at width 296. It starts at right +
    // 7, clear of the tick pixels checked above, and more than 20 pixels count as labels whatever
    // the glyphs look like.
    for (int y = 15; y < 190; ++y)
      for (int x = right + 7; x < std::min(640, right + 30); ++x) label_ink += pixel(x, y) == ink;
    EXPECT_GT(label_ink, 20) << width;
  }
}

}  // namespace
