// The frame, driven the way the study runner drives it: through run_study_step,
// with small step programs registered here in place of the real screens.
#include "steps/step_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "dispatch/program_dispatch.h"
#include "tests/support/temp_root.h"
#include "tests/support/study_builder.h"

namespace {

using q7test::StudyBuilder;

using Bytes = std::vector<std::uint8_t>;

// Builds a valid DOPPLER step for the tests to adjust. Fields not set here stay zero, among them
// gain_flags, probe_flags and legacy, so by default a step inherits its settings and counts as a
// record of the current kind.
DopplerStepRecord doppler_step(const char* side, const char* site, std::int8_t gain) {
  DopplerStepRecord d {};
  d.type = kTestDoppler;
  d.mark = 1;
  // Six bytes are copied with no terminator, so the caller's text must be padded to exactly that
  // width: "RIGHT ", " LEFT ", or six blanks.
  std::memcpy(d.side, side, 6);
  set_text(d.site, site);
  d.gain = gain;
  d.sweep_rate = 4;
  d.baseline = 64;
  d.volume = 5;
  d.trace_width = 296;
  return d;
}

// The DUALPPG counterpart of doppler_step. One record covers one side, so a pair takes two calls
// with the same site, RIGHT first and LEFT second.
DualPpgStepRecord ppg_step(const char* side, const char* site) {
  DualPpgStepRecord p {};
  p.type = kTestDualPpg;
  p.mark = 1;
  std::memcpy(p.side, side, 6);
  set_text(p.site, site);
  p.gain = 5;
  p.sweep_rate = 4;
  p.baseline = 128;
  p.trace_width = 296;
  return p;
}

// What the fake programs saw and what they answer.
struct Visit {
  int step;
  // Gain and probe are noted before the operator's change is applied, so they show what the step
  // started with, not what it left behind.
  int gain;
  int probe;
  bool had_file;
};
std::vector<Visit> g_visits;
// An empty queue answers kNavNext, so a test that lists too few codes walks forward instead of
// stopping.
std::deque<int> g_codes;          // navigation codes the fake step core returns, in turn
std::deque<int> g_gain_changes;   // gain the "operator" leaves each step with (-1: untouched)
int g_begins = 0;
int g_ends = 0;
bool g_write_on_do_over = false;  // a step core that leaves its file behind on Do Over

// A small DOPPLER in the real one's shape: review a valid test file, or start a
// capture from the record's setting groups; write the capture unless Do Over.
int fake_doppler_step(StepFrame& f) {
  // A copy of the record as the frame hands it over, after any legacy conversion.
  // LegacyRecordRunsFixedUp relies on that to see the converted probe and gain.
  const auto rec = record_as<DopplerStepRecord>(f.record);
  // Zero means the file was read and is valid. A file that cannot be read as a capture takes the
  // same path as no file, and a new capture begins.
  const bool had_file = read_test_capture(f.files, f.current) == 0;
  if (had_file) {
    // The reviewed file goes at once and comes back only through the write at the end. A Do Over
    // during a review therefore leaves no file for the second pass.
    delete_test_capture(f.files, f.current);
  } else {
    begin_capture(capture_record, f.files.study_name);
    // capture_record.gain is both the inherited candidate and the result. That is how a value set
    // in one step reaches the next, unless the flags or a forgotten setting make start_setting
    // take the record's value.
    capture_record.gain = start_setting<std::int16_t>(rec.gain_flags, rec.gain, capture_record.gain);
    capture_record.probe = start_setting<std::int16_t>(rec.probe_flags, rec.probe, capture_record.probe);
  }
  g_visits.push_back({f.current, capture_record.gain, capture_record.probe, had_file});
  if (!g_gain_changes.empty()) {
    // A change of -1 leaves the gain alone but still uses up its entry, which keeps the queue in
    // line with the visits.
    if (g_gain_changes.front() >= 0) capture_record.gain = static_cast<std::int16_t>(g_gain_changes.front());
    g_gain_changes.pop_front();
  }
  const int code = g_codes.empty() ? kNavNext : g_codes.front();
  if (!g_codes.empty()) g_codes.pop_front();
  // The write comes after the gain change, so the file holds the gain the operator left. Each code
  // but Do Over stores the capture, EXIT and Back included.
  if (code != kNavDoOver || g_write_on_do_over) write_test_capture(f.files, f.current);
  return code;
}

// The options a DOPPLER program gives the frame, plus hooks that count how often a run begins and
// ends. Tests for service studies and live input take this program and replace single members.
StepProgram fake_doppler_program() {
  StepProgram p;
  p.options.type = kTestDoppler;
  p.options.record_bytes = 204;
  p.options.legacy = &kDopplerLegacyFields;
  p.begin = [](StepFrame&) {
    ++g_begins;
    // Without this, the first step would inherit whatever gain and probe an earlier run left in
    // the global capture_record, instead of its own record's values.
    forget_kept_settings(capture_record);
  };
  p.step = fake_doppler_step;
  p.end = [](StepFrame&) { ++g_ends; };
  return p;
}

int fake_doppler(int argc, char** argv) { return run_step_frame(argc, argv, fake_doppler_program()); }

std::vector<std::pair<int, std::string>> g_pairs;  // current step and the pair's site

// A pair program: with options.pairs set the frame hands over two records at a time, and current
// is the number of the pair's first step. It logs the left record's site and answers from the same
// code queue as the DOPPLER fake.
int fake_dualppg(int argc, char** argv) {
  StepProgram p;
  p.options.type = kTestDualPpg;
  p.options.record_bytes = 197;
  p.options.pairs = true;
  p.step = [](StepFrame& f) {
    g_pairs.emplace_back(f.current, std::string(text_of(record_as<DualPpgStepRecord>(f.record_left).site)));
    const int code = g_codes.empty() ? kNavNext : g_codes.front();
    if (!g_codes.empty()) g_codes.pop_front();
    return code;
  };
  return run_step_frame(argc, argv, p);
}

// Gives each test its own file root, the study and patient texts that run_study_step works from,
// and the two fakes in place of the real programs.
struct Frame : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    root.mkdir("c/data");
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(current_study_text, "12");
    // The patient number becomes the extension of the capture files: step 4 of patient 3 is stored
    // as c/data/4.3.
    set_text(current_patient_text, "3");
    register_program(kDopplerPath, fake_doppler);
    register_program(kDualPpgPath, fake_dualppg);
    // 999 is no step used here, so finding it in the word at 0:4F0 after a run shows that the
    // frame did not write there.
    poke_comm_word(0, 0x4F0, 999);
    // The logs and queues are globals, because the fakes are plain functions, so whatever one test
    // leaves in them must be cleared before the next.
    g_visits.clear();
    g_codes.clear();
    g_gain_changes.clear();
    g_pairs.clear();
    g_begins = g_ends = 0;
    g_write_on_do_over = false;
  }
  // The default name is study number 12 padded with zeros to eight digits, matching the study text
  // set in SetUp.
  void write_study(StudyBuilder& b, const char* name = "c/studies/00000012.sty") { root.write(name, b.bytes()); }
  // The cast makes the word signed, so a negative step number would read as negative and not as a
  // large positive one.
  static int step_word() { return static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)); }
  static std::vector<int> visited_steps() {
    std::vector<int> v;
    for (const Visit& x : g_visits) v.push_back(x.step);
    return v;
  }
};

