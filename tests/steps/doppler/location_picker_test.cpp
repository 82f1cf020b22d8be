// The location picker from the review screen: browsing the study's steps, OK moving
// the capture to the step shown, Cancel and failures keeping the step it started
// from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kit/display.h"
#include "kit/dos_memory.h"
#include "steps/doppler/location_picker.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

const char* const kSites[] = {"Common Carotid", "Internal Carotid", "External Carotid"};

// A click in the picker, or a press held this long before its release.
struct Press {
  int code;
  int hold_ms = 0;
};

// The picker just before the press that leaves it.
struct PickerShows {
  int step;
  std::uint8_t up, down;
  const char* more;  // the "more steps" bitmap, or nullptr: the background only
};

// One visit of the picker from the review of the step's capture (100 samples,
// window end 99): the frame's arguments, the presses in the picker (the last one
// leaves it), whether the study file is cut short after step 1 once the picker is
// open, what it shows before its last press, the step the review shows after it
// (and the frame leaves in the step word) and the steps with a test file at the end.
struct PickerCase {
  const char* name;
  int steps;  // records in the study
  int first, count, current;
  bool cut_short;
  std::vector<Press> presses;
  PickerShows shows;
  int picked;
  std::vector<int> files;
};

void PrintTo(const PickerCase& c, std::ostream* out) { *out << c.name; }

namespace pe = picker_event;

constexpr std::uint8_t kOn = kButtonOn;
constexpr std::uint8_t kOff = kButtonOff;

const PickerCase kPickerCases[] = {
    // {name, steps, first, count, current, cut short, presses,
    //  the picker before its last press {step, Up, Down, more}, picked, files written}
    // loc_ind_more_3: steps after only; _1: steps both ways; _2: steps before only.
    {"OkAtOnceKeepsTheStep", 3, 1, 3, 1, false, {{pe::kOk}},
     {1, kOff, kOn, "loc_ind_more_3"}, 1, {1}},
    {"OkMovesTheCaptureToTheStepShown", 3, 1, 3, 1, false, {{pe::kDown}, {pe::kOk}},
     {2, kOn, kOn, "loc_ind_more_1"}, 2, {2}},
    // Down is greyed while held on the last step, gone after.
    {"CancelAfterBrowsingRestoresTheStep", 3, 1, 3, 1, false, {{pe::kDown}, {pe::kDown}, {pe::kCancel}},
     {3, kOn, kOff, "loc_ind_more_2"}, 1, {1}},
    {"OneStepShowsNoArrowsAndNoMoreIndicator", 1, 1, 1, 1, false, {{pe::kOk}},
     {1, kOff, kOff, nullptr}, 1, {1}},
    // Up and Down by their keys: there is nowhere to go.
    {"OneStepArrowKeysGoNowhere", 1, 1, 1, 1, false, {{pe::kUp}, {pe::kDown}, {pe::kOk}},
     {1, kOff, kOff, nullptr}, 1, {1}},
    // The frame runs the step just past the last (current = first + count): there
    // is nowhere to go down from it, nor from the last step that Up reaches.
    {"FromTheStepPastTheLastDownIsNeverShown", 3, 1, 2, 3, false, {{pe::kCancel}},
     {3, kOn, kOff, "loc_ind_more_2"}, 3, {3}},
    {"FromTheStepPastTheLastUpStillShowsNoDown", 3, 1, 2, 3, false, {{pe::kUp}, {pe::kCancel}},
     {2, kOn, kOff, "loc_ind_more_2"}, 3, {3}},
    {"AStudyFileCutShortLeavesThePickerAtItsStartingStep", 3, 1, 3, 1, true, {{pe::kDown}},
     {1, kOff, kOn, "loc_ind_more_3"}, 1, {1}},
    // Down held when the read fails: the picker waits for its release, so the
    // review never takes the release or the repeats as its own keys.
    {"AStudyFileCutShortWaitsForTheReleaseBeforeLeaving", 3, 1, 3, 1, true, {{pe::kDown, 1500}},
     {1, kOff, kOn, "loc_ind_more_3"}, 1, {1}},
};

