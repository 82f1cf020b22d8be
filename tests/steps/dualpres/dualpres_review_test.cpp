// The DUALPRES review: the interval text, the marks (keys, touches, jumps into
// the window), the output values (scrolled away, typed, taken from the interval)
// and the Move key without marks.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/hardware_setup.h"
#include "tests/steps/dualpres/dualpres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualPresTest;
using q7test::InputScript;
namespace ev = dual_event;
namespace pev = dualpres_event;

// Pairs a distance between two marks, in samples, and a sweep rate with the text expected for
// them. The sign of the distance must not matter: 295 and -295 both read 75.0.
struct IntervalCase {
  int difference, sweep_rate;
  const char* text;
};

TEST(DualPresInterval, IsTheMarksDistanceInTenths) {
  // The rows fit a count that includes both marked samples, so a distance of 295 is 296 samples,
  // worth 750 tenths at rate 0, 375 at rate 1 and 30 at rate 4. Rounding is to the nearest tenth:
  // distance 0 at rate 0 leaves a rest of 158, over half of 296, so 0.3, while at rate 4 it gives
  // 0 rest 30, so 0.0.
  const IntervalCase cases[] = {
      {295, 0, "75.0"},  {-295, 0, "75.0"}, {295, 4, "3.0"}, {0, 0, "0.3"},  // 750 / 296: 2 rest 158
      {295, 1, "37.5"},  {0, 4, "0.0"},     {147, 0, "37.5"}, {2959, 0, "750.0"},
  };
  for (const IntervalCase& c : cases) {
    char text[16];
    dualpres_interval_text(c.difference, c.sweep_rate, text);
    EXPECT_STREQ(text, c.text) << c.difference << " at rate " << c.sweep_rate;
  }
}

class Review : public DualPresTest {
 protected:
  // A reviewed pair: both files of 2960 samples (window at the newest), the
  // RIGHT record's options as given.
  void open_files(std::uint8_t options, const char* site = "Ankle", int mark = -1, const char* label = "") {
    // Only the RIGHT record is given the options. The lambda leaves the LEFT one alone, so a case
    // that expects a change in both files shows the RIGHT options governing the pair.
    write_pair(
        [options](DualPresStepRecord& r, DualPresStepRecord&) {
          r.options = options;
        },
        site);
    for (int step : {1, 2}) {
      TestCapture c = ramp_capture(step == 1 ? kPresProbePpgRight : kPresProbePpgLeft, 2960);
      // Both marks of both files start at the same sample, so a mark that a case moves stands out
      // from those it must leave in place.
      c.mark1 = c.mark2 = static_cast<std::int16_t>(mark);
      set_text(c.output_label, label);
      write_capture(step, c);
    }
    start_scripted();
  }
};

// 2960 samples, window 2663..2959.
constexpr int kStart = 2959 - 296;

struct MarkCase {
  const char* name;
  std::uint8_t options;
  std::vector<int> keys;  // events in order; negative: a touch at that x
  int right_mark1, right_mark2, left_mark1, left_mark2;
  // Compared for the RIGHT file only. Scrolling the waveform empties it, moving a mark does not,
  // and with the interval as output it becomes the interval's text.
  const char* right_label;
};

// GoogleTest prints this name in a failure message; without the overload it would dump the
// struct's bytes.
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

// Has to be a constant: the table combines it with another flag inside braces, where an int
// narrowed to uint8_t compiles only if its value is constant and fits.
constexpr std::uint8_t kMarks = kPresMarksShown;
// The marks start at 100, outside the window, so the first key brings a mark to the window's edge:
// a slow step forward ends at 2663 + 1 = 2664, a fast one at 2663 + 5 = 2668. One Move picks mark
// 1, a second mark 2, and a third returns to the waveform. Keys move the mark in both files, a
// touch only in the panel touched.
const MarkCase kMarkCases[] = {
    {"OutsideMarkJumpsToWindowStartOnForward", kMarks, {pev::kMove, ev::kSlowRight}, kStart + 1, 100, kStart + 1, 100,
     "120"},
    {"OutsideMarkJumpsToWindowEndOnBack", kMarks, {pev::kMove, pev::kMove, ev::kSlowLeft}, 100, 2959, 100, 2959, "120"},
    {"FastMovesFiveAfterTheJump", kMarks, {pev::kMove, ev::kFastRight}, kStart + 5, 100, kStart + 5, 100, "120"},
    {"TouchAtX8OnTheRightPanel", kMarks, {pev::kMove, -8}, kStart + 1, 100, 100, 100, "120"},
    {"TouchAtX400OnTheLeftPanel", kMarks, {pev::kMove, -400}, 100, 100, kStart + 65, 100, "120"},
    {"MoveCyclesBackToWaveform", kMarks, {pev::kMove, pev::kMove, pev::kMove, ev::kSlowLeft}, 100, 100, 100, 100, ""},
    {"ScrollingEmptiesTheLabel", kMarks, {ev::kSlowLeft, ev::kSlowRight}, 100, 100, 100, 100, ""},
    {"WithoutMarksInsDoesNothing", 0, {pev::kMove, ev::kSlowRight}, 100, 100, 100, 100, "120"},
    {"IntervalAsOutput", kMarks | kPresIntervalAsOutput, {pev::kMove, ev::kSlowRight, pev::kMove, ev::kSlowLeft},
     kStart + 1, 2959, kStart + 1, 2959, "3.0"},
};