StudyBuilder four_doppler_steps() {
  StudyBuilder b;
  b.add(doppler_step("RIGHT ", "Common Carotid", 5))
      .add(doppler_step("RIGHT ", "Internal Carotid", 5))
      .add(doppler_step(" LEFT ", "Common Carotid", 5))
      .add(doppler_step(" LEFT ", "Internal Carotid", 5));
  return b;
}

TEST_F(Frame, NextWalksForwardAndPastTheLastStepReturns2WithFirstPlusCount) {
  auto b = four_doppler_steps();
  write_study(b);
  // The second code is kNavPastLast, yet step 3 still follows: inside the range the frame takes it
  // as another way to go forward. The run ends when step 4 is passed, which leaves 1 + 4 = 5 in
  // the step word.
  g_codes = {kNavNext, kNavPastLast, kNavNext, kNavNext};
  EXPECT_EQ(run_study_step(kTestDoppler, 1, 4, 1), kNavPastLast);
  EXPECT_EQ(visited_steps(), (std::vector<int> {1, 2, 3, 4}));
  EXPECT_EQ(step_word(), 5);
  EXPECT_EQ(g_begins, 1);
  EXPECT_EQ(g_ends, 1);
  EXPECT_TRUE(root.exists("c/data/4.3"));
}

TEST_F(Frame, BackFromTheFirstStepReturns3WithFirstMinusOne) {
  auto b = four_doppler_steps();
  write_study(b);
  // Starting at 3, the first Back leads to step 2 and the second leaves the range with 2 - 1 = 1
  // in the step word. The third code stays unused.
  g_codes = {kNavBack, kNavBack, kNavBack};
  EXPECT_EQ(run_study_step(kTestDoppler, 2, 3, 3), kNavBack);
  EXPECT_EQ(visited_steps(), (std::vector<int> {3, 2}));
  EXPECT_EQ(step_word(), 1);
}