struct LocationPicker : DopplerTest, testing::WithParamInterface<PickerCase> {
  void write_steps(int n) {
    q7test::StudyBuilder b;
    for (int i = 0; i < n; ++i) b.add(q7test::doppler_step("RIGHT ", kSites[i]));
    write_study(b);
  }
  static std::string record_text() {
    return std::string(step_side_and_site(doppler.frame->record));
  }
  // Whether the screen at (x, y) shows this bitmap file's top-left part.
  bool shows_bitmap(const char* name, int x, int y, int w, int h) const {
    host::Surface b;
    if (!host::load_bmp(root.file(std::string("c/programs/_bmp/") + name + ".bmp"), b)) return false;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (pixel(x + i, y + j) != b.pixel(i, j)) return false;
    return true;
  }
  bool shows_background(int x, int y, int w, int h) const {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (pixel(x + i, y + j) != background_dc->pixel(x + i, y + j)) return false;
    return true;
  }
  static void add_press(InputScript& s, const Press& p) {
    if (p.hold_ms == 0)
      s.click(p.code);
    else
      s.press(p.code).hold_ms(p.hold_ms).release();
  }
};

TEST_P(LocationPicker, LeavesTheCaptureAtThePickedStep) {
  const PickerCase& c = GetParam();
  ASSERT_FALSE(c.presses.empty()) << "the last press leaves the picker";
  write_steps(c.steps);
  start_scripted();
  write_capture(c.current, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons).click(doppler_event::kPicker).wait_table(location_picker_buttons);
  if (c.cut_short) s.then([&] { std::filesystem::resize_file(root.file(study_file), 2 * 300 + 10); });
  for (std::size_t i = 0; i + 1 < c.presses.size(); ++i) add_press(s, c.presses[i]);
  s.then([&] {
    EXPECT_EQ(doppler.frame->current, c.shows.step);
    EXPECT_EQ(location_picker_buttons[kPickerUp].state, c.shows.up);
    EXPECT_EQ(location_picker_buttons[kPickerDown].state, c.shows.down);
    if (c.shows.more)
      EXPECT_TRUE(shows_bitmap(c.shows.more, 0, 241, 101, 155)) << c.shows.more;
    else
      EXPECT_TRUE(shows_background(0, 241, 101, 155)) << "no more indicator";
    save_screen(std::string("location_picker_") + c.name);
  });
  add_press(s, c.presses.back());
  s.wait_table(doppler_review_buttons)
      .wait_ms(100)
      .then([&] {
        EXPECT_EQ(doppler.frame->current, c.picked);
        EXPECT_EQ(record_text(), std::string("RIGHT ") + kSites[c.picked - 1]);
        EXPECT_EQ(+capture_record.window_end, 99) << "the review's window moved";
        EXPECT_EQ(doppler_review_buttons[kReviewSlowBack].state, kButtonOn);
        save_screen(std::string("review_after_location_picker_") + c.name);
      })
      .click(kNavExit);
  EXPECT_EQ(run(c.first, c.count, c.current), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  for (int step = 1; step <= 3; ++step) {
    const bool written = std::find(c.files.begin(), c.files.end(), step) != c.files.end();
    EXPECT_EQ(root.exists(file_of_step(step)), written) << "step " << step;
    if (!written) continue;
    const TestCapture saved_capture = saved(step);
    EXPECT_EQ(+saved_capture.sample_count, 100) << "step " << step;
    EXPECT_EQ(+saved_capture.window_end, 99) << "step " << step;
  }
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), c.picked) << "the step word";
}

INSTANTIATE_TEST_SUITE_P(Visits, LocationPicker, testing::ValuesIn(kPickerCases),
                         [](const testing::TestParamInfo<PickerCase>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// Up where there is a step before, Down where there is one after; the frame also
// runs the step just past the last (current = first + count).
TEST(LocationPickerButtons, ArrowsOnlyWhereThereIsAStepToGoTo) {
  struct Case {
    int first, count, current;
    std::uint8_t up, down;
  } cases[] = {
      {1, 3, 1, kButtonOff, kButtonOn}, {1, 3, 2, kButtonOn, kButtonOn}, {1, 3, 3, kButtonOn, kButtonOff},
      {1, 1, 1, kButtonOff, kButtonOff}, {1, 2, 3, kButtonOn, kButtonOff}, {2, 2, 4, kButtonOn, kButtonOff},
  };
  for (const Case& c : cases) {
    StepFrame f;
    f.first = static_cast<std::int16_t>(c.first);
    f.count = static_cast<std::int16_t>(c.count);
    f.current = static_cast<std::int16_t>(c.current);
    set_picker_buttons(f);
    EXPECT_EQ(location_picker_buttons[kPickerUp].state, c.up) << c.first << " " << c.count << " " << c.current;
    EXPECT_EQ(location_picker_buttons[kPickerDown].state, c.down) << c.first << " " << c.count << " " << c.current;
  }
}

}  // namespace