class ReviewMarks : public Review, public testing::WithParamInterface<MarkCase> {};

TEST_P(ReviewMarks, LeaveTheirPlacesInBothFiles) {
  const MarkCase& c = GetParam();
  open_files(c.options, "Ankle", 100, "120");
  InputScript s;
  s.wait_table(dualpres_review_buttons);
  for (int k : c.keys) {
    // Touches are stored as negative numbers so that one list keeps both kinds of event in order:
    // -400 becomes a press at x 400, y 100.
    if (k < 0)
      s.press_point(-k, 100).release();
    else
      s.click(k);
  }
  s.click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // The marks are read back from the files of steps 1 and 2, so Exit must have saved both sides by
  // now.
  const TestCapture right = saved(1), left = saved(2);
  EXPECT_EQ(+right.mark1, c.right_mark1);
  EXPECT_EQ(+right.mark2, c.right_mark2);
  EXPECT_EQ(+left.mark1, c.left_mark1);
  EXPECT_EQ(+left.mark2, c.left_mark2);
  EXPECT_EQ(text_of(right.output_label), c.right_label);
  // The marks end at 2664 and 2959, a distance of 295, which the interval table above gives as 3.0
  // at rate 4.
  if (c.options & kPresIntervalAsOutput) {
    EXPECT_STREQ(reinterpret_cast<const char*>(right.result), "3.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(left.result), "3.0");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReviewMarks, testing::ValuesIn(kMarkCases),
                         [](const testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

TEST_F(Review, MoveIsHiddenWithoutMarks) {
  open_files(0);
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .then([] { EXPECT_EQ(dualpres_review_buttons[kPresReviewMove].state, kButtonOff); })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // The second run uses the same button table in which the first had Move off, so the state must
  // follow the options at each opening.
  open_files(kMarks);
  InputScript t;
  t.wait_table(dualpres_review_buttons)
      .then([] { EXPECT_EQ(dualpres_review_buttons[kPresReviewMove].state, kButtonOn); })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(t);
}

// Set Output asks RIGHT then LEFT; OK replaces a side's value, Cancel keeps it.
TEST_F(Review, SetOutputTakesTypedValuesForBothSides) {
  // Both sides start with 120. RIGHT is cleared and gets A, B, 1, 2 and 3, of which the 3 no
  // longer fits; LEFT gets 77, which Cancel drops.
  open_files(kMarks, "Ankle", 100, "120");
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .click(pev::kSetOutput)
      .wait_background("set_bkgd")
      .click(1070)  // CLEAR
      .click('A')
      .click('B')
      .type("123")
      .click(0)  // OK
      .wait_background("set_bkgd")
      .type("77")
      .click(1)  // Cancel
      .wait_table(dualpres_review_buttons)
      .click(kNavNext);
  EXPECT_EQ(run_pres(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(text_of(saved(1).output_label), "AB12") << "four characters, Caps Lock on";
  EXPECT_EQ(text_of(saved(2).output_label), "120") << "Cancel keeps the value";
}

// At the brachial site the letters are switched off while the keyboard is up.
class OutputEntry : public Review, public testing::WithParamInterface<const char*> {};

TEST_P(OutputEntry, TakesLettersExceptAtTheBrachialSite) {
  const std::string site = GetParam();
  open_files(kMarks, site.c_str());
  // -1 means that the count was never taken. Starting at 0 would let the brachial cases pass even
  // if the keyboard step had not run.
  int letters_on = -1;
  InputScript s;
  s.wait_table(dualpres_review_buttons)
      .click(pev::kSetOutput)
      .wait_background("set_bkgd")
      .then([&] {
        letters_on = 0;
        // The table ends at the entry whose left is -1. A letter key is known by a capital
        // followed by a caret in its label, and only those switched on are counted.
        for (const ButtonDef* b = current_button_table(); b->left != -1; ++b)
          letters_on += b->label[0] >= 'A' && b->label[0] <= 'Z' && b->label[1] == '^' && b->state == kButtonOn;
      })
      .click(1)
      .wait_background("set_bkgd")
      .click(1)
      .wait_table(dualpres_review_buttons)
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // The word counts anywhere in the site, so Low Brachial loses its letters too; for other sites
  // all 26 stay on.
  EXPECT_EQ(letters_on, site.find("Brachial") != std::string::npos ? 0 : 26);
}

INSTANTIATE_TEST_SUITE_P(Sites, OutputEntry, testing::Values("Brachial", "Ankle", "Low Brachial"));

}  // namespace