TEST_F(Frame, ExitAndViewLeaveWithTheCurrentStepInTheStepWord) {
  auto b = four_doppler_steps();
  write_study(b);
  for (int code : {kNavExit, kNavView}) {
    g_visits.clear();
    // Step 1 answers Next, so the code under test is given at step 2 and the step word must name
    // that step, not the one the run started at.
    g_codes = {kNavNext, code};
    EXPECT_EQ(run_study_step(kTestDoppler, 1, 4, 1), code);
    EXPECT_EQ(step_word(), 2);
  }
}

TEST_F(Frame, DoOverDeletesTheStepsFileAndRunsTheSameStepAgain) {
  auto b = four_doppler_steps();
  write_study(b);
  root.write("c/data/2.3", Bytes(5, 0));  // a stale file is no capture
  // The fake now writes step 3's file even on Do Over. Only a deletion by the frame can then make
  // the second pass find no file.
  g_write_on_do_over = true;
  g_codes = {kNavNext, kNavDoOver, kNavExit};
  EXPECT_EQ(run_study_step(kTestDoppler, 1, 4, 2), kNavExit);
  ASSERT_EQ(visited_steps(), (std::vector<int> {2, 3, 3}));
  // Step 3's file, written before Do Over, was gone when the step ran again.
  EXPECT_FALSE(g_visits[1].had_file);
  EXPECT_FALSE(g_visits[2].had_file);
  EXPECT_EQ(step_word(), 3);
}

TEST_F(Frame, DoOverAfterAReviewLeavesTheStepWithoutAFile) {
  auto b = four_doppler_steps();
  write_study(b);
  g_codes = {kNavExit};
  ASSERT_EQ(run_study_step(kTestDoppler, 1, 4, 1), kNavExit);
  ASSERT_TRUE(root.exists("c/data/1.3"));
  g_visits.clear();
  // Review (the file is valid), Do Over, then leave the redone step with EXIT.
  g_codes = {kNavDoOver, kNavExit};
  // Two untouched entries: the operator changes the gain neither in the review nor in the redone
  // step.
  g_gain_changes = {-1, -1};
  // The fake does not write on Do Over here, and it deleted the file when the review began, so the
  // second visit starts a new capture.
  EXPECT_EQ(run_study_step(kTestDoppler, 1, 4, 1), kNavExit);
  ASSERT_EQ(g_visits.size(), 2u);
  EXPECT_TRUE(g_visits[0].had_file);
  EXPECT_FALSE(g_visits[1].had_file);
}

// Traces gain and probe through four steps. A step takes its record's value when it is the first
// of the run or its flags hold kSettingFromRecord; otherwise it keeps what the step before ended
// with.
TEST_F(Frame, SettingsAreInheritedUnlessTheGroupForcesTheRecordsValue) {
  StudyBuilder b;
  auto s1 = doppler_step("RIGHT ", "CFA", 3);
  auto s2 = doppler_step("RIGHT ", "SFA", 8);  // inherits what step 1 ended with
  auto s3 = doppler_step("RIGHT ", "POP", 9);
  s3.gain_flags = kSettingFromRecord;         // forced
  auto s4 = doppler_step("RIGHT ", "PT", 1);
  s4.gain_flags = kSettingLocked;             // locked only: still inherits
  s1.probe = 16;
  s2.probe = 15;
  s2.probe_flags = kSettingFromRecord | kSettingLocked;
  s3.probe = 16;
  s4.probe = 16;
  b.add(s1).add(s2).add(s3).add(s4);
  write_study(b);
  // The operator leaves step 1 at gain 6 and step 3 at gain 2, then Do Over on
  // step 4, which starts again from the gain step 4 ended with (4).
  g_gain_changes = {6, -1, 2, 4, -1};
  g_codes = {kNavNext, kNavNext, kNavNext, kNavDoOver, kNavNext};
  ASSERT_EQ(run_study_step(kTestDoppler, 1, 4, 1), kNavPastLast);
  ASSERT_EQ(g_visits.size(), 5u);
  EXPECT_EQ(g_visits[0].gain, 3);   // first step of the run: the record's
  EXPECT_EQ(g_visits[1].gain, 6);   // inherited
  EXPECT_EQ(g_visits[2].gain, 9);   // forced
  EXPECT_EQ(g_visits[3].gain, 2);   // locked without bit 1: inherited
  EXPECT_EQ(g_visits[4].gain, 4);   // Do Over keeps the value the step ended with
  EXPECT_EQ(g_visits[0].probe, 16);
  EXPECT_EQ(g_visits[1].probe, 15);  // forced
  EXPECT_EQ(g_visits[2].probe, 15);  // inherited from step 2
  // A new run of the program starts from the records again.
  g_visits.clear();
  // The first run stored a capture for step 2. Left in place it would be reviewed with its stored
  // gain, and the start value from the record would not be tested.
  std::remove(root.file("c/data/2.3").c_str());
  g_codes = {kNavExit};
  ASSERT_EQ(run_study_step(kTestDoppler, 1, 4, 2), kNavExit);
  EXPECT_EQ(g_visits[0].gain, 8);
}

