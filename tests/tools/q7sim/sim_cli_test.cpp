// q7sim's command line and control lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tools/q7sim/cli.h"

namespace {

// Entry 0 is the program name, the arguments follow from entry 1 and the rest stay null. The count
// passed on therefore is one more than args.size().
bool parse(const std::vector<const char*>& args, q7sim::CliOptions& out, std::string& error) {
  std::array<const char*, 64> argv {"q7sim"};
  std::copy_n(args.begin(), std::min<std::size_t>(args.size(), argv.size() - 1), argv.begin() + 1);
  return q7sim::parse_arguments(static_cast<int>(args.size() + 1), argv.data(), out, error);
}

TEST(SimCommandLine, OptionsReachTheModel) {
  q7sim::CliOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--print-device", "--image-version", "7", "--older", "--no-line-timing", "--unpaced",
                     "--heart-rate", "64", "--systolic", "140,120", "--transducer-left", "100,9.8", "--fault",
                     "split", "--fault", "corrupt-block=31", "--seed", "9", "--log", "/tmp/x.log",
                     "--received-image", "/tmp/rom.bin"},
                    o, error))
      << error;
  EXPECT_TRUE(o.print_device);
  EXPECT_EQ(o.sim.image_version, 7);
  // Not given directly: --older makes the module's version one less than the image's, 7 - 1 = 6.
  EXPECT_EQ(o.sim.version, 6);
  EXPECT_FALSE(o.sim.line_timing);
  EXPECT_FALSE(o.sim.paced);
  EXPECT_EQ(o.sim.heart_rate_bpm, 64.0);
  EXPECT_EQ(o.sim.systolic[q7sim::kRight], 140.0);
  EXPECT_EQ(o.sim.systolic[q7sim::kLeft], 120.0);
  EXPECT_EQ(o.sim.transducer[q7sim::kLeft].zero_counts, 100.0);
  // Exact comparison works because the text 9.8 and the literal 9.8 convert to the same double.
  EXPECT_EQ(o.sim.transducer[q7sim::kLeft].counts_per_mmhg, 9.8);
  // --fault may be repeated, and each one adds to the others instead of replacing them.
  EXPECT_TRUE(o.sim.faults.split_packets);
  // 31 is the highest block taken; 32 is among the refused arguments further down.
  EXPECT_EQ(o.sim.faults.corrupt_block, 31);
  EXPECT_EQ(o.sim.seed, 9u);
  EXPECT_EQ(o.log_path, "/tmp/x.log");
  EXPECT_EQ(o.image_path, "/tmp/rom.bin");
}

TEST(SimCommandLine, ImageVersionFollowsTheVersionUnlessGiven) {
  q7sim::CliOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--version", "4"}, o, error));
  EXPECT_EQ(o.sim.version, 4);
  EXPECT_EQ(o.sim.image_version, 4);
  // A fresh object, so that the 4 stored above cannot pass for a default. Without a version option
  // the image is 5, and --newer makes the module 6.
  q7sim::CliOptions n;
  ASSERT_TRUE(parse({"--newer"}, n, error));
  EXPECT_EQ(n.sim.version, 6);
  EXPECT_EQ(n.sim.image_version, 5);
}

TEST(SimCommandLine, AFloodIsUnpacedWithoutLineTiming) {
  // The defaults are checked first, so the two false values below can only come from --flood.
  q7sim::CliOptions plain;
  std::string error;
  ASSERT_TRUE(parse({}, plain, error));
  EXPECT_FALSE(plain.flood);
  EXPECT_TRUE(plain.sim.paced);
  EXPECT_TRUE(plain.sim.line_timing);
  q7sim::CliOptions o;
  ASSERT_TRUE(parse({"--flood"}, o, error)) << error;
  EXPECT_TRUE(o.flood);
  EXPECT_FALSE(o.sim.paced);
  EXPECT_FALSE(o.sim.line_timing);
}

