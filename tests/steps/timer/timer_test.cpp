// TIMER on the headless instrument: symptoms marked against the stopwatch, their
// side and site choices, the alarms and the stopwatch set-up the record asks for,
// what is written when, Do Over, and records whose fields reach past their names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/symptom_names.h"
#include "steps/timer/timer.h"
#include "trace/stopwatch.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
namespace ev = timer_event;

// The record that the tests start from. Each one changes just the fields it is about, so an
// altered default here reaches them all.
TimerStepRecord timer_step() {
  TimerStepRecord r {};
  r.type = kTestTimer;
  r.mark = 1;
  set_text(r.title, "Treadmill");
  r.flags = 0x01;
  r.buttons = 0x0F | 0x30;  // every key, symptom lines 1 and 2
  // \x0f marks where the side's name goes and \x10 where the site's goes. A line without them,
  // such as "Stopped", gets no choice keys.
  set_text(r.symptoms[0].text, "Pain \x0f \x10");
  set_text(r.symptoms[1].text, "Stopped");
  return r;
}

class TimerTest : public q7test::DopplerTest {
 protected:
  void SetUp() override {
    DopplerTest::SetUp();
    // The step is started through the program table, so a missing entry is caught here. A fatal
    // failure in SetUp also keeps the test body from running.
    ASSERT_EQ(find_program(kTimerPath), &run_timer_program);
  }
  template <class Edit>
  void write_timer(Edit edit) {
    q7test::StudyBuilder b;
    // The edit is applied before the record goes into the study, so a test changes the record
    // directly and not the bytes of a finished file.
    auto r = timer_step();
    edit(r);
    b.add(r);
    write_study(b);
  }
  void write_timer() {
    write_timer([](TimerStepRecord&) {});
  }
  int run_timer() { return run_study_step(kTestTimer, 1, 1, 1); }
  static std::string reading(const TestCapture& c, int i) {
    // Symptom i has ten bytes, starting ten bytes into the result, and its reading is at most six
    // of them. strnlen stops at six, so a reading without a terminator cannot run into what
    // follows.
    const char* at = reinterpret_cast<const char*>(c.result) + 10 + 10 * i;
    return std::string(at, strnlen(at, 6));
  }
  static std::string stopwatch_reading(const TestCapture& c) {
    // The first bytes of the result hold the stopwatch's own reading, ahead of the symptom slots.
    const char* at = reinterpret_cast<const char*>(c.result);
    return std::string(at, strnlen(at, 6));
  }
};