// Each case must fail before the first step program runs, so no visit is logged and the step word
// keeps 999 through the whole table.
TEST_F(Frame, ArgumentAndStudyFailuresReturn4AndLeaveTheStepWordAlone) {
  auto b = four_doppler_steps();
  write_study(b);
  struct Case {
    const char* what;
    const char* study;
    int first, count, current;
  };
  // The numbers are first, count and current. Current may equal first + count: with 1 and 2, step
  // 3 would pass this check and 4 is the first refused. The study holds four records, so 1 with a
  // count of 5 asks for more than there are.
  const Case cases[] = {
      {"current before first", "12", 2, 2, 1},
      {"current beyond first + count", "12", 1, 2, 4},
      {"no such study", "13", 1, 4, 1},
      {"file shorter than first + count records", "12", 1, 5, 1},
      {"study number that does not fit the name", "123456789", 1, 4, 1},
      {"study text that is not a number", "..\\12", 1, 4, 1},
      {"step before the first record", "12", 0, 2, 0},
  };
  for (const Case& c : cases) {
    g_visits.clear();
    set_text(current_study_text, c.study);
    EXPECT_EQ(run_study_step(kTestDoppler, c.first, c.count, c.current), kNavFailed) << c.what;
    EXPECT_TRUE(g_visits.empty()) << c.what;
    EXPECT_EQ(step_word(), 999) << c.what;
  }
  // Fewer than six arguments.
  StepArgs args(kDopplerPath, "12", "3", 1, 4, 1);
  // The argument list itself is complete; only the count handed over is too small, so the refusal
  // must come from argc.
  EXPECT_EQ(fake_doppler(5, args.argv.data()), kNavFailed);
}

TEST_F(Frame, NumbersBeyond16BitsAreRefusedNotWrapped) {
  auto b = four_doppler_steps();
  write_study(b);
  // Patient 3, steps 1..4 from step 2; each replacement wraps to that same value.
  const char* const sound[] = {"3", "1", "4", "2"};
  // Each is the matching number plus 65536, for example 65539 = 65536 + 3. Cut to 16 bits it would
  // look like a valid argument and the run would start.
  const char* const wrapping[] = {"65539", "65537", "65540", "65538"};
  // The texts are taken by value because argv needs writable pointers, and these strings stay
  // alive until fake_doppler returns.
  const auto run = [](std::vector<std::string> texts) {
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    return fake_doppler(static_cast<int>(argv.size()), argv.data());
  };
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> texts = {kDopplerPath, "12", sound[0], sound[1], sound[2], sound[3]};
    // Index 2 skips the program path and the study, so i runs over patient, first, count and
    // current, with one replaced at a time.
    texts[static_cast<std::size_t>(2 + i)] = wrapping[i];
    g_visits.clear();
    EXPECT_EQ(run(texts), kNavFailed) << wrapping[i];
    EXPECT_TRUE(g_visits.empty()) << wrapping[i];
  }
  g_codes = {kNavExit};
  // The unaltered numbers do run, which shows that the refusals above came from the replaced
  // argument alone.
  EXPECT_EQ(run({kDopplerPath, "12", sound[0], sound[1], sound[2], sound[3]}), kNavExit);
  EXPECT_EQ(visited_steps(), (std::vector<int> {2}));
}