TEST(SimCommandLine, BadArgumentsAreRefused) {
  // Each entry breaks one rule: a value beyond a byte, a missing value, an unknown fault, one
  // block too many, a single number where a pair is needed, a rate below 20, an unknown option,
  // and zero counts per mmHg where the value must be above 0.
  const std::vector<std::vector<const char*>> bad = {
      {"--version", "256"}, {"--version"},          {"--fault", "smoke"}, {"--fault", "corrupt-block=32"},
      {"--systolic", "130"}, {"--heart-rate", "5"}, {"--frobnicate"},     {"--transducer-right", "100,0"},
  };
  for (const auto& args : bad) {
    q7sim::CliOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(SimCommandLine, VersionsBeyondTheByteAndNumbersThatAreNoneAreRefusedSaying) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  };
  // Stepping down from 0 or up from 255 would leave the byte. The second case gives only
  // --version, yet its message names image version 0, because the image version follows it. nan
  // needs its own cases since every ordered comparison with it is false, so a test for "too low or
  // too high" alone would let it through; 1e300 and 1e9 are finite but out of range.
  const Case cases[] = {
      {{"--image-version", "0", "--older"}, "--older: no version is older than image version 0"},
      {{"--version", "0", "--older"}, "--older: no version is older than image version 0"},
      {{"--image-version", "255", "--newer"}, "--newer: no version is newer than image version 255"},
      {{"--heart-rate", "nan"}, "--heart-rate: 20 to 240 beats a minute"},
      {{"--heart-rate", "inf"}, "--heart-rate: 20 to 240 beats a minute"},
      {{"--systolic", "nan,120"}, "--systolic: give RIGHT,LEFT, each 0 to 300 mmHg"},
      {{"--diastolic", "80,-inf"}, "--diastolic: give RIGHT,LEFT, each 0 to 300 mmHg"},
      {{"--systolic", "1e300,120"}, "--systolic: give RIGHT,LEFT, each 0 to 300 mmHg"},
      {{"--pvr-amplitude", "500,infinity"}, "--pvr-amplitude: give RIGHT,LEFT, each 0 to 8191"},
      {{"--transducer-left", "nan,10"}, "--transducer-left: give ZERO,COUNTS_PER_MMHG (0 to 16383, above 0 to 50)"},
      {{"--transducer-right", "128,inf"}, "--transducer-right: give ZERO,COUNTS_PER_MMHG (0 to 16383, above 0 to 50)"},
      {{"--doppler-step", "nan"}, "--doppler-step: 0 to 255"},
      {{"--doppler-step", "1e9"}, "--doppler-step: 0 to 255"},
  };
  for (const Case& c : cases) {
    q7sim::CliOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.says;
    // The whole text is compared, so changing a message or a limit in the parser means changing it
    // here too.
    EXPECT_EQ(error, c.says);
  }
  // The ends that have a neighbour still work.
  q7sim::CliOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--image-version", "255", "--older"}, o, error)) << error;
  EXPECT_EQ(o.sim.version, 254);
  // o still holds 255 and 254 from the call before; version 0 + 1 = 1 shows that the new arguments
  // replace them. The step may be a fraction.
  ASSERT_TRUE(parse({"--image-version", "0", "--newer", "--doppler-step", "61.5"}, o, error)) << error;
  EXPECT_EQ(o.sim.version, 1);
  EXPECT_EQ(o.sim.doppler_test_step, 61.5);
}

TEST(SimControlLines, ChangeTheRunningModule) {
  // All the lines below go to this one module, so later checks rest on what earlier lines left
  // behind.
  q7sim::VascularModule module;
  bool quit = false;
  EXPECT_EQ(q7sim::apply_control_line(module, "pressure right 300", quit), "ok");
  EXPECT_EQ(module.cuff(q7sim::kRight).pressure(), 300.0);
  EXPECT_EQ(q7sim::apply_control_line(module, "pressure right off", quit), "ok");
  EXPECT_EQ(q7sim::apply_control_line(module, "fault noise on", quit), "ok");
  EXPECT_TRUE(module.faults().noise);
  EXPECT_EQ(q7sim::apply_control_line(module, "fault noise off", quit), "ok");
  EXPECT_FALSE(module.faults().noise);
  EXPECT_EQ(q7sim::apply_control_line(module, "fault corrupt-block 4", quit), "ok");
  EXPECT_EQ(module.faults().corrupt_block, 4);
  EXPECT_EQ(q7sim::apply_control_line(module, "version 4", quit), "ok");
  EXPECT_EQ(module.version(), 4);
  // rfind with position 0 matches only at the start, so this checks how the status begins and
  // leaves the rest open. The 4 comes from the version line above.
  EXPECT_EQ(q7sim::apply_control_line(module, "status", quit).rfind("version 4, idle", 0), 0u);
  EXPECT_EQ(q7sim::apply_control_line(module, "systolic left 90", quit), "ok");
  EXPECT_EQ(module.systolic(q7sim::kLeft), 90.0);
  // The right side keeps its starting value, so a line for one side leaves the other alone.
  EXPECT_EQ(module.systolic(q7sim::kRight), 132.0);
  // At or below the diastolic pressure, or beyond any cuff, is refused.
  for (const char* line : {"systolic left 70", "systolic right 301", "systolic both 120", "systolic left"})
    EXPECT_EQ(q7sim::apply_control_line(module, line, quit), std::string("? ") + line);
  // The refused lines changed nothing. 70 lies within 0 to 300 and is turned down only because of
  // the diastolic pressure.
  EXPECT_EQ(module.systolic(q7sim::kLeft), 90.0);
  EXPECT_EQ(q7sim::apply_control_line(module, "pressure middle 3", quit), "? pressure middle 3");
  EXPECT_EQ(q7sim::apply_control_line(module, "pressure left nan", quit), "? pressure left nan");
  // The refused nan must not have set the cuff going either.
  EXPECT_FALSE(module.cuff(q7sim::kLeft).moving());
  EXPECT_FALSE(quit);
  // Answered with an empty reply instead of "ok"; the caller learns of it through the flag, which
  // no earlier line has set.
  EXPECT_EQ(q7sim::apply_control_line(module, "quit", quit), "");
  EXPECT_TRUE(quit);
}

}  // namespace
