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

struct LocationPicker : DopplerTest {
  void write_three_steps() {
    q7test::StudyBuilder b;
    b.add(q7test::doppler_step("RIGHT ", "Common Carotid"))
        .add(q7test::doppler_step("RIGHT ", "Internal Carotid"))
        .add(q7test::doppler_step("RIGHT ", "External Carotid"));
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
};

TEST_F(LocationPicker, OkMovesTheCaptureToTheStepShown) {
  write_three_steps();
  start_scripted();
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
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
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
        EXPECT_EQ(doppler.frame->current, 3);
        EXPECT_EQ(location_picker_buttons[kPickerDown].state, kButtonOff) << "greyed while held, gone after";
        EXPECT_TRUE(shows_bitmap("loc_ind_more_2", 0, 241, 101, 155)) << "steps before only";
      })
      .click(1)
      .wait_table(doppler_review_buttons)
      .then([&] { EXPECT_EQ(record_text(), "RIGHT Common Carotid"); })
      .click(kNavExit);
  EXPECT_EQ(run(1, 3, 1), kNavExit);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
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
  EXPECT_EQ(run(1, 1, 1), kNavPastLast);
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  EXPECT_TRUE(root.exists(file_of_step(1)));
}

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
  EXPECT_TRUE(s.finished() && s.failure().empty()) << s.failure();
  EXPECT_TRUE(root.exists(file_of_step(1)));
  EXPECT_FALSE(root.exists(file_of_step(2)));
}

}  // namespace