TEST_F(Frame, CurrentAtFirstPlusCountReadsThatRecordLikeAnyOther) {
  auto b = four_doppler_steps();
  write_study(b);
  g_codes = {kNavExit};
  // Steps 1 to 3 are the range, and 4 = 1 + 3 is the highest current the frame accepts. The study
  // has a fourth record, so it is read and run.
  EXPECT_EQ(run_study_step(kTestDoppler, 1, 3, 4), kNavExit);
  EXPECT_EQ(visited_steps(), (std::vector<int> {4}));
}

// A record is checked when its step is reached, not when the run starts. Unlike a refused
// argument, this failure stores the step number in the step word.
TEST_F(Frame, BadRecordInsideTheLoopEndsWith4AndTheCurrentStep) {
  auto b = four_doppler_steps();
  auto bad_mark = doppler_step(" LEFT ", "Vertebral", 5);
  bad_mark.mark = 2;
  b.add(bad_mark);
  auto bad_gain = doppler_step(" LEFT ", "Vertebral", 50);  // gain 50 would send command 81
  b.add(bad_gain);
  write_study(b);
  g_codes = {kNavNext};
  // Step 4 is sound and runs, then Next leads to record 5, whose mark of 2 is refused before the
  // step program sees it.
  EXPECT_EQ(run_study_step(kTestDoppler, 4, 2, 4), kNavFailed);
  EXPECT_EQ(visited_steps(), (std::vector<int> {4}));
  EXPECT_EQ(step_word(), 5);
  g_visits.clear();
  // Record 6 carries the gain of 50 and is the first step of this run, so nothing is visited at
  // all.
  EXPECT_EQ(run_study_step(kTestDoppler, 6, 1, 6), kNavFailed);
  EXPECT_TRUE(g_visits.empty());
  EXPECT_EQ(step_word(), 6);
}

TEST_F(Frame, LegacyRecordRunsFixedUp) {
  StudyBuilder b;
  auto legacy = doppler_step("RIGHT ", "Posterior Tibial", 4);
  legacy.probe = 18;
  legacy.legacy = 1;
  b.add(legacy);
  write_study(b);
  g_codes = {kNavExit};
  // With legacy set to 1 the frame converts the record before handing it over: probe 18 becomes 15
  // and gain 4 becomes 7.
  ASSERT_EQ(run_study_step(kTestDoppler, 1, 1, 1), kNavExit);
  EXPECT_EQ(g_visits[0].probe, 15);
  EXPECT_EQ(g_visits[0].gain, 7);
  // The file itself is never written.
  const Bytes file = root.read("c/studies/00000012.sty");
  // The probe byte of the first record, still the old 18: the conversion works on the copy in
  // memory.
  EXPECT_EQ(file[300 + 38], 18);
}

TEST_F(Frame, PairProgramsWalkRightLeftPairs) {
  StudyBuilder b;
  b.add(ppg_step("RIGHT ", "Great Toe")).add(ppg_step(" LEFT ", "Great Toe"));
  b.add(ppg_step("RIGHT ", "Index Finger")).add(ppg_step(" LEFT ", "Index Finger"));
  write_study(b);
  // From the pair at 1, Next moves two records on to 3, Back returns to 1, and two more Nexts pass
  // 3 and end the run at 1 + 4 = 5.
  g_codes = {kNavNext, kNavBack, kNavNext, kNavNext};
  // The runner's current step 2 names the LEFT record: aligned to its pair at 1.
  EXPECT_EQ(run_study_step(kTestDualPpg, 1, 4, 2), kNavPastLast);
  ASSERT_EQ(g_pairs.size(), 4u);
  EXPECT_EQ(g_pairs[0], std::make_pair(1, std::string("Great Toe")));
  EXPECT_EQ(g_pairs[1], std::make_pair(3, std::string("Index Finger")));
  EXPECT_EQ(g_pairs[2].first, 1);
  EXPECT_EQ(step_word(), 5);
}

TEST_F(Frame, PairOfAnotherSiteOrSideEndsWith1AndAnOddCountIsRefused) {
  StudyBuilder b;
  b.add(ppg_step("RIGHT ", "Great Toe")).add(ppg_step(" LEFT ", "Second Toe"));
  b.add(ppg_step("RIGHT ", "Index Finger")).add(ppg_step("RIGHT ", "Index Finger"));
  write_study(b);
  // Records 1 and 2 differ in site, while 3 and 4 share a site but are both RIGHT. Either mismatch
  // ends the run with kNavExit before the step program is called.
  EXPECT_EQ(run_study_step(kTestDualPpg, 1, 2, 1), kNavExit);
  EXPECT_EQ(run_study_step(kTestDualPpg, 3, 2, 3), kNavExit);
  EXPECT_TRUE(g_pairs.empty());
  // Sets the marker again, so the check after the odd count does not depend on what the two runs
  // above stored.
  poke_comm_word(0, 0x4F0, 999);
  EXPECT_EQ(run_study_step(kTestDualPpg, 1, 3, 1), kNavFailed);
  EXPECT_EQ(step_word(), 999);
}

