// A tap meant for one screen never acts on the next. A quick double tap leaves
// its second click in the queue while the program is still busy with the first:
// on CAPTURE it must not be taken for the review's Proceed (same place), on Next
// it must not move the next step on too. A key held within one screen still
// repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "kit/dos_memory.h"
#include "kit/input.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;

// A click at the centre of a row, its press and release queued at once.
void tap(const ButtonDef& row) {
  host::Message m {host::MsgType::LButtonDown};
  m.x = (row.left + row.right) / 2;
  m.y = (row.top + row.bottom) / 2;
  host::headless::push(m);
  m.type = host::MsgType::LButtonUp;
  host::headless::push(m);
}

// Two clicks on a row, the second `gap_ms` after the first: with no gap both are
// queued while the program is busy with the first; with a gap the second comes
// when the next screen already waits, as a finger's double tap does.
void double_tap(InputScript& s, const ButtonDef& row, int gap_ms) {
  if (gap_ms == 0) {
    s.then([&row] {
      tap(row);
      tap(row);
    });
    return;
  }
  s.then([&row] { tap(row); }).wait_ms(gap_ms).then([&row] { tap(row); });
}

constexpr int kGaps[] = {0, 150, 350};

struct DoubleTap : DopplerTest {
  void study_of(int steps) {
    q7test::StudyBuilder b;
    for (int i = 1; i <= steps; ++i) b.add(q7test::doppler_step(i % 2 ? "RIGHT " : " LEFT ", "Common Carotid"));
    write_study(b);
  }
};

TEST_F(DoubleTap, OnCaptureShowsTheReviewAndWritesNothingUntilProceed) {
  for (int gap : kGaps) {
    SCOPED_TRACE(gap);
    study_of(2);
    std::filesystem::remove(root.file(file_of_step(1)));
    start_sim();
    const ButtonDef& proceed = doppler_review_buttons[kReviewProceed];
    bool reviewed = false;
    InputScript s;
    s.wait_table(doppler_live_buttons).wait_ms(300);
    double_tap(s, doppler_live_buttons[kLiveCapture], gap);
    s.wait_table(doppler_review_buttons)
        .wait_ms(1000)
        .then([&] {
          reviewed = current_button_table() == doppler_review_buttons && doppler.frame->current == 1;
          EXPECT_TRUE(reviewed) << "the review of step 1 stays on the screen";
          EXPECT_FALSE(root.exists(file_of_step(1))) << "nothing is written before Proceed";
        })
        .press_point((proceed.left + proceed.right) / 2, (proceed.top + proceed.bottom) / 2)
        .release()
        .wait_table(doppler_live_buttons)
        .then([&] {
          EXPECT_EQ(doppler.frame->current, 2);
          EXPECT_TRUE(root.exists(file_of_step(1))) << "Proceed writes the capture";
        })
        .click(kNavExit);
    EXPECT_EQ(run(1, 2, 1), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_TRUE(reviewed);
    EXPECT_FALSE(root.exists(file_of_step(2)));
    close_module_port();
    sim.reset();
  }
}

// Next on the live screen (no test file yet) and on the review (each step has
// one): either way the double tap moves one step.
TEST_F(DoubleTap, OnNextMovesOneStep) {
  struct Case {
    const char* screen;
    bool files;
    ButtonDef* table;
    int next_row;
  };
  const Case cases[] = {{"live", false, doppler_live_buttons, kLiveNext},
                        {"review", true, doppler_review_buttons, kReviewNext}};
  for (const Case& c : cases) {
    for (int gap : kGaps) {
      SCOPED_TRACE(std::string(c.screen) + ", gap " + std::to_string(gap));
      study_of(3);
      for (int step = 1; step <= 3; ++step) {
        if (c.files)
          write_capture(step, 400, 399);
        else
          std::filesystem::remove(root.file(file_of_step(step)));
      }
      start_sim();
      int step_after = 0;
      InputScript s;
      s.wait_table(c.table).then([] { EXPECT_EQ(doppler.frame->current, 1); });
      double_tap(s, c.table[c.next_row], gap);
      s.wait_ms(1000)
          .wait_table(c.table)
          .wait_code(kNavExit)
          .then([&] { step_after = doppler.frame->current; })
          .click(kNavExit);
      EXPECT_EQ(run(1, 3, 1), kNavExit);
      EXPECT_SCRIPT_DONE(s);
      EXPECT_EQ(step_after, 2);
      EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 2);
      close_module_port();
      sim.reset();
    }
  }
}

// Holding a key is not a tap for the next screen: within the live screen its
// repeats still come. Baseline UP acts on each repeat; Gain UP on the press only,
// though the dispatcher repeats it as any held row.
TEST_F(DoubleTap, HeldKeysStillRepeatOnTheLiveScreen) {
  struct Case {
    const char* key;
    int code;
    int (*value)();
    int from;
    int min_after, max_after;
  };
  const Case cases[] = {
      {"Baseline UP", doppler_event::kBaselineUp, [] { return +capture_record.baseline; }, 64, 64 + 1 + 14,
       64 + 1 + 16},
      {"Gain UP", doppler_event::kGainUp, [] { return +capture_record.gain; }, 5, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    study_of(1);
    start_sim();
    int after = -1;
    InputScript s;
    s.wait_table(doppler_live_buttons)
        .then([&] { EXPECT_EQ(c.value(), c.from); })
        .press(c.code)
        .hold_ms(1000)
        .release()
        .wait_code(kNavExit)
        .then([&] { after = c.value(); })
        .click(kNavExit);
    EXPECT_EQ(run(1, 1, 1), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_GE(after, c.min_after);
    EXPECT_LE(after, c.max_after);
    close_module_port();
    sim.reset();
  }
}

// The dispatcher on the live screen's own table: a held Gain UP gives its press,
// a repeat every 40 ms after the first 400 and its release.
TEST_F(DoubleTap, HeldGainUpRepeatsOnTheLiveTable) {
  doppler_live_buttons[kLiveGainUp].state = kButtonOn;
  set_live_input();
  InputScript s;
  s.press(doppler_event::kGainUp).hold_ms(1000).release();
  std::vector<int> events;
  const std::uint32_t limit = host::tick_ms() + 3000;
  while (host::tick_ms() < limit) {
    const int r = wait_button(doppler_live_buttons);
    if (r == kNoEvent) continue;
    events.push_back(r);
    if (r == -doppler_event::kGainUp) break;
  }
  set_normal_input();
  EXPECT_SCRIPT_DONE(s);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), doppler_event::kGainUp);
  EXPECT_EQ(events.back(), -doppler_event::kGainUp);
  const std::vector<int> repeats(events.begin() + 1, events.end() - 1);
  EXPECT_GE(repeats.size(), 14u);
  EXPECT_LE(repeats.size(), 16u);
  for (int r : repeats) EXPECT_EQ(r, doppler_event::kGainUp + kRepeatFlag);
}

}  // namespace