TEST_F(TimerTest, CaptureAtOnceWritesTheFileWithoutShowingTheScreen) {
  write_timer([](TimerStepRecord& r) {
    // This set-up makes the step capture and leave without waiting for a key. The start value 90
    // is in seconds and is saved as 01:30.
    r.stopwatch_setup = 0x21;
    r.start_value = 90;
  });
  // The script is empty, so a step that stopped for a key would get none.
  InputScript s;  // no input at all
  EXPECT_EQ(run_timer(), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  ASSERT_TRUE(root.exists(file_of_step(1)));
  const TestCapture c = saved(1);
  EXPECT_EQ(+c.mark1, 90) << "the start value";
  EXPECT_EQ(stopwatch_reading(c), "01:30");
  EXPECT_EQ(+c.probe, 17);
  EXPECT_EQ(+c.sweep_rate, 4);
  EXPECT_EQ(+c.mark2, -1);
  EXPECT_EQ(reading(c, 0), "") << "no symptom marked";
}

// One way of leaving the step: the keys pressed first, the key that leaves, the code returned and
// what the file must then hold.
struct LeaveCase {
  const char* name;
  std::vector<int> presses;  // symptom keys pressed before leaving
  int leave;
  int code;
  bool written;
  std::string reading0;
  // The default lets cases that mark no second symptom leave this out.
  std::string reading1 = {};
};

// GoogleTest finds this by argument lookup and prints the case's name on failure. Without it the
// value would be shown as raw bytes.
void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

// kNavNext is the capture key: it writes a file even with no symptom marked and then moves past
// the last step, so its return code differs from the key pressed. The other two ways out write
// only if a mark is left. A mark that was set and cleared does not count as one.
const LeaveCase kLeaves[] = {
    {"NextWithNoSymptomWritesNothing", {}, kNavPastLast, kNavPastLast, false, ""},
    {"ExitWithNoSymptomWritesNothing", {}, kNavExit, kNavExit, false, ""},
    {"NextWithASymptomWrites", {ev::kSymptom1}, kNavPastLast, kNavPastLast, true, "01:05"},
    {"CaptureWithNoSymptomWrites", {}, kNavNext, kNavPastLast, true, ""},
    {"ASecondPressClearsTheMark", {ev::kSymptom1, ev::kSymptom1}, kNavNext, kNavPastLast, true, ""},
    {"SymptomCaptureMarksTheFirstUnmarked", {ev::kSymptom1, ev::kNextSymptom}, kNavExit, kNavExit, true, "01:05", "01:05"},
};

class TimerLeaving : public TimerTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(TimerLeaving, WritesWhatWasMarkedOrCaptured) {
  const LeaveCase& c = GetParam();
  write_timer([](TimerStepRecord& r) {
    // Starting at 65 s gives a reading of 1 x 60 + 5, 01:05, which cannot be mistaken for an empty
    // or zero one.
    r.stopwatch_setup = 0x05;  // from 65 s, running
    r.start_value = 65;
  });
  InputScript s;
  // The clicks wait until the live keys are up, since before that there is nothing for them to
  // hit.
  s.wait_table(timer_live_buttons);
  for (int p : c.presses) s.click(p);
  s.click(c.leave);
  EXPECT_EQ(run_timer(), c.code);
  EXPECT_SCRIPT_DONE(s);
  // A fatal check, so that saved() is not called for a file that is missing.
  ASSERT_EQ(root.exists(file_of_step(1)), c.written);
  if (!c.written) return;
  const TestCapture k = saved(1);
  EXPECT_EQ(reading(k, 0), c.reading0);
  EXPECT_EQ(reading(k, 1), c.reading1);
  if (!c.reading0.empty()) {
    std::int32_t marked;
    // The time of the first mark is read with memcpy because byte 34 is not a multiple of four,
    // and a direct 32-bit read there could be misaligned.
    std::memcpy(&marked, reinterpret_cast<const std::uint8_t*>(&k) + 34, sizeof marked);
    EXPECT_EQ(marked, static_cast<std::int32_t>(host::wall_time())) << "the clock time of the mark";
  }
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, TimerLeaving, testing::ValuesIn(kLeaves),
                         [](const testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

TEST_F(TimerTest, AlarmWordsSetClearOrAreIgnored) {
  write_timer([](TimerStepRecord& r) {
    // The low 13 bits are the second, 0x2000 sets the alarm and the top two bits are its kind:
    // 0xE01E is 0xC000 + 0x2000 + 30. Without 0x2000 the alarm is cleared, as with 0x003C, but a
    // second past 5999 (99:59) is ignored before that, as with 0x1770.
    r.alarms[0] = 0xE01E;  // set, kind 3, 30 s
    r.alarms[1] = 0x1770;  // 6000 s: past the stopwatch
    r.alarms[2] = 0x203C;  // set, kind 0, 60 s
    r.alarms[3] = 0x003C;  // clear
  });
  reset_stopwatch();
  // Alarms 3 and 1 are set beforehand so that clearing and leaving alone can be told apart from an
  // alarm that was never set.
  get_stopwatch().ops.set_alarm(3, 10, 0);
  get_stopwatch().ops.set_alarm(1, 15, 1);
  InputScript s;
  s.wait_table(timer_live_buttons)
      .then([] {
        // The alarms are checked from within the script, while the step is running and its set-up
        // is in force.
        const Stopwatch& sw = get_stopwatch();
        EXPECT_EQ(sw.alarms[0].second, 30);
        EXPECT_EQ(sw.alarms[0].beeps, 5);
        EXPECT_EQ(sw.alarms[1].second, 15) << "an entry past 5999 leaves the alarm as it was";
        EXPECT_EQ(sw.alarms[2].second, 60);
        EXPECT_EQ(sw.alarms[2].beeps, 1);
        EXPECT_EQ(sw.alarms[3].second, -1) << "cleared";
      })
      .click(kNavExit);
  EXPECT_EQ(run_timer(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(TimerTest, SideAndSiteCycleAndBothWithSite2IsCalves) {
  write_timer();
  // These are references into the live table, so each check in the script sees the label as it is
  // at that moment.
  const ButtonDef& side = timer_live_buttons[kTimerSide1];
  const ButtonDef& site = timer_live_buttons[kTimerSite1];
  InputScript s;
  s.wait_table(timer_live_buttons)
      .then([&] {
        EXPECT_STREQ(side.label, "RIGHT");
        EXPECT_STREQ(site.label, "BUTTOCK");
        EXPECT_EQ(side.state, kButtonOn);
        EXPECT_EQ(timer_live_buttons[kTimerSide1 + 1].state, kButtonOff) << "line 2 names no side";
      })
      .click(ev::kSide1)
      .click(ev::kSide1)
      .click(ev::kSite1)
      .click(ev::kSite1)
      .then([&] {
        EXPECT_STREQ(side.label, "BOTH");
        EXPECT_STREQ(site.label, "CALVES");
      })
      .click(ev::kSide1)
      .then([&] {
        EXPECT_STREQ(side.label, "RIGHT") << "BOTH goes round to RIGHT";
        EXPECT_STREQ(site.label, "CALF");
      })
      .click(ev::kSymptom1)
      .click(kNavNext);
  EXPECT_EQ(run_timer(), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  // Three presses took the side through 1 and 2 back to 0, and two took the site to 2. The stored
  // site is the same 2 for CALF and CALVES, because the side only changes the word shown.
  EXPECT_EQ(symptom_side(c, 0), 0);
  EXPECT_EQ(symptom_site(c, 0), 2);
}

TEST_F(TimerTest, TheReadingFollowsTheStopwatchUnderTheVirtualClock) {
  // No start value is set, so the stopwatch runs from 0 and the reset further down must bring back
  // 00:00.
  write_timer([](TimerStepRecord& r) { r.stopwatch_setup = 0x05; });
  InputScript s;
  // The clock moves only when told to, so the test does not depend on real time. Each advance is
  // followed by a short wait that gives the step a chance to update the reading before it is
  // checked.
  s.wait_table(timer_live_buttons)
      .then([] { EXPECT_EQ(stopwatch_reading(capture_record), "00:00"); })
      .then([] { host::advance_clock_ms(65'000); })
      .wait_ms(20)
      .then([] { EXPECT_EQ(stopwatch_reading(capture_record), "01:05"); })
      .click(ev::kPause)
      .then([] { host::advance_clock_ms(10'000); })
      .wait_ms(20)
      .then([] { EXPECT_EQ(stopwatch_reading(capture_record), "01:05") << "paused"; })
      .click(ev::kReset)
      .wait_ms(20)
      .then([] { EXPECT_EQ(stopwatch_reading(capture_record), "00:00") << "back to the start value"; })
      .click(kNavExit);
  EXPECT_EQ(run_timer(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// A symptom marked and cleared again leaves its line as it was: the five blanks
// written over the reading take every pixel the reading drew, up to the key.
TEST_F(TimerTest, AClearedReadingLeavesNothingBehind) {
  write_timer([](TimerStepRecord& r) {
    r.buttons = 0x0F | 0x70;  // symptom lines 1 to 3
    set_text(r.symptoms[2].text, "Cramp");
    r.stopwatch_setup = 0x05;
    r.start_value = 65;
  });
  // The area is that of the third line: lines are 60 pixels apart from 30, so it starts at 30 +
  // 120 = 150 and covers 50 rows. Across, it runs from the column where the symptom text ends up
  // to the line's key.
  const int top = 30 + 60 * 2, left = kSymptomEndColumn * kGridColumn, key = timer_live_buttons[2].left;
  auto reading_area = [&] {
    std::vector<host::Colour> out;
    for (int y = top; y < top + 50; ++y)
      for (int x = left; x < key; ++x) out.push_back(this->pixel(x, y));
    return out;
  };
  std::vector<host::Colour> before, marked, after;
  InputScript s;
  s.wait_table(timer_live_buttons)
      .then([&] { before = reading_area(); })
      .click(ev::kSymptom1 + 2)
      .then([&] { marked = reading_area(); })
      .click(ev::kSymptom1 + 2)
      .then([&] { after = reading_area(); })
      .click(kNavExit);
  run_timer();
  EXPECT_SCRIPT_DONE(s);
  // Without this check the test would also pass if no reading had been drawn at all.
  EXPECT_NE(marked, before) << "the reading was drawn";
  std::vector<std::string> left_behind;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    const int w = key - left;
    // The pixels were collected row by row, so the remainder by the width gives x and the quotient
    // y: index w + 3 is the pixel at left + 3, top + 1.
    left_behind.push_back("(" + std::to_string(left + static_cast<int>(i) % w) + "," +
                          std::to_string(top + static_cast<int>(i) / w) + ")");
  }
  EXPECT_TRUE(left_behind.empty()) << "pixels of the cleared reading left at " << testing::PrintToString(left_behind);
}

TEST_F(TimerTest, DoOverAsksFirstYesRedoesTheStepNoStays) {
  write_timer();
  {
    // A capture that already exists makes the step open on the review keys instead of the live
    // ones, which is where Do Over is offered.
    TestCapture c {};
    set_text(c.study_name, "00000020.sty");
    set_text(reinterpret_cast<char(&)[6]>(c.result[10]), "00:12");
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(1), q7test::Bytes(p, p + kTestCaptureSize));
  }
  InputScript s;
  s.wait_table(timer_review_buttons)
      .click(kNavDoOver)
      .wait_table(timer_confirm_buttons)
      .click(1)  // No
      .wait_table(timer_review_buttons)
      .then([this] { EXPECT_TRUE(root.exists(file_of_step(1))); })
      .click(kNavDoOver)
      .wait_table(timer_confirm_buttons)
      .click(0)  // Yes
      .wait_table(timer_live_buttons)
      .then([this] { EXPECT_FALSE(root.exists(file_of_step(1))) << "Do Over deletes the capture"; })
      .click(kNavExit);
  EXPECT_EQ(run_timer(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // Leaving the redone step without a mark writes nothing, so the deleted capture must not come
  // back.
  EXPECT_FALSE(root.exists(file_of_step(1)));
}

// A stored side 3 or site 7 has no name: nothing is shown, and the next press
// goes on to the first choice.
TEST_F(TimerTest, AStoredSide3OrSite7ShowsNoNameAndCyclesTo0) {
  write_timer();
  {
    TestCapture c {};
    set_text(c.study_name, "00000020.sty");
    // The choice word holds the side in its high byte and the site in its low byte, so this is
    // 0x0307. Both values are one past the last that has a name.
    c.channel2[0] = static_cast<std::int16_t>((3 << 8) | 7);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(1), q7test::Bytes(p, p + kTestCaptureSize));
  }
  // The review table has its own positions for these keys, so the live table's indexes cannot be
  // used here.
  const ButtonDef& side = timer_review_buttons[kTimerReviewSide1];
  const ButtonDef& site = timer_review_buttons[kTimerReviewSite1];
  InputScript s;
  s.wait_table(timer_review_buttons)
      .then([&] {
        EXPECT_STREQ(side.label, "");
        EXPECT_STREQ(site.label, "");
      })
      .click(ev::kSide1)
      .click(ev::kSite1)
      .then([&] {
        EXPECT_STREQ(side.label, "RIGHT");
        EXPECT_STREQ(site.label, "BUTTOCK");
      })
      .click(kNavExit);
  EXPECT_EQ(run_timer(), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST(TimerSymptoms, TextsAreReadWithinTheirBytesAndLongLinesStartAtTheEdge) {
  TimerStepRecord r = timer_step();
  // With its 31 bytes full and no terminator, the text must end at the field's size.
  std::memset(r.symptoms[2].text, 'x', sizeof r.symptoms[2].text);  // no NUL
  std::memset(r.symptoms[3].formula, 'y', sizeof r.symptoms[3].formula);
  EXPECT_EQ(symptom_text(r, 2).size(), 31u);
  EXPECT_EQ(symptom_text(r, 0), "Pain \x0f \x10");
  EXPECT_EQ(symptom_text(r, 4), "");

  struct Case {
    std::string text;
    int start, side, site;
  };
  // Lines end at column 32, and a side takes 6 columns and a site 8. The first case is 5 + 6 + 1 +
  // 8 = 20 columns, so it starts at 12 with the side at 17 and the site at 24. Longer lines start
  // at 0 and run on past column 32. -1 means that the text has no such mark.
  const Case cases[] = {
      {"Pain \x0f \x10", 12, 17, 24},  // 20 columns, ending at 32
      {"Stopped", 25, -1, -1},
      {std::string(25, 'a') + "\x0f\x10", 0, 25, 31},  // 39 columns: from the left edge
      {std::string(29, 'a') + "\x0f\x10", 0, 29, 35},
      {"", 32, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SymptomLayout l = layout_symptom_line(c.text);
    EXPECT_EQ(l.start, c.start);
    EXPECT_EQ(l.side, c.side);
    EXPECT_EQ(l.site, c.site);
    EXPECT_GE(l.start, 0);
  }
  EXPECT_EQ(symptom_side_name(3), "");
  EXPECT_EQ(symptom_site_name(0, 7), "");
  // The site's name depends on the side as well: side 2, BOTH, turns site 2 from CALF into CALVES.
  EXPECT_EQ(symptom_site_name(2, 2), "CALVES");
}

}  // namespace