// With service_folder set, the study argument is a file name in that folder instead of a number,
// and step_mark 0 makes the frame accept records whose mark is 0.
TEST_F(Frame, ServiceStudyIsNamedByItsArgumentAndItsRecordsCarryMark0) {
  StudyBuilder b;
  auto d = doppler_step("      ", "8 MHz channel", 5);
  d.mark = 0;
  b.add(d);
  write_study(b, "c/studies/diags/dopalign.sty");
  StepProgram p = fake_doppler_program();
  p.options.step_mark = 0;
  p.options.legacy = nullptr;
  p.options.service_folder = "C:\\STUDIES\\DIAGS\\";
  g_codes = {kNavNext};
  StepArgs args("dopalign", "dopalign", "1", 1, 1, 1);
  EXPECT_EQ(run_step_frame(StepArgs::argc, args.argv.data(), p), kNavPastLast);
  EXPECT_EQ(visited_steps(), (std::vector<int> {1}));
  // The argument has to be a plain name. One that leads out of the service folder ends with
  // kNavFailed.
  StepArgs escape("dopalign", "..\\x", "1", 1, 1, 1);
  EXPECT_EQ(run_step_frame(StepArgs::argc, escape.argv.data(), p), kNavFailed);
}

TEST_F(Frame, LiveStepsRunInLiveInputAndStartFromTheRecordsSettings) {
  auto b = four_doppler_steps();
  write_study(b);
  StepProgram p = fake_doppler_program();
  // These hooks replace the counting ones, so begin_live_steps must also forget the kept settings:
  // the gain of 9 set below must give way to the record's 5.
  p.begin = begin_live_steps;
  p.end = end_live_steps;
  // Static, so the lambda can store the mode without capturing anything. It is read while the step
  // runs, since end_live_steps has put normal input back by the time the frame returns.
  static int mode_inside = -1;
  p.step = [](StepFrame& f) {
    mode_inside = current_repeat_mode();
    return fake_doppler_step(f);
  };
  capture_record.gain = 9;  // left by an earlier run
  set_normal_input();
  g_codes = {kNavExit};
  StepArgs args(kDopplerPath, "12", "3", 1, 4, 1);
  EXPECT_EQ(run_step_frame(StepArgs::argc, args.argv.data(), p), kNavExit);
  EXPECT_EQ(mode_inside, kRepeatLive);
  EXPECT_EQ(current_repeat_mode(), kRepeatNormal);
  EXPECT_EQ(g_visits[0].gain, 5);
}

// Leading blanks are skipped and reading stops at the first character that is no digit. Zero
// stands both for a real 0 and for text without a number, so a caller cannot tell them apart here.
TEST(StepArguments, LeadingDecimalNumberOrZero) {
  EXPECT_EQ(step_argument_number("12"), 12);
  EXPECT_EQ(step_argument_number("  7abc"), 7);
  EXPECT_EQ(step_argument_number("-3"), -3);
  EXPECT_EQ(step_argument_number("abc"), 0);
  EXPECT_EQ(step_argument_number(""), 0);
  EXPECT_EQ(step_argument_number(nullptr), 0);
}

TEST(StepArguments, NumbersBeyond16BitsDoNotFitAndAreHeldAtTheLimits) {
  struct Case {
    const char* text;
    bool fits;
    std::int16_t value;
  };
  const Case cases[] = {
      {"32767", true, 32767},    {"-32768", true, -32768},  {"32768", false, 32767},
      {"-32769", false, -32768}, {"70000", false, 32767},   {"123456", false, 32767},
      {"-123456", false, -32768}, {"99999999999999999999999", false, 32767}, {"0007", true, 7},
  };
  for (const Case& c : cases) {
    // Starts at 1, which no case expects, so a refused number must still have stored the limit it
    // was held at.
    std::int16_t value = 1;
    EXPECT_EQ(read_step_argument(c.text, value), c.fits) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(step_argument_number(c.text), c.value) << c.text;
  }
}

}  // namespace
