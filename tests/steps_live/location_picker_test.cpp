// The location picker from the review screen: browsing the study's steps, OK moving
// the capture to the step shown, Cancel and failures keeping the step it started
// from.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/display.h"
#include "shell/dos_memory.h"
#include "steps/doppler/location_picker.h"
#include "tests/steps_live/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// Each test writes a study, starts the session, stores a capture for its starting step and only
// then builds the script that run() plays. With the capture stored, the program comes up on the
// review screen, where the picker is opened.
struct LocationPicker : DopplerTest {
  // The three steps differ only in their site, so the record's text alone tells which step is
  // loaded.
  void write_three_steps() {
    q7test::StudyBuilder b;
    b.add(q7test::doppler_step("RIGHT ", "Common Carotid"))
        .add(q7test::doppler_step("RIGHT ", "Internal Carotid"))
        .add(q7test::doppler_step("RIGHT ", "External Carotid"));
    write_study(b);
  }
  // Reads through doppler.frame, so call it only from a script action, while run() has a frame in
  // place.
  static std::string record_text() {
    return std::string(step_side_and_site(doppler.frame->record));
  }
  // Whether the screen at (x, y) shows this bitmap file's top-left part.
  bool shows_bitmap(const char* name, int x, int y, int w, int h) const {
    host::Surface b;
    // A bitmap that fails to load counts as not shown, so a missing file fails the test instead of
    // passing with nothing compared.
    if (!host::load_bmp(root.file(std::string("c/programs/_bmp/") + name + ".bmp"), b)) return false;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (pixel(x + i, y + j) != b.pixel(i, j)) return false;
    return true;
  }
  // Both sides are read at the same screen coordinates, and a single pixel that differs from the
  // background gives false.
  bool shows_background(int x, int y, int w, int h) const {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (pixel(x + i, y + j) != background_dc->pixel(x + i, y + j)) return false;
    return true;
  }
};

TEST_F(LocationPicker, OkMovesTheCaptureToTheStepShown) {
  write_three_steps();
  start_scripted();
  // Step 1 gets 100 samples with the window ending at 99; the 100 is looked for again under step 2
  // after the move.
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .then([&] {
        EXPECT_EQ(location_picker_buttons[kPickerUp].state, kButtonOff);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOn);
        EXPECT_TRUE(shows_bitmap("loc_ind_more_3", 0, 241, 101, 155)) << "steps after only";
      })
      .click(103)
      .then([&] {
        // Browsing changes the frame's current step at once, before OK, which is why Cancel has a
        // step to restore.
        EXPECT_EQ(doppler.frame->current, 2);
        EXPECT_EQ(location_picker_buttons[kPickerUp].state, kButtonOn);
        EXPECT_TRUE(shows_bitmap("loc_ind_more_1", 0, 241, 101, 155)) << "steps both ways";
        save_screen("doppler_location_picker");
      })
      .click(0)
      .wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(record_text(), "RIGHT Internal Carotid");
        save_screen("doppler_review_after_picker");
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 3, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  // A move, not a copy: step 1's file must be gone, and the 100 samples found under step 2 show
  // that it is the same capture.
  EXPECT_FALSE(root.exists(file_of_step(1)));
  EXPECT_TRUE(root.exists(file_of_step(2)));
  EXPECT_EQ(+saved(2).sample_count, 100);
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 2);
}

TEST_F(LocationPicker, CancelAfterBrowsingRestoresTheStep) {
  write_three_steps();
  start_scripted();
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .click(103)
      .click(103)
      .then([&] {
        // Two Downs go from step 1 to step 3, the last one (1 + 3 - 1), so Down goes off.
        EXPECT_EQ(doppler.frame->current, 3);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff) << "greyed while held, gone after";
        EXPECT_TRUE(shows_bitmap("loc_ind_more_2", 0, 241, 101, 155)) << "steps before only";
      })
      .click(1)
      .wait_table(doppler_review_buttons)
      .then([&] { EXPECT_EQ(record_text(), "RIGHT Common Carotid"); })
      .click(kNavExit);
  EXPECT_EQ(run(1, 3, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists(file_of_step(1)));
  EXPECT_FALSE(root.exists(file_of_step(2)));
  EXPECT_FALSE(root.exists(file_of_step(3)));
}

TEST_F(LocationPicker, OneStepShowsNoArrowsAndNoMoreIndicator) {
  q7test::StudyBuilder b;
  b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
  write_study(b);
  start_scripted();
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .then([&] {
        // With first, count and current all 1 there is no step on either side, so both arrows are
        // off and the indicator's area keeps the bare background.
        EXPECT_EQ(location_picker_buttons[kPickerUp].state, kButtonOff);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff);
        EXPECT_TRUE(shows_background(0, 241, 101, 155));
      })
      .click(102)  // by its key: there is nowhere to go
      .click(103)
      .then([&] { EXPECT_EQ(doppler.frame->current, 1); })
      .click(0)
      .wait_table(doppler_review_buttons)
      .click(kNavNext);
  // OK on the unchanged step leaves the capture where it was, and Next from the only step reports
  // past the last.
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists(file_of_step(1)));
}

// The file is cut to 610 bytes while the picker is open, so it opens normally and the first Down
// meets the failing read. The script presses neither OK nor Cancel: the picker has to close by
// itself for the review table to come back.
TEST_F(LocationPicker, AStudyFileCutShortLeavesThePickerAtItsStartingStep) {
  write_three_steps();
  start_scripted();
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .then([&] { std::filesystem::resize_file(root.file(kStudy), 2 * 300 + 10); })
      .click(103)
      .wait_table(doppler_review_buttons)
      .then([&] {
        EXPECT_EQ(doppler.frame->current, 1);
        EXPECT_EQ(record_text(), "RIGHT Common Carotid");
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 3, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists(file_of_step(1)));
  EXPECT_FALSE(root.exists(file_of_step(2)));
}

// The frame runs the step just past the last (current = first + count): there is
// nowhere to go down from it, nor from the last step that Up reaches.
TEST_F(LocationPicker, FromTheStepPastTheLastDownIsNeverShown) {
  write_three_steps();
  start_scripted();
  // The run below has first 1 and count 2, so step 3 is the one just past the last, and the
  // capture is stored there.
  write_capture(3, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .then([&] {
        EXPECT_EQ(location_picker_buttons[kPickerUp].state, kButtonOn);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff);
        EXPECT_TRUE(shows_bitmap("loc_ind_more_2", 0, 241, 101, 155)) << "steps before only";
      })
      .click(102)
      .then([&] {
        // Up reaches step 2, the last counted one (1 + 2 - 1), so Down stays off and Cancel is the
        // way back to step 3.
        EXPECT_EQ(doppler.frame->current, 2);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff);
        EXPECT_TRUE(shows_bitmap("loc_ind_more_2", 0, 241, 101, 155));
      })
      .click(1)
      .wait_table(doppler_review_buttons)
      .then([&] { EXPECT_EQ(doppler.frame->current, 3); })
      .click(kNavExit);
  EXPECT_EQ(run(1, 2, 3), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(root.exists(file_of_step(3)));
}

// The picker's Down arrow, held when the read fails: the picker waits for its
// release, so the review never takes the release or the repeats as its own keys.
TEST_F(LocationPicker, AStudyFileCutShortWaitsForTheReleaseBeforeLeaving) {
  write_three_steps();
  start_scripted();
  write_capture(1, 100, 99);
  InputScript s;
  s.wait_table(doppler_review_buttons)
      .click(doppler_event::kPicker)
      .wait_table(location_picker_buttons)
      .then([&] { std::filesystem::resize_file(root.file(kStudy), 2 * 300 + 10); })
      .press(103)
      .hold_ms(1500)
      .release()
      .wait_table(doppler_review_buttons)
      .wait_ms(100)
      .then([&] {
        // The 100 ms wait before this gives a stray release or repeat time to act on the review,
        // where it would show in one of these values.
        EXPECT_EQ(doppler.frame->current, 1);
        EXPECT_EQ(+capture_record.window_end, 99) << "the review's window moved";
        EXPECT_EQ(doppler_review_buttons[kReviewSlowBack].state, kButtonOn);
      })
      .click(kNavExit);
  EXPECT_EQ(run(1, 3, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(1).window_end, 99);
}

}  // namespace

namespace {

// Up where there is a step before, Down where there is one after; the frame also
// runs the step just past the last (current = first + count).
TEST(LocationPickerButtons, ArrowsOnlyWhereThereIsAStepToGoTo) {
  // One frame and the arrow states it must give. For {2, 2, 4} the counted steps are 2 and 3, so 4
  // is past the last: Up on, Down off.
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
    // The button table is shared by the cases, so both arrows are checked each time: a state this
    // call failed to write would be left over from the case before.
    set_picker_buttons(f);
    EXPECT_EQ(location_picker_buttons[kPickerUp].state, c.up) << c.first << " " << c.count << " " << c.current;
    EXPECT_EQ(location_picker_buttons[kPickerDown].state, c.down) << c.first << " " << c.count << " " << c.current;
  }
}

}  // namespace
